// The data side of the pane drawing: shown entries and their cache, the click rules, the quick
// filter edits, the context menu's items, favorites, Properties counts, the sidebar's rules and the
// path bar's Enter.
#include <gtest/gtest.h>

#include <filesystem>

#include "pane/entry_commands.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "pane/sidebar.h"
#include "pane_fixture.h"
#include "support/listing_wait.h"

namespace quennel {
namespace {

using test::entry;
using test::ScopedLanguage;

// A tab of /d listing "..", then the given files.
Tab tab_with(std::vector<std::string> names, bool parent = true) {
    // The entries are filled in without a load, so nothing raises listing_generation: a test that
    // changes them after calling shown_entries must do that itself.
    Tab tab;
    tab.path = "/d";
    if (parent) tab.entries.push_back(make_parent_entry("/"));
    for (std::string& n : names) tab.entries.push_back(entry("/d", std::move(n)));
    return tab;
}

// Gives indices into tab.entries, not rows of the filtered view, in ascending order whatever the
// order of the clicks.
std::vector<std::size_t> selected_positions(const Tab& tab) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (is_selected(tab, i)) out.push_back(i);
    }
    return out;
}

TEST(ShownEntries, CountsAndCacheFollowTheListingAndTheFilter) {
    Tab tab = tab_with({"report.pdf", "notes.txt", "PDF guide", "x.pdf"});
    // Held as a pointer so that it can be set again: the result belongs to the tab's state at the
    // time of the call and is asked for anew after each change.
    const ShownEntries* shown = &shown_entries(tab);
    // The ".." entry has a position of its own but is left out of both counts, hence 5 against 4.
    EXPECT_EQ(shown->positions.size(), 5u);
    EXPECT_EQ(shown->shown_count, 4u);
    EXPECT_EQ(shown->total_count, 4u);

    tab.filter_text = "pdf";
    shown = &shown_entries(tab);
    // Position 0 is "..", and 1, 3 and 4 are report.pdf, PDF guide and x.pdf: letter case is
    // ignored and the match may be anywhere in the name. The total still counts all four files.
    EXPECT_EQ(shown->positions, (std::vector<std::size_t>{0, 1, 3, 4}));
    EXPECT_EQ(shown->shown_count, 3u);
    EXPECT_EQ(shown->total_count, 4u);

    // A new listing (a new generation) is filtered again; the same listing is not.
    tab.entries.push_back(entry("/d", "more.pdf"));
    // The filter text is still "pdf", so the generation is the sign that the entries changed.
    // Without this step the cached count of 3 could come back instead of 4.
    ++tab.listing_generation;
    EXPECT_EQ(shown_entries(tab).shown_count, 4u);
    // Here the generation stays the same, so a new filter text alone must be enough to renew the
    // cached answer.
    tab.filter_text = "zzz";
    EXPECT_EQ(shown_entries(tab).positions, (std::vector<std::size_t>{0}));
    EXPECT_EQ(shown_entries(tab).shown_count, 0u);
}

TEST(ShownEntries, EveryLoadBumpsTheGeneration) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "a");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    const std::uint64_t first = tab.listing_generation;
    EXPECT_EQ(shown_entries(tab).total_count, 1u);
    // Written after the first listing ended, so a total of 2 needs both the second load and a
    // renewed cache.
    test::write_file(dir / "b.txt", "b");
    load_location(tab, false);
    test::finish_listing(tab);
    // Only growth is required, not a step of one, so a load is free to raise the generation more
    // than once.
    EXPECT_GT(tab.listing_generation, first);
    EXPECT_EQ(shown_entries(tab).total_count, 2u);
}

