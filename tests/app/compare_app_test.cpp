// The Compare / Sync window in the App with headless frames: Ctrl+Shift+S, the palette and the
// toolbar open it on both panes' folders and refuse an archive or remote tab; identical rows hidden
// until asked for; the radio buttons a row offers and Apply through the rescan; the SHA-256 chip
// with its fingerprints and ".sha256" files; the failed rows of a sync listed with their reasons;
// closing stops the work; the French texts.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/compare_actions.h"
#include "app/palette.h"
#include "app/scoped_language.h"
#include "archive/archive_index.h"
#include "core/text.h"
#include "pane/tab.h"
#include "remote/remote_location.h"
#include "tools/compare_state.h"
#include "tools/tools_texts.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t base_time = 1'700'000'000;

void put(const fs::path& path, const std::string& content, std::int64_t seconds = base_time) {
    write_file(path, content);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class CompareApp : public AppFixture {
protected:
    App& start_on_trees(bool english = true) {
        fs::create_directories(left_);
        fs::create_directories(right_);
        AppConfig config = base_config();
        config.left_path = left_.string();
        config.right_path = right_.string();
        config.lang = english ? UiLanguage::En : UiLanguage::Fr;
        set_ui_language_flag(english ? 1 : 0);
        return start(config, std::nullopt, 2);
    }

    bool idle() {
        return frames_until([&] {
            const CompareState* s = app().compare ? &*app().compare : nullptr;
            return s && !s->scanning && !s->syncing && !s->hashing && !s->sidecar_job;
        });
    }

    void open_and_wait() {
        press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
        ASSERT_TRUE(app().compare);
        ASSERT_TRUE(idle());
        frames(1);
    }

    static ItemQuery in_compare(std::string path) { return in_window(std::string(tools_texts::compare_window_identity), std::move(path)); }
    bool has(const std::string& path) { return find_item(in_compare(path)).has_value(); }
    // A row's radio button, in the table's scroll area.
    static ItemQuery in_row(std::size_t index, const std::string& label) {
        return ItemQuery("##compare_table/$$" + std::to_string(index) + "/" + label);
    }
    bool has_radio(std::size_t index, const std::string& label) { return find_item(in_row(index, label)).has_value(); }

    const CompareRow& row(std::string_view rel) {
        for (const CompareRow& r : app().compare->rows) {
            if (r.entry.rel_path == rel) return r;
        }
        ADD_FAILURE() << rel;
        static const CompareRow none;
        return none;
    }

    std::string status_line() { return compare_status_line(*app().compare).text; }
    void sync_into_a_link_lists_the_error(bool english, const std::string& line);
    void status_column_shows_its_longest_text(float scale);
    void show_identical_and_fingerprint();

    fs::path left_ = dir_.path() / "left";
    fs::path right_ = dir_.path() / "right";
};

TEST_F(CompareApp, CtrlShiftSThePaletteAndTheToolbarOpenItOnLocalFoldersOnly) {
    App& a = start_on_trees();
    put(left_ / "a.txt", "a");
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    ASSERT_TRUE(a.compare);
    EXPECT_EQ(a.compare->left_root.str(), left_.string());
    EXPECT_EQ(a.compare->right_root.str(), right_.string());
    ASSERT_TRUE(idle());
    frames(1);
    ASSERT_TRUE(click_item(in_compare("##dialog_close")));
    EXPECT_FALSE(a.compare);
    // Closing while a scan runs stops it.
    open_compare_dialog(a);
    ASSERT_TRUE(a.compare && a.compare->scanning);
    EXPECT_NE(a.compare->scan_job->task, 0u);
    CompareWindowRequests close;
    close.close = true;
    carry_out_compare_requests(a, close, a.compare->criterion);
    EXPECT_FALSE(a.compare);

    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::CompareSync});
    ASSERT_TRUE(a.compare);
    ASSERT_TRUE(idle());
    // Ctrl+K opens no palette while the window is open.
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_FALSE(a.palette);
    a.compare.reset();
    frames(1);
    ASSERT_TRUE(click_item("##toolbar_compare"));
    ASSERT_TRUE(a.compare);
    a.compare.reset();

    // An archive tab on the right, then a remote tab on the left: refused with a message.
    Tab& right_tab = active_tab(a.right_pane);
    right_tab.location = ArchiveIndex{*LocalPath::from_text(right_.string() + "/x.zip"), "ARCHIVE/1", {}};
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    EXPECT_FALSE(a.compare);
    ASSERT_TRUE(a.modal);
    const auto* message = std::get_if<ModalDialog::Message>(&a.modal->value);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->title, "Compare / Sync");
    EXPECT_EQ(message->text, "Compare and sync work only between two local folders.");
    a.modal.reset();
    right_tab.location = LocalFolder{};
    RemoteLocation remote;
    remote.params.host = "example";
    remote.params.root_path = "/srv";
    remote.root = remote_root_path(remote.params);
    active_tab(a.left_pane).location = std::move(remote);
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    EXPECT_FALSE(a.compare);
    EXPECT_TRUE(a.modal);
}

