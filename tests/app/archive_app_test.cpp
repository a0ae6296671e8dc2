// Archives in the App: Enter on a ZIP or 7z file reads its index in the background and the tab
// browses it; the archive numbers; failures in the message box; a file of an archive tab copied
// into the private temporary folder and handed to its default application.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/app_fixture.h"
#include "app/archive_requests.h"
#include "app/copy_move_request.h"
#include "app/pane_actions.h"
#include "app/quick_view_actions.h"
#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "platform/process.h"
#include "view/quick_view_content.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ArchiveApp : public AppFixture {
protected:
    // The private temporary folder inside the test's own (a runtime folder is used only when private).
    ArchiveApp() : runtime_env_("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str()) {
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    }

    fs::path make_folder() {
        const fs::path root = dir_ / "data";
        fs::create_directories(root);
        make_zip(root / "pack.ZIP", {{"a/b/c.txt", "deep"}, {"dir\\", ""}, {"/abs/x.txt", "x"}, {"/", ""}, {"top.txt", "top"}});
        make_zip_with_encrypted_middle(root / "locked.zip", dir_ / "work");
        write_file(root / "junk.7z", "not an archive");
        write_file(root / "notes.tar", "x");
        write_file(root / ".zip", "x");
        // The opener writes the path it was given (whole, then renamed into place).
        write_file(
            dir_ / "opener",
            "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opening\" && mv \"$(dirname \"$0\")/opening\" \"$(dirname \"$0\")/opened\"\n");
        fs::permissions(dir_ / "opener", fs::perms::owner_all);
        return root;
    }
    App& start_on(const fs::path& folder) {
        AppConfig config = base_config();
        config.lang = UiLanguage::En;
        config.left_path = folder.string();
        App& a = start(config);
        a.opener = SystemOpener((dir_ / "opener").string());
        return a;
    }
    Tab& left() { return active_tab(app().left_pane); }
    bool frames_until(const std::function<bool()>& condition) {
        for (int i = 0; i < 1500; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(2ms);
            frames(1);
        }
        return condition();
    }
    // Frames until the tab's listing (made in the background) has arrived.
    void listed_in_background() {
        ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()); }));
    }
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const FileEntry& e : left().entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
        return names;
    }
    const ModalDialog::Message* message() { return app().modal ? std::get_if<ModalDialog::Message>(&app().modal->value) : nullptr; }
    void enter(const fs::path& file) { open_entry(app(), Side::Left, file.string(), false); }

    ScopedEnv runtime_env_;
};

TEST_F(ArchiveApp, EnterBrowsesAZipInTheBackgroundAndBackspaceLeavesIt) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    enter(root / "pack.ZIP");
    // The window went on: the tab is still local until the index arrives.
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    EXPECT_EQ(left().path, "ARCHIVE/1");
    listed_in_background();
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "a/", "abs/", "dir/", "top.txt"}));
    navigate_to(left(), "ARCHIVE/1/a/b", false);
    listed_in_background();
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "c.txt"}));
    go_parent(left(), false);
    go_parent(left(), false);
    go_parent(left(), false);
    EXPECT_EQ(archive_of(left()), nullptr);
    EXPECT_EQ(left().path, root.string());
}

TEST_F(ArchiveApp, TheTabShowsTheLoadingStateWhileTheIndexIsRead) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    const ItemQuery loading = in_window("pane_left", "##loading");
    enter(root / "pack.ZIP");
    ASSERT_TRUE(app().archives.opening);
    // The index is held back: its answer comes through a channel the test sends on.
    auto held = make_channel<Result<std::vector<ArchiveEntry>>>();
    app().archives.opening->receiver = std::move(held.receiver);
    // No flash for a quick archive (one that started just now, however slow this frame is), but a
    // frame asked for when the loading state is due.
    app().archives.opening->started = MonotonicClock::now() + 1h;
    ui_.repaint_after_requests.clear();
    frames(1);
    EXPECT_FALSE(find_item(loading));
    EXPECT_FALSE(ui_.repaint_after_requests.empty());
    app().archives.opening->started = MonotonicClock::now() - loading_state_delay;
    frames(2);
    EXPECT_TRUE(find_item(loading));
    EXPECT_FALSE(find_item(in_window("pane_left", "$$0/##row")));
    // The other side, and a tab that left the folder, draw their listings.
    EXPECT_FALSE(archive_opening_since(app(), Side::Right));
    const PathString folder = left().path;
    left().path = (root / "elsewhere").string();
    EXPECT_FALSE(archive_opening_since(app(), Side::Left));
    left().path = folder;

    held.sender.send(std::vector<ArchiveEntry>{{"x.txt", 1, std::nullopt, false}});
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    listed_in_background();
    frames(1);
    EXPECT_FALSE(find_item(loading));
    EXPECT_EQ(listed(), (std::vector<std::string>{"../", "x.txt"}));
}