TEST(ShownEntries, RowsAndMovesOverTheFilteredView) {
    ShownEntries shown;
    // The positions are in ascending order, as a filtered listing gives them; the gaps are entries
    // hidden by the filter.
    shown.positions = {0, 3, 7, 9};
    struct Case {
        std::size_t position;
        std::size_t row;
    };
    // A hidden position takes the row of the next shown one: 5 lies between 3 and 7, so it gets
    // row 2, that of 7. Position 12 is past them all and gets the last row, 3.
    for (const Case c : {Case{0, 0}, Case{3, 1}, Case{5, 2}, Case{9, 3}, Case{12, 3}}) EXPECT_EQ(shown_row_of(shown, c.position), c.row);
    EXPECT_EQ(shown_position_moved(shown, 3, 1), 7u);
    EXPECT_EQ(shown_position_moved(shown, 3, -1), 0u);
    EXPECT_EQ(shown_position_moved(shown, 5, 1), 7u);   // from a hidden entry: the next shown one
    EXPECT_EQ(shown_position_moved(shown, 5, -1), 3u);  // or the previous one
    // Moves count shown rows and stop at the ends: 15 rows down from row 0 ends on row 3, position
    // 9.
    EXPECT_EQ(shown_position_moved(shown, 0, 15), 9u);
    EXPECT_EQ(shown_position_moved(shown, 9, -15), 0u);
    // Position 8 is as far from 7 as from 9, and the lower one wins. Outside the shown range the
    // nearer end is taken: 100 gives 9, and 0 gives 4 in the second list.
    EXPECT_EQ(nearest_shown_position(shown, 8), 7u);
    EXPECT_EQ(nearest_shown_position(shown, 100), 9u);
    shown.positions = {4, 6};
    EXPECT_EQ(nearest_shown_position(shown, 0), 4u);
    // With nothing shown there is no row or position to give, so the result is empty and a caller
    // has to test it before use.
    EXPECT_FALSE(shown_row_of(ShownEntries{}, 0));
    EXPECT_FALSE(shown_position_moved(ShownEntries{}, 0, 1));
}

TEST(RowClicks, PlainCtrlAndShiftClicks) {
    Tab tab = tab_with({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
    // The two flags are Ctrl and Shift, in that order. The plain click on 3 is where the range
    // starts that Shift then extends to 7.
    apply_primary_click(tab, 3, false, false);
    apply_primary_click(tab, 7, false, true);
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(tab.cursor, 7u);
    // Position 5 already lies within 3 to 7, so a Shift click there leaves the five selected and
    // just moves the cursor.
    apply_primary_click(tab, 5, false, true);  // nothing is removed
    EXPECT_EQ(selected_positions(tab).size(), 5u);
    EXPECT_EQ(tab.cursor, 5u);

    apply_primary_click(tab, 4, true, false);  // Ctrl toggles
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{3, 5, 6, 7}));
    apply_primary_click(tab, 4, true, true);  // Ctrl wins over Shift
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(tab.cursor, 4u);

    // A plain click replaces the selection, here five entries by one.
    apply_primary_click(tab, 2, false, false);
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{2}));

    // A click on ".." only moves the cursor; a range from there skips "..".
    apply_primary_click(tab, 0, false, false);
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{2}));
    EXPECT_EQ(tab.cursor, 0u);
    // The range starts at the cursor on 0 and would cover 0 to 3; without ".." that leaves 1, 2
    // and 3.
    apply_primary_click(tab, 3, false, true);
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{1, 2, 3}));
    // A Shift click on ".." moves the cursor too; the count at the end of the test shows that
    // three entries are still selected.
    apply_primary_click(tab, 0, false, true);
    EXPECT_EQ(tab.cursor, 0u);

    // The tab has ten entries, so 99 is out of range: neither the cursor nor the selection may
    // change.
    apply_primary_click(tab, 99, false, false);  // the listing changed in between
    EXPECT_EQ(tab.cursor, 0u);
    EXPECT_EQ(selected_positions(tab).size(), 3u);
}

TEST(RowClicks, ShiftClickUnderAFilterSelectsOnlyWhatIsShown) {
    Tab tab = tab_with({"a.pdf", "b.txt", "c.txt", "d.pdf", "e.txt", "f.pdf"});
    tab.filter_text = "pdf";
    tab.filter_active = true;
    apply_primary_click(tab, 1, false, false);
    // The range from 1 to 6 also spans b.txt, c.txt and e.txt, which the filter hides. They must
    // stay out, or a command on the selection would act on files the user does not see.
    apply_primary_click(tab, 6, false, true);
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{1, 4, 6}));
}

TEST(RowClicks, SecondaryClicks) {
    Tab tab = tab_with({"a", "b", "c", "d"});
    // Nothing is selected at first, so each Ctrl click adds its entry, and the cursor ends on 3.
    for (std::size_t p : {1u, 2u, 3u}) apply_primary_click(tab, p, true, false);
    apply_secondary_click(tab, 2);  // a selected entry: the selection stays
    EXPECT_EQ(selected_positions(tab).size(), 3u);
    // The cursor is still on 3 although 2 was clicked: inside the selection, a secondary click
    // does not move it.
    EXPECT_EQ(tab.cursor, 3u);
    apply_secondary_click(tab, 0);  // "..": nothing
    EXPECT_EQ(selected_positions(tab).size(), 3u);
    apply_secondary_click(tab, 4);  // another entry becomes the only selected one
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{4}));
    EXPECT_EQ(tab.cursor, 4u);
}