TEST_F(CompareApp, IdenticalRowsAreHiddenUntilShowIdenticalIsTicked) {
    start_on_trees();
    for (const char* name : {"one", "two", "three"}) {
        put(left_ / name, name);
        put(right_ / name, name);
    }
    open_and_wait();
    ASSERT_EQ(app().compare->rows.size(), 3u);
    EXPECT_FALSE(has_radio(0, "Nothing"));
    EXPECT_EQ(status_line(), "0 action(s) selected");
    // Apply does nothing without an action.
    ASSERT_TRUE(click_item(in_compare("Apply")));
    EXPECT_FALSE(app().compare->syncing);

    ASSERT_TRUE(click_item(in_compare("Show identical")));
    frames(1);
    EXPECT_TRUE(app().compare->show_identical);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(has_radio(static_cast<std::size_t>(i), "Nothing")) << i;
    EXPECT_EQ(compare_status_text(app().compare->rows[0], app().compare->criterion), "identical");
}

TEST_F(CompareApp, ARowOffersTheDirectionsOfItsSidesAndApplyCopiesThenRescans) {
    start_on_trees();
    put(left_ / "a.txt", "left only");
    put(right_ / "b.txt", "right only");
    put(left_ / "c.txt", "short");
    put(right_ / "c.txt", "the longer one");
    open_and_wait();
    const std::vector<std::pair<std::string, std::array<bool, 3>>> offers{
        {"a.txt", {true, true, false}},
        {"b.txt", {true, false, true}},
        {"c.txt", {true, true, true}},
    };
    for (std::size_t i = 0; i < offers.size(); ++i) {
        ASSERT_EQ(app().compare->rows[i].entry.rel_path, offers[i].first);
        EXPECT_EQ(has_radio(i, "Nothing"), offers[i].second[0]) << offers[i].first;
        EXPECT_EQ(has_radio(i, "-> Right"), offers[i].second[1]) << offers[i].first;
        EXPECT_EQ(has_radio(i, "<- Left"), offers[i].second[2]) << offers[i].first;
    }
    EXPECT_EQ(status_line(), "2 action(s) selected");
    ASSERT_TRUE(click_item(in_row(2, "<- Left")));
    ASSERT_TRUE(click_item(in_row(0, "Nothing")));
    EXPECT_EQ(row("c.txt").action, SyncAction::ToLeft);
    EXPECT_EQ(row("a.txt").action, SyncAction::Nothing);
    EXPECT_EQ(status_line(), "2 action(s) selected");

    ASSERT_TRUE(click_item(in_compare("Apply")));
    ASSERT_TRUE(app().compare->syncing);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(fs::exists(right_ / "a.txt"));
    EXPECT_EQ(read_file(left_ / "b.txt"), "right only");
    EXPECT_EQ(read_file(left_ / "c.txt"), "the longer one");
    EXPECT_EQ(app().compare->sync_done, 2u);
    EXPECT_TRUE(app().compare->sync_errors.empty());
    // The rescan after the copies: only the row left alone still proposes something.
    EXPECT_EQ(row("a.txt").entry.status, CompareStatus::LeftOnly);
    EXPECT_EQ(row("b.txt").entry.status, CompareStatus::Identical);
    EXPECT_EQ(row("c.txt").entry.status, CompareStatus::Identical);
}

