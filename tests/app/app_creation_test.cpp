/*
 * Checks what the program looks like right after it is created, and what it leaves on disk. The
 * Creation tests share a small folder tree, change a basic configuration, start the application
 * with it and then read its state: panes, sessions, start path, fonts, leftover temporaries, the
 * save on exit and the watcher's repaints. The last test needs no application and takes a pane
 * through a snapshot and back.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/app_fixture.h"
#include "app/main_window.h"
#include "app/sessions.h"
#include "app/start_up.h"
#include "core/path_text.h"
#include "core/text.h"
#include "pane/selection.h"
#include "platform/own_files.h"
#include "platform/process.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// The folders are made anew for each test, as the framework builds one fixture object per test, so
// a test may add files without disturbing the others.
class Creation : public AppFixture {
protected:
    Creation() {
        for (const char* folder : {"a", "b", "c", "d", "start"}) fs::create_directories(dir_ / "tree" / folder);
        write_file(dir_ / "tree/start/one.txt", "1");
        write_file(dir_ / "tree/start/two.txt", "22");
        // A plain file directly in the tree, for the case where a stored pane path exists but is
        // not a folder.
        write_file(dir_ / "tree/file.txt", "x");
    }
    std::string tree(const std::string& name) const { return (dir_ / "tree" / name).string(); }

    // The left tabs get sort settings and a pin that differ from those of the right ones, so a
    // restore that mixes up the sides or drops the settings shows.
    static TabSession session(std::vector<std::string> left, std::vector<std::string> right, Side side, ViewMode view) {
        TabSession s;
        s.name = "Work";
        for (auto& p : left) s.left.tabs.push_back(TabSnapshot{p, SortColumn::Size, SortOrder::Desc, true});
        for (auto& p : right) s.right.tabs.push_back(TabSnapshot{p, SortColumn::Name, SortOrder::Asc, false});
        // With a single left tab this index is beyond the end too.
        s.left.active = 1;
        s.right.active = 7;  // beyond the end: the last tab
        s.active_side = side;
        s.view_mode = view;
        return s;
    }
};

TEST_F(Creation, FirstFrameState) {
    AppConfig config = base_config();
    config.left_path = tree("a");
    config.right_path = tree("b");
    config.hide_about_on_startup = false;
    config.theme = Theme::Zidov;
    config.scale = 1.25f;
    // Set before the start, since the application is expected to have picked the handle up by the
    // time it is checked.
    ui_.window_handle = 77;
    App& a = start(config);
    EXPECT_EQ(active_tab(a.left_pane).path, tree("a"));
    EXPECT_EQ(active_tab(a.right_pane).path, tree("b"));
    EXPECT_EQ(a.active_side, Side::Left);
    // Stops the test here when no dialog is open, as the next line looks inside it.
    ASSERT_TRUE(a.modal);
    EXPECT_TRUE(a.modal->is<ModalDialog::About>());
    EXPECT_TRUE(a.sidebar_visible);
    EXPECT_FALSE(a.operations_visible);
    EXPECT_FALSE(a.journal_visible);
    EXPECT_TRUE(a.operations.operations.empty());
    EXPECT_EQ(a.operations.next_operation_id, 1u);
    EXPECT_EQ(a.next_journal_id, 1u);
    EXPECT_EQ(a.next_archive_id, 1u);
    EXPECT_TRUE(a.journal.empty());
    EXPECT_FALSE(a.status_message);
    EXPECT_FALSE(a.clipboard);
    EXPECT_FALSE(a.focus_path_bar);
    EXPECT_EQ(a.window_handle, std::optional<std::uint64_t>(77));
    const ShellResources& shell = callbacks_->resources();
    ASSERT_NE(shell.file_icon_textures, nullptr);
    // The texture store exists from the start but is empty: none of its icons has been made yet.
    EXPECT_EQ(shell.file_icon_textures->size(), 0u);
    EXPECT_TRUE(a.refresh.dir_watch.watcher);
    EXPECT_FALSE(visuals_dark());
    EXPECT_FLOAT_EQ(zoom_factor(), 1.25f);
    // The panes are listed before the first frame.
    EXPECT_FALSE(active_tab(a.left_pane).error_text);
}

// The interface's own texts, with the About window, in both languages, need no character the first
// build lacks: the start pays for one atlas build, not two.
TEST_F(Creation, TheFirstFramesAskForNoCharacterOfTheFallbackFaces) {
    for (const UiLanguage lang : {UiLanguage::En, UiLanguage::Fr}) {
        AppConfig config = base_config();
        config.left_path = tree("a");
        config.right_path = tree("b");
        config.hide_about_on_startup = false;
        config.lang = lang;
        // The flag has to match the configured language before the first sample is taken, 1 for
        // English and 0 for French.
        set_ui_language_flag(lang == UiLanguage::En ? 1 : 0);
        // Sampled before the start, so that the difference computed below holds only what these
        // three frames asked for.
        const std::vector<char32_t> before = asked_characters();
        App& a = start(config, std::nullopt, 3);
        ASSERT_TRUE(a.modal);
        const std::vector<char32_t> after = asked_characters();
        std::string added;
        for (char32_t c : after) {
            // The binary search relies on the sampled characters being in ascending order.
            if (!std::binary_search(before.begin(), before.end(), c)) added += " U+" + std::to_string(static_cast<unsigned>(c));
        }
        EXPECT_TRUE(added.empty()) << "asked for:" << added;
        // Nor a size not baked yet: each build holds the window for a few hundred milliseconds.
        ASSERT_NE(current_font_set(), nullptr);
        EXPECT_EQ(current_font_set()->builds(), 1);
    }
}

// Two ways for a stored path to be unusable, a file and a name that does not exist, and both panes
// fall back to the home folder.
TEST_F(Creation, HiddenAboutAndAFileAsLeftPathOpenOnHome) {
    AppConfig config = base_config();
    config.left_path = tree("file.txt");
    config.right_path = tree("missing");
    App& a = start(config);
    EXPECT_FALSE(a.modal);
    EXPECT_EQ(active_tab(a.left_pane).path, home_);
    EXPECT_EQ(active_tab(a.right_pane).path, home_);
    // The stored paths are not changed.
    EXPECT_EQ(a.config.left_path, tree("file.txt"));
}

TEST_F(Creation, ActiveSessionGivesThePanesSideAndViewMode) {
    AppConfig config = base_config();
    // No tab of the session uses this folder, so it would show up in a pane only if the stored
    // paths had won over the session.
    config.left_path = tree("d");
    config.right_path = tree("d");
    // Nine slots, all empty except the one filled on the next line.
    config.sessions.resize(9);
    config.sessions[2] = session({tree("a"), tree("gone")}, {tree("b"), tree("c")}, Side::Right, ViewMode::Icons);
    config.active_session = 2;
    App& a = start(config);
    ASSERT_EQ(a.left_pane.tabs.size(), 2u);
    EXPECT_EQ(a.left_pane.tabs[0].path, tree("a"));
    EXPECT_EQ(a.left_pane.tabs[1].path, home_);  // its folder is gone
    // The fallback to the home folder replaces only the path; the sorting and the pin of the
    // stored tab are kept.
    EXPECT_EQ(a.left_pane.tabs[1].sort_column, SortColumn::Size);
    EXPECT_EQ(a.left_pane.tabs[1].sort_order, SortOrder::Desc);
    EXPECT_TRUE(a.left_pane.tabs[1].pinned);
    EXPECT_EQ(a.left_pane.active, 1u);
    ASSERT_EQ(a.right_pane.tabs.size(), 2u);
    // The session asks for tab 7 of two, which is brought back to index 1.
    EXPECT_EQ(a.right_pane.active, 1u);
    EXPECT_EQ(a.active_side, Side::Right);
    EXPECT_EQ(a.config.view_mode, ViewMode::Icons);
    EXPECT_EQ(a.config.active_session, std::optional<std::uint64_t>(2));
    // The stored session is left as it was, and nothing was saved.
    EXPECT_EQ(a.config.sessions[2]->left.tabs[1].path, tree("gone"));
    // The fallback and the corrected index live in memory only: a start that wrote them out would
    // lose the user's folder for good if it was merely absent for a while.
    EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(Creation, SessionSlotEmptyOrOutOfRangeUsesTheStoredPaths) {
    // Slot 4 is one of the nine but empty, slot 12 lies past the end. Neither may be read as a
    // session.
    for (const std::uint64_t slot : {4u, 12u}) {
        AppConfig config = base_config();
        config.left_path = tree("a");
        config.right_path = tree("b");
        config.sessions.resize(9);
        config.active_session = slot;
        App& a = start(config);
        EXPECT_EQ(active_tab(a.left_pane).path, tree("a")) << slot;
        EXPECT_EQ(active_tab(a.right_pane).path, tree("b")) << slot;
        EXPECT_EQ(a.active_side, Side::Left);
    }
}

TEST_F(Creation, StartFolderOpensInTheActiveTabOfTheActivePane) {
    AppConfig config = base_config();
    config.sessions.resize(9);
    // The session makes the right pane active, so the start folder must land there and not in the
    // left one, which is the default side.
    config.sessions[0] = session({tree("a")}, {tree("b")}, Side::Right, ViewMode::List);
    config.active_session = 0;
    App& a = start(config, tree("start"));
    const Tab& tab = active_tab(a.right_pane);
    EXPECT_EQ(tab.path, tree("start"));
    // Guards the call to back() below, which is undefined on an empty container.
    ASSERT_FALSE(tab.back_history.empty());
    // The start folder is opened as a navigation from the session's folder, so Back leads to where
    // the tab would have been.
    EXPECT_EQ(tab.back_history.back(), tree("b"));
    // A folder given at the start selects nothing, unlike a file, which the next test covers.
    EXPECT_TRUE(selected_paths(tab).empty());
    EXPECT_EQ(active_tab(a.left_pane).path, tree("a"));
}

TEST_F(Creation, StartFileSelectsItInItsFolder) {
    AppConfig config = base_config();
    config.left_path = tree("a");
    // No frame yet: the first drawing of the pane carries out the scroll request.
    App& a = start(config, tree("start/two.txt"), 0);
    // The cursor and the selection refer to listed entries, so the listing has to be complete
    // before they are checked.
    finish_listings();
    const Tab& tab = active_tab(a.left_pane);
    EXPECT_EQ(tab.path, tree("start"));
    // Protects the indexing that follows, should the listing be empty or the cursor out of range.
    ASSERT_LT(tab.cursor, tab.entries.size());
    EXPECT_EQ(tab.entries[tab.cursor].name, "two.txt");
    EXPECT_EQ(selected_paths(tab), std::vector<PathString>{tree("start/two.txt")});
    EXPECT_TRUE(tab.scroll_to_cursor);
}

TEST_F(Creation, StartPathsThatOpenNothing) {
    AppConfig config = base_config();
    config.left_path = tree("a");
    // A file whose folder is gone, and the root.
    App& a = start(config, tree("nowhere/x.txt"));
    EXPECT_EQ(active_tab(a.left_pane).path, tree("a"));
    // The failed start path leaves no trace: the tab did not go somewhere and come back.
    EXPECT_TRUE(active_tab(a.left_pane).back_history.empty());
    // Called directly on the running application. Unlike the lost file, the root is an existing
    // folder, so the tab does go there.
    open_start_path(a, "/");
    EXPECT_EQ(active_tab(a.left_pane).path, "/");
}

// A save killed halfway leaves its temporary beside the file; the next start removes those of runs
// that ended on this machine, and only those.
TEST_F(Creation, TheStartRemovesTheSaveTemporariesOfEndedRuns) {
    const std::filesystem::path config = std::filesystem::path(config_file()).parent_path();
    // A run that has ended: a child's pid and start time, read while it lived.
    RunOwner ended = this_run();
    // The child only sleeps until it is killed. The waitpid after the kill reaps it, so that its
    // pid does not linger as a zombie that still looks like a process.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ended.pid = child;
    ended.start_time = process_start_time(child).value_or(0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    RunOwner elsewhere = this_run();
    // Same pid and start time as this very run, but another pid namespace: a process there cannot
    // be looked up from here, so its file has to stay.
    elsewhere.pid_namespace += 1;
    const std::string ended_name = ".config.json.quennel-tmp-" + own_temporary_tag(ended) + "-0123456789ab";
    // A second base name, to show that the clearing is not limited to the configuration file's own
    // temporaries.
    const std::string known_hosts_name = ".known_hosts.quennel-tmp-" + own_temporary_tag(ended) + "-0123456789ab";
    const std::string elsewhere_name = ".config.json.quennel-tmp-" + own_temporary_tag(elsewhere) + "-0123456789ab";
    write_file(config / ended_name, std::string(4096, 's'));
    write_file(config / known_hosts_name, "k");
    write_file(config / elsewhere_name, "theirs");
    start(base_config());
    // The files may still be there when start returns, so frames are run until both are gone.
    EXPECT_TRUE(
        frames_until([&] { return !std::filesystem::exists(config / ended_name) && !std::filesystem::exists(config / known_hosts_name); }));
    // Checked last, once the removal has demonstrably taken place, so that a file wrongly removed
    // with the others would be missed here.
    EXPECT_EQ(read_file(config / elsewhere_name), "theirs");
}

TEST_F(Creation, SaveOnExitStoresTheActiveTabsPaths) {
    AppConfig config = base_config();
    config.left_path = tree("a");
    config.right_path = tree("b");
    App& a = start(config);
    // The new tab is added after the start and made active, so the saved path can only be right if
    // it is read from the tab: the configuration still says "a".
    a.left_pane.tabs.push_back(new_tab(tree("c"), false));
    test::finish_listings(a.left_pane);
    a.left_pane.active = 1;
    a.config.show_hidden = true;  // changed settings are saved by their own actions; exit writes all
    callbacks_->on_exit(ui_);
    const auto saved = parse_config_text(read_file(config_file()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->left_path, tree("c"));
    EXPECT_EQ(saved->right_path, tree("b"));
    // The exit updates the configuration in memory as well as the file.
    EXPECT_EQ(a.config.left_path, tree("c"));
}

TEST_F(Creation, WatcherRepaintsReachTheWindowFromItsThread) {
    AppConfig config = base_config();
    config.left_path = tree("a");
    // Frames are drawn first, and the file is written only afterwards, so that the change happens
    // while the folder is already shown.
    start(config, std::nullopt, 2);
    write_file(dir_ / "tree/a/new.txt", "n");
    // The watcher's handler asks for a frame 450 ms after a change.
    auto asked = [&] {
        // Other repaints may arrive from other threads, so one with exactly the watcher's delay is
        // searched for.
        for (const auto delay : ui_.cross_thread_repaints()) {
            if (delay == event_repaint_delay) return true;
        }
        return false;
    };
    // The notification comes from another thread at no fixed moment, hence the polling, which
    // gives up after five seconds instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!asked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(asked());
}

TEST(PaneSnapshot, RoundTripKeepsLocalTabsAndTheActiveOne) {
    TempDir dir;
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    Pane pane;
    pane.tabs.push_back(new_tab((dir / "x").string(), false));
    test::finish_listings(pane);
    pane.tabs.push_back(new_tab((dir / "y").string(), false));
    test::finish_listings(pane);
    // Changed on the second tab only, so the checks below also show that the settings stay with
    // their own tab.
    pane.tabs[1].sort_column = SortColumn::Modified;
    pane.active = 1;
    const PaneSnapshot snapshot = snapshot_pane(pane);
    ASSERT_EQ(snapshot.tabs.size(), 2u);
    EXPECT_EQ(snapshot.active, 1u);
    EXPECT_EQ(snapshot.tabs[1].sort_column, SortColumn::Modified);
    TaskService tasks;
    const Pane restored = restore_pane_from_snapshot(tasks, snapshot, false);
    ASSERT_EQ(restored.tabs.size(), 2u);
    EXPECT_EQ(restored.active, 1u);
    EXPECT_EQ(restored.tabs[1].path, (dir / "y").string());
    EXPECT_EQ(restored.tabs[1].sort_column, SortColumn::Modified);

    // An empty snapshot still yields one tab with index 0, so the active index of a restored pane
    // points at a tab even then.
    const Pane empty = restore_pane_from_snapshot(tasks, PaneSnapshot{}, false);
    ASSERT_EQ(empty.tabs.size(), 1u);
    EXPECT_EQ(empty.active, 0u);
}

}  // namespace
}  // namespace quennel::test