TEST_F(ArchiveApp, FailedOpeningsShowTheReaderTextAndUseANumber) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    struct Case {
        const char* name;
        const char* text;  // empty: any reader text
    };
    for (const Case c : {Case{"locked.zip", "unsupported Zip archive: Password required to decrypt file"}, Case{"junk.7z", ""}}) {
        SCOPED_TRACE(c.name);
        app().modal.reset();
        enter(root / c.name);
        ASSERT_TRUE(frames_until([&] { return message() != nullptr; }));
        EXPECT_EQ(message()->title, "Cannot open the archive");
        if (*c.text != '\0') {
            EXPECT_EQ(message()->text, c.text);
        }
        EXPECT_TRUE(is_local(left()));
    }
    app().modal.reset();
    enter(root / "pack.ZIP");
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    EXPECT_EQ(left().path, "ARCHIVE/3");
    // Names that are no archive are not taken: they go to the opener.
    go_parent(left(), false);
    for (const char* name : {"notes.tar", ".zip"}) {
        EXPECT_FALSE(open_archive_for_browsing(app(), Side::Left, (root / name).string())) << name;
    }
    EXPECT_EQ(app().next_archive_id, 4u);
}

TEST_F(ArchiveApp, AFileOfAnArchiveTabIsCopiedOutAndOpened) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    enter(root / "pack.ZIP");
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    open_entry(app(), Side::Left, "ARCHIVE/1/a/b/c.txt", false);
    ASSERT_TRUE(frames_until([&] { return fs::exists(dir_ / "opened"); }));
    const fs::path copy = read_file(dir_ / "opened");
    EXPECT_EQ(copy.filename(), "c.txt");
    EXPECT_EQ(copy.parent_path().filename(), "quennel_open");
    EXPECT_EQ(read_file(copy), "deep");
    EXPECT_FALSE(app().modal);
    // An entry that vanished from the archive meanwhile.
    make_zip(root / "pack.ZIP", {{"other.txt", "o"}});
    open_entry(app(), Side::Left, "ARCHIVE/1/top.txt", false);
    ASSERT_TRUE(frames_until([&] { return message() != nullptr; }));
    EXPECT_EQ(message()->title, "Cannot extract");
    EXPECT_EQ(message()->text, "specified file not found in archive");
    // The copies' folder replaced by a link: refused, nothing written where it points.
    ASSERT_EQ(copy.parent_path(), dir_ / "runtime" / "quennel" / "quennel_open");
    app().modal.reset();
    fs::remove_all(copy.parent_path());
    fs::create_directories(dir_ / "elsewhere");
    fs::create_directory_symlink(dir_ / "elsewhere", copy.parent_path());
    fs::remove(dir_ / "opened");
    open_entry(app(), Side::Left, "ARCHIVE/1/other.txt", false);
    ASSERT_TRUE(frames_until([&] { return message() != nullptr; }));
    EXPECT_EQ(message()->title, "Cannot write temporary file");
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    EXPECT_FALSE(fs::exists(dir_ / "opened"));
}

// Whether the two files hold the same bytes, read a block at a time.
bool same_bytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
    }
    return x.eof() && y.eof();
}

