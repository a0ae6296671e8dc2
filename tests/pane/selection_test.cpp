/*
 * Checks selection, cursor movement and the quick filter on tabs built by hand, without reading a
 * folder. Index 0 of such a tab is the ".." entry unless a case leaves it out, so a file's index
 * is its place in the given names plus one. The tests change the tab's cursor, selection and
 * filter text directly or through the pane functions, then read the outcome back as paths or as
 * indices.
 */
#include <gtest/gtest.h>

#include "pane/listing.h"
#include "pane/selection.h"
#include "pane_fixture.h"

namespace quennel {
namespace {

using test::entry;

// A tab of /d listing "..", then the given files.
Tab tab_with(std::vector<std::string> names, bool parent = true) {
    Tab tab;
    tab.path = "/d";
    if (parent) tab.entries.push_back(make_parent_entry("/"));
    for (std::string& n : names) tab.entries.push_back(entry("/d", std::move(n)));
    return tab;
}

TEST(Selection, SelectAllAndSelectedPathsInListingOrder) {
    // The names are out of alphabetical order, so the expected paths show that listing order is
    // kept and nothing is sorted.
    Tab tab = tab_with({"b", "a", "c"});
    select_all(tab);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/b", "/d/a", "/d/c"}));
    EXPECT_FALSE(is_selected(tab, 0));
    EXPECT_TRUE(is_selected(tab, 1));
    tab.selection.insert("/d/gone");  // matches no entry: not returned
    EXPECT_EQ(selected_paths(tab).size(), 3u);
    EXPECT_TRUE(tab.selection.contains("/d//a/"));  // compared by components
    clear_selection(tab);
    EXPECT_TRUE(selected_paths(tab).empty());
}

TEST(Selection, SelectedOrCursorPaths) {
    Tab tab = tab_with({"a", "b"});
    tab.cursor = 0;  // ".."
    EXPECT_TRUE(selected_or_cursor_paths(tab).empty());
    // Index 2 is b, since ".." takes index 0. With nothing selected the cursor entry stands in;
    // once /d/a is selected it is returned alone, and b is not added.
    tab.cursor = 2;
    EXPECT_EQ(selected_or_cursor_paths(tab), (std::vector<PathString>{"/d/b"}));
    tab.selection.insert("/d/a");
    EXPECT_EQ(selected_or_cursor_paths(tab), (std::vector<PathString>{"/d/a"}));
    tab.cursor = 9;  // past the end: no cursor entry
    tab.selection.clear();
    EXPECT_TRUE(selected_or_cursor_paths(tab).empty());
}

TEST(Selection, CursorMovesTable) {
    struct Case {
        std::size_t entries;
        std::size_t from;
        std::int64_t rows;
        std::size_t to;
    };
    const Case cases[] = {
        {10, 0, 15, 9},                                                // PageDown past the end: last row
        {10, 3, -15, 0},                                               // PageUp from row 3: row 0
        {10, 5, 1, 6},   {10, 9, 1, 9}, {10, 0, -1, 0}, {0, 0, 1, 0},  // empty: nothing happens
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.entries; ++i) names.push_back("f" + std::to_string(i));
        // Without ".." the indices match the numbers in the table: ten names give 9 as the last
        // index.
        Tab tab = tab_with(names, false);
        tab.cursor = c.from;
        move_cursor(tab, c.rows);
        EXPECT_EQ(tab.cursor, c.to) << c.entries << " " << c.from << " " << c.rows;
        // Scrolling is asked for even when the cursor is already at the edge and stays there, as
        // in {10, 9, 1, 9}.
        EXPECT_EQ(tab.scroll_to_cursor, c.entries > 0);
    }
    Tab empty = tab_with({}, false);
    set_cursor(empty, 0);  // End on an empty listing
    EXPECT_FALSE(empty.scroll_to_cursor);
    Tab three = tab_with({"a", "b"});
    set_cursor(three, 2);
    EXPECT_EQ(three.cursor, 2u);
    // With ".." there are three entries, so 3 is one past the end and the cursor must still be 2.
    set_cursor(three, 3);
    EXPECT_EQ(three.cursor, 2u);
}

TEST(Selection, ToggleAtCursor) {
    Tab tab = tab_with({"a", "b"});
    tab.cursor = 0;  // Space on ".": nothing selected, cursor down
    toggle_selection_at_cursor(tab);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_EQ(tab.cursor, 1u);
    toggle_selection_at_cursor(tab);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/a"}));
    toggle_selection_at_cursor(tab);  // the last row: toggled, cursor stays
    EXPECT_EQ(tab.cursor, 2u);
    EXPECT_EQ(selected_paths(tab).size(), 2u);
    // The cursor is still on b, so this toggle takes b out again and leaves a.
    toggle_selection_at_cursor(tab);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/a"}));
}

TEST(Selection, SelectEntryByPath) {
    Tab tab = tab_with({"a", "b", "c"});
    select_all(tab);
    // The trailing slash must not matter. A hit replaces the whole selection, moves the cursor and
    // asks for scrolling; the miss below must leave all three alone.
    EXPECT_TRUE(select_entry_by_path(tab, "/d/c/"));
    EXPECT_EQ(tab.cursor, 3u);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/c"}));
    EXPECT_TRUE(tab.scroll_to_cursor);
    // Reset by hand, so that the check after the miss can tell whether the flag was set again.
    tab.scroll_to_cursor = false;
    EXPECT_FALSE(select_entry_by_path(tab, "/d/zzz"));
    EXPECT_EQ(tab.cursor, 3u);
    EXPECT_EQ(selected_paths(tab), (std::vector<PathString>{"/d/c"}));
    EXPECT_FALSE(tab.scroll_to_cursor);
}

TEST(QuickFilter, MatchesTable) {
    // The expected lists use these indices: 1 holiday_photo.jpg, 2 PHOTOS, 3 notes.txt, 4 the
    // Paris picture, 5 İstanbul.
    Tab tab = tab_with({"holiday_photo.jpg", "PHOTOS", "notes.txt", "Été à Paris.png", "İstanbul"});
    struct Case {
        const char* filter;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4, 5}},
        {"PHOTO", {0, 1, 2}},  // ".." always matches
        {"été", {0, 4}},
        {"ÉTÉ À", {0, 4}},
        {"i̇st", {0, 5}},  // full lower-case mapping of İ
        {"zzz", {0}},
        {"s.t", {0, 3}},
    };
    for (const Case& c : cases) {
        tab.filter_text = c.filter;
        tab.filter_active = false;  // an inactive filter with text still filters
        EXPECT_EQ(quick_filter_matches(tab), c.expected) << c.filter;
    }
}

TEST(QuickFilter, StripWhitespaceAndControls) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Some inputs hold multi-byte UTF-8 sequences that must vanish whole, while é, which is
    // multi-byte too, has to stay.
    const Case cases[] = {{"   ", ""},
                          {"a b\tc", "abc"},
                          {"x\x01y\x7f", "xy"},
                          {"\xc2\x85z\xc2\xa0", "z"},
                          {"é\xe2\x80\x83!", "é!"},
                          {"\xc2\x9f"
                           "ok",
                           "ok"}};
    for (const Case& c : cases) EXPECT_EQ(strip_whitespace_and_controls(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace quennel