TEST_F(CompareApp, TheSha256ChipFingerprintsAndWritesSidecarsUntilSizeAndDateIsChosen) {
    start_on_trees();
    // Byte-identical files 10 s apart, and one of the same size and time with other bytes.
    put(left_ / "x.txt", "same bytes", base_time);
    put(right_ / "x.txt", "same bytes", base_time + 10);
    put(left_ / "y.txt", "also same", base_time);
    put(right_ / "y.txt", "also same", base_time + 10);
    put(left_ / "z.txt", "content 1");
    put(right_ / "z.txt", "content 2");
    open_and_wait();
    EXPECT_TRUE(has_radio(0, "Nothing"));
    EXPECT_FALSE(has_radio(2, "Nothing"));  // same size and time: identical, hidden
    EXPECT_FALSE(has("Write a .sha256"));

    ASSERT_TRUE(click_item(in_compare("SHA-256")));
    EXPECT_EQ(app().compare->criterion, CompareCriterion::Sha256);
    EXPECT_TRUE(app().compare->hashing);  // started in the frame of the click
    EXPECT_EQ(app().compare->hash_files_total, 6u);
    ASSERT_TRUE(idle());
    frames(1);
    EXPECT_EQ(app().compare->hash_files_done, 6u);
    EXPECT_FALSE(has_radio(0, "Nothing"));
    EXPECT_FALSE(has_radio(1, "Nothing"));
    EXPECT_TRUE(has_radio(2, "Nothing"));
    EXPECT_EQ(compare_status_text(row("z.txt"), CompareCriterion::Sha256), "same size, different content");

    ASSERT_TRUE(click_item(in_compare("Write a .sha256")));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(app().compare->sha256_written);
    EXPECT_EQ(*app().compare->sha256_written, 6u);
    EXPECT_EQ(status_line(), "6 .sha256 file(s) written.");
    for (const fs::path& root : {left_, right_}) {
        for (const char* name : {"x.txt", "y.txt", "z.txt"}) EXPECT_TRUE(fs::exists(root / (std::string(name) + ".sha256"))) << root / name;
    }

    // Back to size and date: the message goes; SHA-256 again: a new run.
    ASSERT_TRUE(click_item(in_compare("Size and date")));
    EXPECT_FALSE(app().compare->sha256_written);
    EXPECT_EQ(status_line(), "0 action(s) selected");
    ASSERT_TRUE(click_item(in_compare("SHA-256")));
    EXPECT_TRUE(app().compare->hashing);
    ASSERT_TRUE(idle());
    EXPECT_EQ(compare_fingerprinted_count(app().compare->rows), 3u);
}

// A sync whose destination holds a link in place of a folder: the failed row is listed under the
// status line with its path and reason, in the window's language.
void CompareApp::sync_into_a_link_lists_the_error(bool english, const std::string& line) {
    const ScopedLanguage language(english);  // the copies' texts too
    start_on_trees(english);
    put(left_ / "sub/a.txt", "a");
    put(left_ / "b.txt", "b");
    fs::create_directories(dir_.path() / "outside");
    fs::create_directory_symlink(dir_.path() / "outside", right_ / "sub");
    open_and_wait();
    EXPECT_TRUE(app().compare->sync_errors.empty());
    ASSERT_EQ(row("sub").entry.status, CompareStatus::RightOnly);  // the link itself
    ASSERT_TRUE(click_item(in_row(1, english ? "Nothing" : "Rien")));
    ASSERT_TRUE(click_item(in_compare(english ? "Apply" : "Appliquer")));
    ASSERT_TRUE(idle());
    frames(1);
    ASSERT_EQ(app().compare->sync_errors.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "outside"));
    const std::string shown = fill(line, {(right_ / "sub").string()});
    std::optional<RecordedItem> item;
    for (const RecordedItem& it : ui_.items()) {
        if (it.label == shown + "##sync_error") item = it;
    }
    ASSERT_TRUE(item) << shown;
    EXPECT_NE(item->window.find("compare_sync_errors"), std::string::npos);
    // Under the status line.
    const std::optional<RecordedItem> apply = find_item(in_compare(english ? "Apply" : "Appliquer"));
    ASSERT_TRUE(apply);
    EXPECT_GT(item->min.y, apply->max.y);
    EXPECT_GE(item->clip_max.y, item->max.y);  // not cut by the window
}

TEST_F(CompareApp, TheFailedRowsOfASyncAreListedWithTheirReason) {
    sync_into_a_link_lists_the_error(true, "{}: This is a symbolic link: nothing is written through it.");
}

