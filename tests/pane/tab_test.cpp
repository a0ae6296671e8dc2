/*
 * Checks how tabs are closed, opened, duplicated and titled, how an entry keeps its raw name and
 * time, and how remote paths are joined and displayed. The closing tests use panes built by hand;
 * the test of new and duplicated tabs lists a real temporary folder and lets the listings finish
 * before it reads the entries. The title and path tests set a tab's location and path directly,
 * with a fake remote connection or none.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "pane/tab.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

using test::lp;

// Each path is a slash and the name, so that paths_of can cut one character and compare plain
// names. The active index is stored unchecked, so a case must give a valid one.
Pane pane_of(std::vector<std::string> names, std::size_t active) {
    Pane pane;
    for (std::string& n : names) {
        Tab t;
        t.path = "/" + n;
        pane.tabs.push_back(std::move(t));
    }
    pane.active = active;
    return pane;
}

std::vector<std::string> paths_of(const Pane& pane) {
    std::vector<std::string> out;
    for (const Tab& t : pane.tabs) out.push_back(t.path.substr(1));
    return out;
}

TEST(Tabs, CloseTabTable) {
    struct Case {
        std::vector<std::string> tabs;
        std::size_t active;
        std::size_t close;
        std::vector<std::string> left;
        std::string active_after;
    };
    // Each row gives the tabs, the active index, the index to close, the tabs left and the active
    // name afterwards. In the first row index 2 is active and A goes: only indices 0 and 1 remain,
    // so C at index 1 becomes active.
    const Case cases[] = {
        {{"A", "B", "C"}, 2, 0, {"B", "C"}, "C"},
        {{"A", "B", "C", "D"}, 2, 0, {"B", "C", "D"}, "D"},  // a tab in front: the index stays, the next tab is active
        {{"A", "B", "C", "D"}, 2, 2, {"A", "B", "D"}, "D"},  // the active tab: its right neighbour
        {{"A", "B", "C", "D"}, 1, 3, {"A", "B", "C"}, "B"},
        {{"A", "B"}, 1, 1, {"A"}, "A"},
        {{"A", "B", "C"}, 0, 2, {"A", "B"}, "A"},
        {{"A", "B"}, 0, 5, {"A", "B"}, "A"},  // no such tab
        {{"A"}, 0, 0, {"A"}, "A"},            // the last tab stays, silently
    };
    for (const Case& c : cases) {
        Pane pane = pane_of(c.tabs, c.active);
        const CloseTabResult r = close_tab(pane, c.close);
        EXPECT_EQ(paths_of(pane), c.left);
        EXPECT_EQ(active_tab(pane).path, "/" + c.active_after);
        // No tab here is pinned, so even a refused close, such as index 5 of two tabs, must give
        // no message.
        EXPECT_FALSE(r.status_message);
    }
}

TEST(Tabs, PinnedTabIsNotClosed) {
    Pane pane = pane_of({"A", "B"}, 1);
    // The pinned tab is not the active one and another tab exists, so the pin alone is the reason
    // for the refusal.
    pane.tabs[0].pinned = true;
    test::ScopedLanguage en(true);
    const CloseTabResult r = close_tab(pane, 0);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(r.status_message, "Tab pinned: cannot close it (click its pin to unpin it).");
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_EQ(pane.active, 1u);
    // The scopes nest: fr is destroyed before en, so each puts back the language it found and the
    // one from before the test returns last.
    test::ScopedLanguage fr(false);
    EXPECT_EQ(close_tab(pane, 0).status_message, "Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le detacher).");
}

TEST(Tabs, NewAndDuplicatedTabs) {
    test::TempDir dir;
    test::write_file(dir / ".hidden", "");
    test::write_file(dir / "shown", "");
    Pane pane = new_pane_with_tab(dir.str(), true);
    test::finish_listings(pane);
    EXPECT_EQ(pane.tabs[0].entries.size(), 3u);  // "..", hidden file listed at once
    // The settings below are ones the duplicate must not take over. The reference is not used
    // after the duplication, because adding a tab may move the stored ones.
    Tab& first = pane.tabs[0];
    first.sort_column = SortColumn::Size;
    first.sort_order = SortOrder::Desc;
    first.pinned = true;
    first.filter_text = "s";
    first.back_history.push_back("/");
    duplicate_active_tab(pane, true);
    test::finish_listings(pane);
    ASSERT_EQ(pane.tabs.size(), 2u);
    EXPECT_EQ(pane.active, 1u);
    const Tab& copy = pane.tabs[1];
    EXPECT_EQ(copy.path, dir.str());
    // The three are "..", .hidden and shown: the copy lists the hidden file too, as true was
    // passed for it.
    EXPECT_EQ(copy.entries.size(), 3u);
    EXPECT_EQ(copy.sort_column, SortColumn::Name);
    EXPECT_EQ(copy.sort_order, SortOrder::Asc);
    EXPECT_FALSE(copy.pinned);
    EXPECT_TRUE(copy.filter_text.empty());
    EXPECT_TRUE(copy.back_history.empty());
    EXPECT_EQ(copy.path_text, dir.str());
}

TEST(Tabs, TitleTable) {
    Tab root;
    root.path = "/";
    Tab home;
    home.path = "/home/ann/";
    Tab dots;
    // A path ending in ".." offers no folder name to show, so the whole path is the title.
    dots.path = "/home/..";
    EXPECT_EQ(tab_title(root), "/");
    EXPECT_EQ(tab_title(home), "ann");
    EXPECT_EQ(tab_title(dots), "/home/..");

    Tab remote;
    remote.location = test::remote_location(std::make_unique<test::FakeRemote>(), "/", "example", 22);
    remote.path = remote_of(remote)->root;
    EXPECT_EQ(tab_title(remote), "SFTP example_22");
    remote_of(remote)->params.protocol = Protocol::WebDav;
    remote.path += "/docs";
    EXPECT_EQ(tab_title(remote), "WebDAV docs");

    Tab archive;
    archive.location = ArchiveIndex{lp("/x/pack.zip"), "ARCHIVE/7", {}};
    // At the archive's own root the title is the archive's file name, not the internal ARCHIVE/7
    // path; deeper down it is the last component.
    archive.path = "ARCHIVE/7";
    EXPECT_EQ(tab_title(archive), "pack.zip");
    archive.path = "ARCHIVE/7/photos";
    EXPECT_EQ(tab_title(archive), "photos");
}

TEST(FileEntries, CopiesKeepTheRawNameAndTheTime) {
    // A listing holds one record per item: the memory budget of a loaded listing counts on it.
    static_assert(sizeof(FileEntry) <= 80);
    FileEntry odd = test::entry("/d", "caf\xEF\xBF\xBD.txt");
    // The raw name has a byte that is not valid UTF-8. file_name() and path() must give the raw
    // bytes, or the file could not be found on disk.
    odd.raw_name = RawName("caf\xFF.txt");
    odd.modified = FileTime{1234};
    FileEntry copy = odd;
    // Changed after the copy was made: the copy must own its raw name and not share it.
    odd.raw_name = RawName("other");
    EXPECT_EQ(copy.file_name(), "caf\xFF.txt");
    EXPECT_EQ(copy.path(), "/d/caf\xFF.txt");
    EXPECT_EQ(copy.extension(), "txt");
    EXPECT_EQ(copy.modified, EntryTime(FileTime{1234}));
    // Assigning an entry without a raw name must drop the old one, or file_name() would still
    // return the earlier name.
    copy = test::entry("/d", "plain");
    EXPECT_EQ(copy.file_name(), "plain");

    // Unknown stays unknown, every given time stays known (the lowest one moves by one tick).
    struct Case {
        std::optional<FileTime> given;
        bool known;
        FileTime kept;
    };
    for (const Case c : {Case{std::nullopt, false, 0}, Case{0, true, 0}, Case{-1, true, -1}, Case{INT64_MAX, true, INT64_MAX},
                         Case{INT64_MIN, true, INT64_MIN + 1}}) {
        const EntryTime t(c.given);
        EXPECT_EQ(t.has_value(), c.known);
        EXPECT_EQ(t.value_or(0), c.kept);
        EXPECT_EQ(t.optional().has_value(), c.known);
    }
    // An unknown time and a known time of 0 both read as 0 through value_or(0), so equality has to
    // tell them apart.
    EXPECT_NE(EntryTime(), EntryTime(FileTime{0}));
}

TEST(RemotePaths, JoinAndDisplay) {
    // A null connection is enough here, as joining and display need just the parameters and the
    // root.
    RemoteLocation r = test::remote_location(nullptr, "/srv/data/", "host", 2222);
    EXPECT_EQ(r.root, "REMOTE/sftp/host_2222");
    EXPECT_EQ(join_remote_path(r, r.root), "/srv/data");  // trailing slashes of the root folder go
    EXPECT_EQ(join_remote_path(r, r.root + "/a/b"), "/srv/data/a/b");
    // Changing the parameters does not recompute r.root, so the paths below keep their sftp prefix
    // even after the protocol becomes WebDAV.
    r.params.root_path = "/";
    EXPECT_EQ(join_remote_path(r, r.root + "/a"), "/a");
    r.params.protocol = Protocol::WebDav;
    r.params.insecure_http = true;
    EXPECT_EQ(remote_display_url(r, r.root + "/a"), "http://ann@host:2222/a");
    r.params.insecure_http = false;
    EXPECT_EQ(remote_display_url(r, r.root), "https://ann@host:2222/");
}

}  // namespace
}  // namespace quennel