TEST_F(ArchiveApp, AnEntryOf300MiBOpensWithEnterThroughAQueuedCopy) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    // 300 MiB that no compression shrinks, stored.
    const fs::path big = dir_ / "big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);
        for (int i = 0; i < 300; ++i) {
            for (std::uint64_t& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
        }
    }
    Result<CommandOutput> zipped = run_command({"zip", "-0", "-q", "-j", (root / "large.zip").string(), big.string()}, {}, no_cancel);
    ASSERT_TRUE(zipped && exit_code_of(zipped->wait_status) == 0) << (zipped ? zipped->err : zipped.error());
    start_on(root);
    enter(root / "large.zip");
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    listed_in_background();
    ASSERT_EQ(listed(), (std::vector<std::string>{"../", "big.bin"}));
    left().cursor = 1;
    press(ImGuiKey_Enter);
    // The copy is an operation of the queue, with its progress.
    ASSERT_EQ(app().operations.operations.size(), 1u);
    EXPECT_EQ(app().operations.operations.front().label, "Opening big.bin...");
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(dir_ / "opened") && !message() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
        frames(1);
    }
    ASSERT_FALSE(message()) << message()->title << ": " << message()->text;
    ASSERT_TRUE(fs::exists(dir_ / "opened"));
    const fs::path copy = read_file(dir_ / "opened");
    EXPECT_EQ(copy.parent_path().filename(), "quennel_open");
    EXPECT_EQ(fs::file_size(copy), 300u << 20);
    EXPECT_TRUE(same_bytes(copy, big));
    const Operation& op = app().operations.operations.front();
    EXPECT_TRUE(op.finished && !op.canceled && op.errors.empty());
    EXPECT_EQ(op.total_bytes, 300u << 20);
}

TEST_F(ArchiveApp, F5CopiesEntriesOutAndExtractHereMakesANewFolderThroughTheQueue) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    const fs::path target = dir_ / "target";
    fs::create_directories(target);
    start_on(root);
    navigate_to(active_tab(app().right_pane), target.string(), false);
    enter(root / "pack.ZIP");
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    listed_in_background();
    app().active_side = Side::Left;
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        if (left().entries[i].name == "a") left().cursor = i;
    }
    // A move out of an archive is refused.
    request_copy_move_to_other_pane(app(), true);
    ASSERT_NE(message(), nullptr);
    app().modal.reset();
    request_copy_move_to_other_pane(app(), false);
    ASSERT_EQ(app().operations.operations.size(), 1u);
    EXPECT_EQ(app().operations.operations[0].label, "Extract to " + target.string());
    ASSERT_TRUE(frames_until([&] { return app().operations.operations[0].finished; }));
    EXPECT_EQ(read_file(target / "a/b/c.txt"), "deep");
    EXPECT_FALSE(app().operations.operations[0].canceled);

    go_parent(left(), false);
    extract_archive_here(app(), (root / "pack.ZIP").string());
    extract_archive_here(app(), (root / "pack.ZIP").string());
    // Each job makes its own folder off the window's thread: they never share one.
    ASSERT_TRUE(frames_until([&] {
        return std::all_of(app().operations.operations.begin(), app().operations.operations.end(),
                           [](const Operation& op) { return op.finished; });
    }));
    for (const char* folder : {"pack", "pack (2)"}) {
        EXPECT_EQ(read_file(root / folder / "a/b/c.txt"), "deep") << folder;
        EXPECT_EQ(read_file(root / folder / "abs/x.txt"), "x") << folder;
        EXPECT_TRUE(fs::is_directory(root / folder / "dir")) << folder;
    }
}

// "Opening the archive..." is told while the index is read and ends with the opening, whether the
// tab then browses the archive or the reader's failure is shown.
TEST_F(ArchiveApp, TheOpeningsStatusTextEndsWithTheOpening) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    for (const char* name : {"pack.ZIP", "junk.7z"}) {
        SCOPED_TRACE(name);
        enter(root / name);
        EXPECT_EQ(shown_status_message(app(), StatusClock::now()), "Opening the archive...");
        ASSERT_TRUE(frames_until([&] { return !app().archives.opening; }));
        frames(1);
        EXPECT_NE(shown_status_message(app(), StatusClock::now()), "Opening the archive...");
        if (archive_of(left()) != nullptr) {
            EXPECT_EQ(left().path, "ARCHIVE/1");
            go_parent(left(), false);
            listed_in_background();
        } else {
            EXPECT_TRUE(message());
            app().modal.reset();
        }
    }
}

