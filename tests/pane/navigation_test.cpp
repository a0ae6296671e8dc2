/*
 * Moves tabs between local folders, a fake remote and an archive, and checks the path together
 * with the Back and Forward lists after each move. Path and history change within the navigation
 * call itself, so several tests read them at once; entries, cursor and errors come from the load
 * and need test::finish_listing first. The tests also fix what a move keeps, such as the filter or
 * the selection, and where going up stops or leaves an archive.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "pane/navigation.h"
#include "pane/selection.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::lp;

class Navigation : public ::testing::Test {
protected:
    // Every test starts from the same tree. "A" holds a folder and a file, so its listing has
    // three rows with "..", which the cursor test needs.
    Navigation() {
        for (const char* f : {"A", "B", "C", "D", "A/sub"}) fs::create_directories(dir / f);
        test::write_file(dir / "A" / "file.txt", "");
    }
    std::string p(const char* name) const { return dir.str() + "/" + name; }
    test::TempDir dir;
};

// One tab runs through all rows, so each row starts from the state the previous one left.
// Inserting or moving a row changes the expected lists of those after it.
TEST_F(Navigation, HistoryTable) {
    // Each step, then the expected path, Back and Forward lists.
    enum class Step { To, Back, Forward, Parent };
    struct Case {
        Step step;
        const char* target;  // relative to dir, for To
        const char* path;
        std::vector<const char*> back;
        std::vector<const char*> forward;
    };
    // An empty string means the test folder itself. Both lists have their nearest entry at the
    // end: going back from C to B and then to A gives Forward {C, B}, and the next Forward takes
    // B.
    const Case cases[] = {
        {Step::To, "A", "A", {""}, {}},
        {Step::To, "B", "B", {"", "A"}, {}},
        {Step::To, "C", "C", {"", "A", "B"}, {}},
        {Step::Back, nullptr, "B", {"", "A"}, {"C"}},
        {Step::Back, nullptr, "A", {""}, {"C", "B"}},
        {Step::Forward, nullptr, "B", {"", "A"}, {"C"}},
        {Step::Back, nullptr, "A", {""}, {"C", "B"}},
        {Step::To, "D", "D", {"", "A"}, {}},           // a new target empties Forward
        {Step::To, "D", "D", {"", "A"}, {}},           // the current folder only reloads
        {Step::Forward, nullptr, "D", {"", "A"}, {}},  // nothing ahead: nothing happens
        {Step::Parent, nullptr, "", {"", "A", "D"}, {}},
        {Step::To, "A/sub", "A/sub", {"", "A", "D", ""}, {}},
        {Step::Parent, nullptr, "A", {"", "A", "D", "", "A/sub"}, {}},
        // Typed paths are cleaned before they are stored: ".." is taken away, "." and "//" too.
        {Step::To, "A/sub/..", "A", {"", "A", "D", "", "A/sub"}, {}},  // the same folder: a reload
        {Step::To, "D/../A//sub/.", "A/sub", {"", "A", "D", "", "A/sub", "A"}, {}},
        {Step::Parent, nullptr, "A", {"", "A", "D", "", "A/sub", "A", "A/sub"}, {}},
    };
    // The empty case is separate because p("") would end in a slash and never equal the stored
    // path.
    auto full = [&](const char* rel) { return rel[0] == '\0' ? dir.str() : p(rel); };
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    int row = 0;
    for (const Case& c : cases) {
        switch (c.step) {
            // No load is completed between the steps, so the table also shows that history does
            // not wait for a listing.
            case Step::To: navigate_to(tab, full(c.target), false); break;
            case Step::Back: go_back(tab, false); break;
            case Step::Forward: go_forward(tab, false); break;
            case Step::Parent: go_parent(tab, false); break;
        }
        std::vector<PathString> back, forward;
        for (const char* b : c.back) back.push_back(full(b));
        for (const char* f : c.forward) forward.push_back(full(f));
        EXPECT_EQ(tab.path, full(c.path)) << "row " << row;
        EXPECT_EQ(tab.back_history, back) << "row " << row;
        EXPECT_EQ(tab.forward_history, forward) << "row " << row;
        ++row;
    }
}

TEST_F(Navigation, WhatEachMoveKeepsOrResets) {
    Tab tab = new_tab(p("A"), false);
    test::finish_listing(tab);
    tab.filter_text = "fi";
    tab.filter_active = true;
    tab.cursor = 2;
    select_all(tab);
    // The name is remembered rather than the row number, since the reload has to keep the cursor
    // on this entry.
    const std::string cursor_name = tab.entries[tab.cursor].name;

    // Same folder: filter, selection and cursor entry stay; no scroll request.
    tab.scroll_to_cursor = false;
    // The trailing slash is removed before the paths are compared, so this counts as the current
    // folder and is only reloaded.
    navigate_to(tab, p("A") + "/", false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.filter_text, "fi");
    EXPECT_FALSE(tab.selection.empty());
    EXPECT_EQ(tab.entries[tab.cursor].name, cursor_name);
    EXPECT_FALSE(tab.scroll_to_cursor);
    EXPECT_TRUE(tab.back_history.empty());

    // Entering a folder clears the filter and the selection, cursor on the first row.
    navigate_to(tab, p("A/sub"), false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.filter_text, "");
    EXPECT_FALSE(tab.filter_active);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_EQ(tab.cursor, 0u);
    EXPECT_TRUE(tab.scroll_to_cursor);

    // Back keeps the filter, not the cursor row nor the selection.
    select_all(tab);
    // Entering the folder has emptied the filter, so a new one is set to see whether going back
    // leaves it alone.
    tab.filter_text = "x";
    tab.filter_active = true;
    tab.cursor = 0;
    go_back(tab, false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.filter_text, "x");
    EXPECT_TRUE(tab.filter_active);
    // "sub" is the folder just left and is listed in "A", yet going back puts the cursor on the
    // first row and not on it.
    EXPECT_EQ(tab.cursor, 0u);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_EQ(tab.path_text, p("A"));
}

TEST_F(Navigation, MissingTargetIsEnteredAndHistoryHasNoCap) {
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    navigate_to(tab, p("missing"), false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.path, p("missing"));
    EXPECT_TRUE(tab.error_text.has_value());
    EXPECT_EQ(tab.back_history.size(), 1u);
    // B and A alternate, so each step is a real change of folder and adds one entry: 1 from the
    // missing folder plus 100 makes 101.
    for (int i = 0; i < 100; ++i) navigate_to(tab, i % 2 ? p("A") : p("B"), false);
    EXPECT_EQ(tab.back_history.size(), 101u);
}

TEST_F(Navigation, RootsStopGoingUp) {
    Tab root = new_tab("/", false);
    test::finish_listing(root);
    // At a root there is no parent, and the attempt must not leave a history entry that leads back
    // to the same place.
    go_parent(root, false);
    test::finish_listing(root);
    EXPECT_EQ(root.path, "/");
    EXPECT_TRUE(root.back_history.empty());

    // The remote tab's top is its virtual root. Going up must not cut the path down to
    // "REMOTE/sftp", which is no location.
    Tab remote = new_remote_tab(test::remote_location(std::make_unique<test::FakeRemote>()), false);
    test::finish_listing(remote);
    go_parent(remote, false);
    test::finish_listing(remote);
    EXPECT_EQ(remote.path, "REMOTE/sftp/example_22");
    EXPECT_TRUE(remote.back_history.empty());
}

TEST_F(Navigation, GoingUpAtAnArchiveTopLevelLeavesIt) {
    test::write_file(dir / "A" / "pack.zip", "");
    Tab tab = new_tab(p("A"), false);
    test::finish_listing(tab);
    // The archive is entered from "A/sub" although it lies in "A". This fills the history, to show
    // that entering empties it, and makes the folder reached on leaving differ from the one the
    // tab came from.
    navigate_to(tab, p("A/sub"), false);
    test::finish_listing(tab);
    ArchiveIndex index{lp(p("A/pack.zip")), next_archive_virtual_root(), {{"in/x.txt", 1, 1, false}}};
    // Copied first, because the index is moved into the tab on the next line.
    const std::string root = index.virtual_root;
    enter_archive(tab, std::move(index), false);
    test::finish_listing(tab);
    EXPECT_TRUE(tab.back_history.empty());
    navigate_to(tab, root + "/in", false);
    test::finish_listing(tab);
    EXPECT_EQ(tab.back_history, (std::vector<PathString>{root}));
    go_parent(tab, false);  // below the top level: an ordinary step up
    EXPECT_EQ(tab.path, root);
    tab.filter_text = "q";
    go_parent(tab, false);  // at the top level: back to the folder holding the archive
    EXPECT_TRUE(is_local(tab));
    EXPECT_EQ(tab.path, p("A"));
    // Before this step Back held the root and "/in" below it. Those virtual paths mean nothing
    // once the archive is left, so both lists must be empty.
    EXPECT_TRUE(tab.back_history.empty());
    EXPECT_TRUE(tab.forward_history.empty());
    EXPECT_EQ(tab.filter_text, "");
    EXPECT_EQ(tab.path_text, p("A"));
    // The empty history makes this do nothing; a leftover entry would send a local tab to an
    // archive path.
    go_back(tab, false);  // nothing to go back to
    EXPECT_EQ(tab.path, p("A"));
}

}  // namespace
}  // namespace quennel