TEST_F(CompareApp, TheFailedRowsOfASyncAreListedInFrenchToo) {
    sync_into_a_link_lists_the_error(false, "{} : C'est un lien symbolique : rien n'est ecrit a travers lui.");
}

// The longest status, "same size, different content", whole in its column in both languages.
void CompareApp::status_column_shows_its_longest_text(float scale) {
    fs::create_directories(left_);
    fs::create_directories(right_);
    put(left_ / "z.txt", "content 1");
    put(right_ / "z.txt", "content 2");
    AppConfig config = base_config();
    config.left_path = left_.string();
    config.right_path = right_.string();
    config.scale = scale;
    start(config, std::nullopt, 2);
    for (const bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "French");
        set_ui_language_flag(english ? 1 : 0);
        press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
        ASSERT_TRUE(idle());
        show_identical_and_fingerprint();
        const std::optional<RecordedItem> status = find_item(in_row(0, "##status"));
        ASSERT_TRUE(status);
        EXPECT_EQ(compare_status_text(row("z.txt"), CompareCriterion::Sha256),
                  english ? "same size, different content" : "meme taille, contenu autre");
        EXPECT_LE(status->max.x, status->clip_max.x + 0.5f);
        EXPECT_GE(status->min.x, status->clip_min.x - 0.5f);
        app().compare.reset();
    }
}

void CompareApp::show_identical_and_fingerprint() {
    app().compare->show_identical = true;
    app().compare->criterion = CompareCriterion::Sha256;
    start_compare_fingerprints(*app().compare, app().tasks, app().repaint);
    ASSERT_TRUE(idle());
    frames(2);
}

TEST_F(CompareApp, TheStatusColumnFitsItsLongestText) { status_column_shows_its_longest_text(1.0f); }
TEST_F(CompareApp, TheStatusColumnFitsItsLongestTextAt200Percent) { status_column_shows_its_longest_text(2.0f); }

// Taking in the rows of a scan and drawing them goes through the rows in view only: no frame passes
// over every row, except the one frame that makes the shown rows again after the filter changes.
TEST_F(CompareApp, EachFrameWorksOnTheRowsInViewOnly) {
    start_on_trees();
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i);
        const int fd = ::open((left_ / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        if (i % 2 == 0) fs::copy_file(left_ / name, right_ / name);
    }
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    std::uint64_t worst = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app().compare->scanning && std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t before = app().compare->row_work;
        frames(1);
        worst = std::max(worst, app().compare->row_work - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(app().compare->scanning);
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t before = app().compare->row_work;
        frames(1);
        worst = std::max(worst, app().compare->row_work - before);
    }
    ASSERT_EQ(app().compare->rows.size(), static_cast<std::size_t>(files));
    EXPECT_EQ(app().compare->shown.size(), static_cast<std::size_t>(files / 2));  // the left-only files
    EXPECT_EQ(status_line(), "1500 action(s) selected");
    EXPECT_LT(worst, 100u);
    // "Show identical": one frame makes the shown rows again, the next ones draw the rows in view.
    ASSERT_TRUE(click_item(in_compare("Show identical")));
    EXPECT_EQ(app().compare->shown.size(), static_cast<std::size_t>(files));
    worst = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t before = app().compare->row_work;
        frames(1);
        worst = std::max(worst, app().compare->row_work - before);
    }
    EXPECT_LT(worst, 100u);
    // A chosen action counts at once.
    ASSERT_TRUE(click_item(in_row(1, "Nothing")));
    EXPECT_EQ(status_line(), "1499 action(s) selected");
}

TEST_F(CompareApp, TheFrenchWindowSaysDifferentForASizeOrDate) {
    start_on_trees(false);
    put(left_ / "f.txt", "1");
    put(right_ / "f.txt", "22");
    open_and_wait();
    EXPECT_EQ(compare_status_text(row("f.txt"), CompareCriterion::SizeAndDate), "different");
    EXPECT_TRUE(has("Taille et date"));
    EXPECT_TRUE(has("Comparer a nouveau"));
    EXPECT_TRUE(has_radio(0, "-> Droite"));
    EXPECT_EQ(status_line(), "0 action(s) selectionnee(s)");
}

}  // namespace
}  // namespace quennel::test