TEST(QuickFilterActions, SelectAllAndTheCursorOnlyActOnShownEntries) {
    Tab tab = tab_with({"a.pdf", "b.txt", "c.pdf"});
    tab.filter_text = "pdf";
    select_all(tab);
    // The filter text alone limits select_all; filter_active is not set in this test.
    EXPECT_EQ(selected_positions(tab), (std::vector<std::size_t>{1, 3}));
    clear_selection(tab);
    tab.cursor = 2;  // b.txt, hidden by the filter
    // A hidden cursor entry must not stand in for an empty selection, or a command could hit an
    // entry that is not on screen. The cursor itself stays on 2, so b.txt counts again as soon as
    // the filter text is gone.
    EXPECT_TRUE(selected_or_cursor_paths(tab).empty());
    tab.filter_text.clear();
    EXPECT_EQ(selected_or_cursor_paths(tab), (std::vector<PathString>{"/d/b.txt"}));
}

TEST(QuickFilterActions, TypingBackspaceAndClearing) {
    Tab tab = tab_with({"notes.txt", "Report.PDF", "photo.jpg"});
    EXPECT_FALSE(type_into_quick_filter(tab, " \t"));  // white space only: nothing
    EXPECT_FALSE(tab.filter_active);
    // The space is dropped, so the filter becomes "pd". That is found in Report.PDF at index 2,
    // and in neither of the other names.
    EXPECT_TRUE(type_into_quick_filter(tab, "p d"));
    EXPECT_EQ(tab.filter_text, "pd");
    EXPECT_TRUE(tab.filter_active);
    EXPECT_EQ(tab.cursor, 2u);  // the first match, not ".."
    EXPECT_TRUE(tab.scroll_to_cursor);
    // Typing appends, so the text is now "pdzz" and no file matches. The call still returns true,
    // because the text was taken.
    EXPECT_TRUE(type_into_quick_filter(tab, "zz"));
    EXPECT_EQ(tab.cursor, 0u);  // only ".." is shown
    // In UTF-8 é takes two bytes, and erasing just one would leave a broken character. The filter
    // is still active from the typing above, so erasing its last character must also switch it
    // off.
    tab.filter_text = "é";
    EXPECT_TRUE(erase_last_filter_character(tab));  // a whole character
    EXPECT_EQ(tab.filter_text, "");
    EXPECT_FALSE(tab.filter_active);
    // There is nothing left to erase, and false reports that.
    EXPECT_FALSE(erase_last_filter_character(tab));
    type_into_quick_filter(tab, "x");
    clear_quick_filter(tab);
    EXPECT_TRUE(tab.filter_text.empty());
    EXPECT_FALSE(tab.filter_active);
}

std::vector<ContextCommand> commands_of(const std::vector<ContextMenuItem>& items) {
    std::vector<ContextCommand> out;
    for (const ContextMenuItem& i : items) {
        // Separators are left out, so the expected lists hold commands alone; their order still
        // counts in the comparison.
        if (!i.separator) out.push_back(i.command);
    }
    return out;
}