// Compress with nothing selected (the cursor on ".."): the message box says why, and no dialog is
// asked for.
TEST_F(ArchiveApp, CompressWithNothingSelectedSaysWhy) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    listed_in_background();
    app().active_side = Side::Left;
    left().cursor = 0;
    ASSERT_EQ(left().entries[0].name, "..");
    start_create_zip(app());
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->text, "Select the files or folders to compress.");
    EXPECT_TRUE(app().archives.create_zip.empty());
}

TEST_F(ArchiveApp, ExtractToAndCompressGoThroughTheirDialogsAndTheQueue) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    const fs::path chosen = dir_ / "chosen";
    fs::create_directories(chosen);
    // The dialog program answers with the path in the file "answer" and records its arguments.
    write_file(dir_ / "dialog", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/asked\"\ncat \"$(dirname \"$0\")/answer\"\n");
    fs::permissions(dir_ / "dialog", fs::perms::owner_all);
    start_on(root);
    app().archives.dialogs = FileDialogs((dir_ / "dialog").string());
    auto all_finished = [&] {
        return !app().operations.operations.empty() && std::all_of(app().operations.operations.begin(), app().operations.operations.end(),
                                                                   [](const Operation& op) { return op.finished; });
    };

    write_file(dir_ / "answer", chosen.string() + "\n");
    extract_archive_to(app(), Side::Left, (root / "pack.ZIP").string());
    ASSERT_TRUE(frames_until(all_finished));
    EXPECT_NE(read_file(dir_ / "asked").find("--title=Extract to"), std::string::npos);
    EXPECT_EQ(read_file(chosen / "top.txt"), "top");  // into the chosen folder itself

    const fs::path zip = dir_ / "made.zip";
    write_file(dir_ / "answer", zip.string() + "\n");
    listed_in_background();
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        if (left().entries[i].name == "notes.tar") left().cursor = i;
    }
    app().active_side = Side::Left;
    start_create_zip(app());
    ASSERT_TRUE(frames_until([&] { return fs::exists(zip) && all_finished(); }));
    const std::string asked = read_file(dir_ / "asked");
    EXPECT_NE(asked.find("--title=Create a ZIP archive"), std::string::npos) << asked;
    EXPECT_NE(asked.find("notes.zip"), std::string::npos) << asked;
    EXPECT_EQ(app().operations.operations.back().label, "Compress to " + zip.string());
    EXPECT_EQ(app().operations.operations.back().kind, OperationKind::Compress);
    run_archive_tool({"unzip", "-tq", zip.string()});
}

TEST_F(ArchiveApp, F3ShowsTheTextOfAnEntryUnderItsOwnName) {
    ScopedLanguage english(true);
    const fs::path root = make_folder();
    start_on(root);
    app().active_side = Side::Left;
    enter(root / "pack.ZIP");
    ASSERT_TRUE(frames_until([&] { return archive_of(left()) != nullptr; }));
    listed_in_background();
    for (std::size_t i = 0; i < left().entries.size(); ++i) {
        if (left().entries[i].name == "top.txt") left().cursor = i;
    }
    press(ImGuiKey_F3);
    ASSERT_TRUE(app().quick_view);
    ASSERT_TRUE(frames_until([&] { return app().quick_view->content.kind != QuickViewKind::Loading; }));
    EXPECT_EQ(app().quick_view->content.kind, QuickViewKind::Text);
    EXPECT_EQ(app().quick_view->content.text, "top");
    EXPECT_EQ(app().quick_view->size, 3u);
    frames(2);
    EXPECT_TRUE(find_item(in_window("top.txt##quick_view", "##dialog_close")));
}

}  // namespace
}  // namespace quennel::test
