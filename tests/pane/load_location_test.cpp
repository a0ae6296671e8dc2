/*
 * Loads folders, a fake remote and an in-memory archive index into tabs, and checks which rows,
 * cursor, selection, texts and errors the tab ends up with. A load has two halves: new_tab,
 * load_location, navigate_to or enter_archive starts it, and test::finish_listing completes it, so
 * entries, cursor and error are read after that second call. Two tests skip this path and hand a
 * ready list or error straight to apply_listing, which lets them time the merge and compare the
 * list's address. Remote and archive tabs use virtual paths, so their tests also check that such a
 * path is not taken for a local folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::lp;
using test::names_of;

// Returns entries.size() when the name is absent, which is one past the last row. The callers use
// the result directly as a cursor or subscript, so they may ask only for names that are in the
// list.
std::size_t index_of(const Tab& tab, std::string_view name) {
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (tab.entries[i].name == name) return i;
    }
    return tab.entries.size();
}

class LoadLocation : public ::testing::Test {
protected:
    // The files are empty, so each starts with size 0; the refresh test relies on that when it
    // later writes five bytes into one of them.
    void make(std::initializer_list<const char*> names) {
        for (const char* n : names) test::write_file(dir / n, "");
    }
    test::TempDir dir;
};

TEST_F(LoadLocation, CursorFollowsItsEntryOrKeepsItsIndex) {
    make({"b", "d", "f"});
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ASSERT_EQ(names_of(tab), (std::vector<std::string>{"..", "b", "d", "f"}));
    // Rows are ".." 0, "b" 1, "d" 2, "f" 3, so the cursor starts at 2. Adding "a" moves "d" to 3,
    // and the cursor has to move with it.
    tab.cursor = index_of(tab, "d");

    make({"a"});  // added before the cursor entry
    load_location(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.entries[tab.cursor].name, "d");
    EXPECT_EQ(tab.cursor, 3u);

    // The rows are now "..", "a", "b", "f". Index 3 is still valid and falls on the entry that
    // followed "d".
    fs::remove(dir / "d");  // the cursor entry goes: the index stays
    load_location(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.cursor, 3u);
    EXPECT_EQ(tab.entries[tab.cursor].name, "f");

    tab.cursor = index_of(tab, "f");
    // Three rows are left, "..", "a" and "b", so the old index 3 has to drop to 2.
    fs::remove(dir / "f");  // the index is now past the end: last row
    load_location(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.cursor, tab.entries.size() - 1);
}

TEST_F(LoadLocation, SelectionKeepsOnlyExistingEntries) {
    make({"keep", "gone"});
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    select_all(tab);
    // A path that no listing ever contained is put into the set by hand, so the reload meets two
    // kinds of stale path: this one and the file deleted on the next line.
    tab.selection.insert(dir.str() + "/never-listed");
    fs::remove(dir / "gone");
    load_location(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{dir.str() + "/keep"}));
    // Checks the set itself, so a stale path cannot stay behind unnoticed when selected_paths
    // returns the right list.
    EXPECT_EQ(tab.selection.size(), 1u);
}

TEST_F(LoadLocation, SelectionOfAHugeFolderSurvivesReloadInLinearTime) {
    // 100,000 entries, all selected: keeping the selection must not compare every selected path
    // with every entry.
    const std::size_t n = 100000;
    // The entries are made in memory, so no 100,000 files are written and the time measured below
    // contains no disk access.
    std::vector<FileEntry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) entries.push_back(test::entry(dir.str(), "file" + std::to_string(i), false, i, 1));
    Tab tab;
    tab.path = dir.str();
    // The vector is passed without a move because the same list, one entry shorter, is applied
    // again below.
    apply_listing(tab, entries, false);
    select_all(tab);
    ASSERT_EQ(tab.selection.size(), n);
    // Removing an entry makes the second list differ from the first, so refresh mode has to do the
    // full merge rather than leave the tab as it is. The removed file is selected, so 99,999 paths
    // must remain.
    entries.pop_back();  // one file less
    const auto start = std::chrono::steady_clock::now();
    apply_listing(tab, std::move(entries), true);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tab.selection.size(), n - 1);
    // Comparing every path with every entry would take about 100,000 × 100,000 = 10^10 steps, far
    // more than fits in two seconds, while one lookup per path fits easily.
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_EQ(selected_paths(tab).size(), n - 1);
}

TEST_F(LoadLocation, RefreshModeLeavesAnUnchangedTabUntouched) {
    make({"a", "b"});
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    // A text that differs from the tab's path stands for unfinished typing in the path bar. A
    // refresh that changes nothing must not overwrite it.
    tab.path_text = "/typed by the user";
    tab.cursor = 1;
    // The address of the list's storage shows whether the list was replaced. Comparing contents
    // could not tell an untouched list from an equal new one.
    const FileEntry* before = tab.entries.data();
    apply_listing(tab, list_local_folder(lp(dir.str()), false, TaskContext::outside_services()), true);
    EXPECT_EQ(tab.entries.data(), before);  // not even a new list
    EXPECT_EQ(tab.path_text, "/typed by the user");

    // The same error as the one shown: untouched too.
    tab.error_text = "Permission denied (os error 13)";
    apply_listing(tab, make_error("Permission denied (os error 13)"), true);
    EXPECT_EQ(tab.entries.data(), before);

    // A changed size is a change.
    tab.error_text.reset();
    // "grown" is five bytes where the file had none. The cursor was on row 1, which is "a", and it
    // must still be on "a" once the new list is in.
    test::write_file(dir / "a", "grown");
    apply_listing(tab, list_local_folder(lp(dir.str()), false, TaskContext::outside_services()), true);
    EXPECT_NE(tab.entries.data(), before);
    EXPECT_EQ(tab.entries[index_of(tab, "a")].size, 5u);
    EXPECT_EQ(tab.entries[tab.cursor].name, "a");
}

TEST_F(LoadLocation, ParentRowAndErrors) {
    Tab root = new_tab("/", false);
    test::finish_listing(root);
    ASSERT_FALSE(root.entries.empty());
    EXPECT_FALSE(root.entries[0].is_parent);  // "/" is the only local root without ".."

    // The error text depends on the interface language, so English is set before the load that
    // produces the message.
    test::ScopedLanguage en(true);
    Tab missing = new_tab(dir.str() + "/nope", false);
    test::finish_listing(missing);
    // A folder that cannot be listed still gets its ".." row, which leads to the parent, so the
    // user has a way out of it.
    EXPECT_EQ(names_of(missing), (std::vector<std::string>{".."}));
    EXPECT_EQ(missing.entries[0].path(), dir.str());
    EXPECT_EQ(missing.error_text, "No such file or folder (os error 2)");
    EXPECT_EQ(missing.path_text, dir.str() + "/nope");
}

TEST_F(LoadLocation, GoingUpPutsTheCursorOnTheFolderLeft) {
    fs::create_directories(dir / "A" / "B");
    // Gives the parent folder another row besides ".." and "A", so the cursor has a wrong file to
    // land on as well.
    make({"0-first"});
    Tab tab = new_tab((dir / "A" / "B").string(), false);
    test::finish_listing(tab);
    tab.cursor = 0;  // the ".." row, whose path is .../A
    // The target is two levels above the folder being left. The cursor goes to the child of the
    // target on the way down, "A", and not to "B", which is not listed there.
    navigate_to(tab, dir.str(), false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.entries[tab.cursor].name, "A");
    EXPECT_EQ(tab.path_text, dir.str());  // a navigation always shows its own path
}

TEST(RemoteLoad, ListsThroughTheConnection) {
    auto fake = std::make_unique<test::FakeRemote>();
    // Six names come from the server and three may be shown. "..", "../../escape" and the empty
    // name would lead out of the folder or name nothing in it.
    fake->folders["/home/ann"] = {
        {"docs", 0, std::nullopt, true},          {".profile", 10, 5, false}, {"b.TXT", 3, 6, false}, {"..", 0, std::nullopt, true},
        {"../../escape", 1, std::nullopt, false}, {"", 0, {}, false}};
    fake->folders["/home/ann/docs"] = {{"x", 1, 1, false}};
    fake->failures["/home/ann/docs/locked"] = "Permission denied";
    // Taken before the move, so the test can still read the fake's record of listed folders after
    // the tab's location has taken it over. The pointer owns nothing.
    test::FakeRemote* remote = fake.get();
    Tab tab = new_remote_tab(test::remote_location(std::move(fake)), false);
    test::finish_listing(tab);
    // The virtual root stands for the remote start folder: "REMOTE/sftp/example_22" is "/home/ann"
    // on the server, and "/docs" below it becomes "/home/ann/docs".
    EXPECT_EQ(tab.path, "REMOTE/sftp/example_22");
    EXPECT_FALSE(local_folder_of(tab));
    // At the root: no "..", dot names listed and not hidden, names that are not one plain
    // component dropped.
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"docs", ".profile", "b.TXT"}));
    EXPECT_FALSE(tab.entries[1].is_hidden);
    EXPECT_EQ(tab.entries[2].extension(), "txt");
    EXPECT_EQ(tab.path_text, "sftp://ann@example:22/home/ann");
    EXPECT_EQ(tab_title(tab), "SFTP example_22");

    navigate_to(tab, tab.entries[0].path(), false);
    test::finish_listing(tab);
    EXPECT_EQ(remote->listed.back(), "/home/ann/docs");
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "x"}));
    EXPECT_EQ(tab.path_text, "sftp://ann@example:22/home/ann/docs");

    // A folder whose listing fails is still entered, so this path is the tab's current one in the
    // refusal checks below.
    navigate_to(tab, "REMOTE/sftp/example_22/docs/locked", false);
    test::finish_listing(tab);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{".."}));
    EXPECT_EQ(tab.error_text, "Permission denied");

    // Outside the root, or up through "..": refused, nothing listed.
    const std::size_t calls = remote->listed.size();
    navigate_to(tab, "REMOTE/sftp/other_22", false);
    test::finish_listing(tab);
    navigate_to(tab, "REMOTE/sftp/example_22/..", false);
    // Completing the load after each refused move matters: a listing started by mistake would then
    // have reached the fake before the calls are counted.
    test::finish_listing(tab);
    EXPECT_EQ(remote->listed.size(), calls);
    EXPECT_EQ(tab.path, "REMOTE/sftp/example_22/docs/locked");
}

TEST(RemoteLoad, CopyOfARemoteTabNeverListsItsPathLocally) {
    Pane pane;
    pane.tabs.push_back(new_remote_tab(test::remote_location(std::make_unique<test::FakeRemote>()), false));
    test::finish_listings(pane);
    // The copy does not become a second remote tab. It is a local tab that keeps the virtual path,
    // so its load must end in an error row and not try that text on the local disk.
    duplicate_active_tab(pane, false);
    test::finish_listings(pane);
    ASSERT_EQ(pane.active, 1u);
    const Tab& copy = active_tab(pane);
    EXPECT_TRUE(is_local(copy));
    EXPECT_EQ(copy.path, "REMOTE/sftp/example_22");
    EXPECT_FALSE(local_folder_of(copy));  // a virtual path is no local path
    EXPECT_EQ(copy.error_text, not_a_local_folder_text());
    EXPECT_EQ(names_of(copy), (std::vector<std::string>{".."}));
}

ArchiveIndex sample_archive() {
    ArchiveIndex index{lp("/data/x/pack.zip"), next_archive_virtual_root(), {}};
    // "photos/" is the only folder with an entry of its own. "a", "a/b" and "photos/2024" exist
    // only as parts of file paths, and the last three paths contain an empty, "." or ".."
    // component.
    index.entries = {{"a/b/c.txt", 3, 7, false},
                     {"a/d.txt", 4, std::nullopt, false},
                     {"photos/", 0, std::nullopt, true},
                     {"photos/2024/img.JPG", 10, 8, false},
                     {"top.md", 1, 2, false},
                     {"../evil", 1, {}, false},
                     {"/etc/passwd", 1, {}, false},
                     {"a/./e", 1, {}, false}};
    return index;
}

TEST(ArchiveLoad, ListsFoldersFromTheIndex) {
    // The tab starts in the folder that the index names as the archive's place. Neither it nor
    // pack.zip has to exist, since the contents come from the index.
    Tab tab = new_tab("/data/x", false);
    test::finish_listing(tab);
    enter_archive(tab, sample_archive(), false);
    test::finish_listing(tab);
    // The root is handed out at run time, so the test reads it from the tab. The copy stays valid
    // while the tab moves on.
    const std::string root = archive_of(tab)->virtual_root;
    EXPECT_EQ(tab.path, root);
    // Implicit folders are listed like explicit ones; paths that leave the archive are not listed.
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "a", "photos", "top.md"}));
    EXPECT_EQ(tab.path_text, "pack.zip:/");
    EXPECT_EQ(tab_title(tab), "pack.zip");
    // Row 1 is "a", a folder known only from the paths below it, so there is no time to show.
    EXPECT_FALSE(tab.entries[1].modified.has_value());

    navigate_to(tab, root + "/a", false);
    test::finish_listing(tab);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "b", "d.txt"}));  // "./e" is no plain name
    navigate_to(tab, root + "/photos/2024", false);
    test::finish_listing(tab);
    EXPECT_EQ(names_of(tab), (std::vector<std::string>{"..", "img.JPG"}));
    EXPECT_EQ(tab.entries[1].extension(), "jpg");
    EXPECT_EQ(tab.path_text, "pack.zip:/photos/2024");
    EXPECT_EQ(tab_title(tab), "2024");
    EXPECT_EQ(archive_relative_path(root, tab.path), "photos/2024");

    // Checked straight after the call, without finishing a load: the path must not change even for
    // a moment.
    navigate_to(tab, "/data", false);  // outside the archive: refused
    EXPECT_EQ(tab.path, root + "/photos/2024");
}

}  // namespace
}  // namespace quennel