TEST(ContextMenu, ItemsByTabKindAndAvailability) {
    using C = ContextCommand;
    // Fields that are not named keep their defaults, so this describes a plain file in a local tab
    // that is not a favorite.
    const std::vector<ContextMenuItem> local = context_menu_items({.extension = "txt"});
    EXPECT_EQ(commands_of(local), (std::vector<C>{C::Open, C::Edit, C::Rename, C::ToggleFavorite, C::Delete, C::Properties}));
    // A folder is opened, never edited.
    EXPECT_EQ(commands_of(context_menu_items({.is_dir = true})),
              (std::vector<C>{C::Open, C::Rename, C::ToggleFavorite, C::Delete, C::Properties}));
    // Separators never stand first, last or twice in a row.
    for (const auto& items :
         {local, context_menu_items({.remote_tab = true}), context_menu_items({.archive_tab = true}), context_menu_items({.extension = "7Z"})}) {
        // An ASSERT, because front() and back() on an empty vector are undefined.
        ASSERT_FALSE(items.empty());
        EXPECT_FALSE(items.front().separator);
        EXPECT_FALSE(items.back().separator);
        for (std::size_t i = 1; i < items.size(); ++i) EXPECT_FALSE(items[i].separator && items[i - 1].separator);
    }
    // A remote tab offers no favorite command; an archive tab has no Rename or Delete either.
    EXPECT_EQ(commands_of(context_menu_items({.remote_tab = true})), (std::vector<C>{C::Open, C::Edit, C::Rename, C::Delete, C::Properties}));
    EXPECT_EQ(commands_of(context_menu_items({.archive_tab = true})), (std::vector<C>{C::Open, C::Edit, C::Properties}));
    ScopedLanguage en(true);
    // The items in local were built before the language was set, so their texts have to be chosen
    // when get() is called. Index 3 is the favorite command: Open, Edit and Rename stand before it
    // without a separator.
    EXPECT_EQ(std::string(local[3].label.get()), "Add to favorites");
    EXPECT_EQ(std::string(context_menu_items({.is_favorite = true})[3].label.get()), "Remove from favorites");
    EXPECT_EQ(std::string(local[0].hint.get()), "Enter");
    EXPECT_EQ(std::string(local[1].label.get()), "Edit");
    EXPECT_EQ(std::string(local[1].hint.get()), "F4");
    EXPECT_TRUE(context_command_available(C::Open));
    EXPECT_TRUE(context_command_available(C::Delete));
    EXPECT_TRUE(context_command_available(C::Edit));
    EXPECT_TRUE(context_command_available(C::ExtractHere));
    EXPECT_TRUE(context_command_available(C::ExtractTo));
}

TEST(Favorites, ToggleTwiceAndComparisonByComponents) {
    std::vector<PathString> favorites{"/home/ann", "/data", "/srv"};
    EXPECT_TRUE(is_favorite(favorites, "/data/"));
    // The result is the new state: false when the folder was taken out, true when it was added.
    EXPECT_FALSE(toggle_favorite(favorites, "/data//"));
    EXPECT_EQ(favorites, (std::vector<PathString>{"/home/ann", "/srv"}));
    EXPECT_TRUE(toggle_favorite(favorites, "/data"));
    EXPECT_EQ(favorites, (std::vector<PathString>{"/home/ann", "/srv", "/data"}));  // re-added at the end
    // Extra slashes are ignored in the comparison, but letter case counts.
    EXPECT_FALSE(is_favorite(favorites, "/Data"));
}

TEST(Properties, CountsAndTexts) {
    Tab tab = tab_with({});
    tab.entries.push_back(entry("/d", "big.bin", false, 1536));
    tab.entries.push_back(entry("/d", "sub", true));
    tab.entries.push_back(entry("/d", "small", false, 10));
    const PropertiesCounts file = count_properties(tab, {"/d/big.bin"});
    EXPECT_EQ(file.file_count, 1u);
    EXPECT_EQ(file.folder_count, 0u);
    EXPECT_EQ(file.size, 1536u);
    // The trailing slash on /d/sub/ must still find the folder, and "/" is the path of the parent
    // entry. The sizes are 1536 + 10 = 1546.
    const PropertiesCounts both = count_properties(tab, {"/d/sub/", "/d/big.bin", "/d/small", "/"});
    EXPECT_EQ(both.file_count, 2u);
    EXPECT_EQ(both.folder_count, 1u);  // ".." is never counted
    EXPECT_EQ(both.size, 1546u);
    ScopedLanguage en(true);
    EXPECT_EQ(properties_heading({"/d/big.bin"}), "/d/big.bin");
    EXPECT_EQ(properties_heading({"/a", "/b", "/c"}), "3 items selected");
    // 1536 / 1024 = 1.5, so a kB is 1024 bytes here.
    EXPECT_EQ(properties_size_line(1536), "Size (direct files): 1.50 kB");
    EXPECT_EQ(properties_size_line(0), "Size (direct files): 0 B");
    ScopedLanguage fr(false);
    EXPECT_EQ(properties_files_line(1), "Fichiers : 1");
    EXPECT_EQ(properties_heading({"/a", "/b", "/c"}), "3 elements selectionnes");
}

TEST(Sidebar, SelectionUsageAndTexts) {
    EXPECT_TRUE(favorite_row_selected("/home/ann/", "/home/ann"));
    EXPECT_FALSE(favorite_row_selected("/home/ann", "/home/ann/docs"));
    // The numbers are total space, then free space: root has 90 of 100 used and data 80 of 100.
    // The two fractions must stay on either side of drive_full_fraction, or the checks below fail.
    DriveInfo root{"/", "/", 100, 10, false};
    DriveInfo data{"/mnt/data", "Data", 100, 20, false};
    EXPECT_TRUE(drive_row_selected(root, "/mnt/data/x"));
    EXPECT_TRUE(drive_row_selected(data, "/mnt/data"));
    // /mnt/database starts with the same characters as /mnt/data but is not inside it, so a plain
    // text prefix test would be wrong.
    EXPECT_FALSE(drive_row_selected(data, "/mnt/database"));
    EXPECT_FLOAT_EQ(drive_used_fraction(root), 0.9f);
    EXPECT_GT(drive_used_fraction(root), drive_full_fraction);
    EXPECT_FLOAT_EQ(drive_used_fraction(data), 0.8f);
    EXPECT_LT(drive_used_fraction(data), drive_full_fraction);
    // A drive that reports a total of 0 must count as empty and not cause a division by zero.
    EXPECT_FLOAT_EQ(drive_used_fraction(DriveInfo{"/x", "x", 0, 0, false}), 0.0f);
    EXPECT_EQ(drive_row_text(DriveInfo{"/mnt/usb/", "USB", 0, 0, false}), "USB  /mnt/usb");
    // A drive without a volume label is labelled by its mount point: shown once.
    const std::pair<DriveInfo, std::string> unlabelled[] = {
        {root, "/"},
        {DriveInfo{"/mnt/usb/", "/mnt/usb", 0, 0, false}, "/mnt/usb"},
        {DriveInfo{"/mnt/usb", "/mnt/usb/", 0, 0, false}, "/mnt/usb"},
    };
    // The label and the mount point may differ by a trailing slash and must still be seen as
    // equal, or the text would show the same path twice.
    for (const auto& [drive, text] : unlabelled) EXPECT_EQ(drive_row_text(drive), text) << drive.root;
    ScopedLanguage en(true);
    EXPECT_EQ(drive_space_text(DriveInfo{"/", "/", 2048, 1536, false}), "1.50 kB free of 2 kB");
    RemoteFavorite fav;
    fav.protocol = Protocol::WebDav;
    fav.username = "ann";
    fav.host = "example.org";
    fav.port = 443;
    EXPECT_EQ(remote_favorite_hover_text(fav), "WebDAV - ann@example.org:443");
    std::vector<int> list{1, 2, 3};
    // Index 3 is one past the end: nothing is removed, so the next call still finds 1 at index 0.
    EXPECT_FALSE(remove_at(list, 3));
    EXPECT_TRUE(remove_at(list, 0));
    EXPECT_EQ(list, (std::vector<int>{2, 3}));
}

TEST(PathBar, EnterOpensAFolderAndRefusesAnythingElse) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    test::write_file(dir / "file.txt", "x");
    Tab tab = new_tab(dir.str(), false);
    test::finish_listing(tab);
    ScopedLanguage en(true);
    tab.path_text = "  " + (dir / "sub").string() + "  ";
    // An empty result means that the path was accepted. The spaces around it must be trimmed, and
    // the listing has to finish before the tab is checked.
    EXPECT_FALSE(submit_path_text(tab, false));
    test::finish_listing(tab);
    EXPECT_EQ(tab.path, (dir / "sub").string());
    EXPECT_EQ(tab.path_text, (dir / "sub").string());

    // A regular file, a missing path, a relative path and empty text are all refused in the same
    // way: the tab stays in its folder and the path text goes back to it, so the typed text lives
    // on only in the message.
    for (const std::string& typed : {(dir / "file.txt").string(), (dir / "missing").string(), std::string("relative/path"), std::string()}) {
        tab.path_text = typed;
        const std::optional<PathBarMessage> message = submit_path_text(tab, false);
        // An ASSERT, because the message is dereferenced right after.
        ASSERT_TRUE(message) << typed;
        EXPECT_EQ(message->title, "Path not found");
        EXPECT_EQ(message->text, "\"" + typed + "\" is not an accessible folder.");
        EXPECT_EQ(tab.path, (dir / "sub").string());
        EXPECT_EQ(tab.path_text, (dir / "sub").string());
    }
    EXPECT_EQ(path_bar_count_text(1), "1 items");
    EXPECT_EQ(quick_filter_pill_text("PDF", 3, 12), "PDF \xC2\xB7 3 of 12");
    ScopedLanguage fr(false);
    EXPECT_EQ(path_bar_count_text(1), "1 elements");
    EXPECT_EQ(quick_filter_pill_text("PDF", 3, 12), "PDF \xC2\xB7 3 sur 12");
}

}  // namespace
}  // namespace quennel
