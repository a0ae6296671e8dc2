/*
 * Checks the command palette from its text matching up to its keys and clicks. The plain tests
 * pass a query through palette_filter_text and then to find_label_match or filter_palette_items,
 * over rows built from favorites, drives, two panes and recent folders. Another group takes recent
 * folders from the back histories of tabs and cuts them down to those found on disk. The last
 * group runs the App in frames: typed text needs frames to pass before the query, the highlight or
 * the recent folders are checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/palette.h"
#include "app/scoped_language.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// A match is a range of bytes in the label as written, with the end left out: in "Batch rename"
// the query "ren" starts after the six bytes of "Batch " and gives 6 to 9.
TEST(PaletteMatch, RangesFallOnCharactersOfTheLabelAsWritten) {
    struct Case {
        const char* label;
        const char* query;
        std::optional<LabelMatch> match;
    };
    // In the label with the Kelvin sign, the lowered text has the euro sign at bytes 2 to 5, but
    // the label has it at 4 to 7, so offsets must be carried back to the original characters.
    const Case cases[] = {
        {"Batch rename", "  REN ", LabelMatch{6, 9}},
        {"Rename", "ren", LabelMatch{0, 3}},
        {"Refresh", "x", std::nullopt},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t", LabelMatch{0, 3}},  // "Été", "ét": the capital É is 2 bytes
        // The Kelvin sign (3 bytes) lowers to "k" (1 byte): a byte offset found in the lower-cased
        // text would split the euro sign here.
        {"\xE2\x84\xAAx\xE2\x82\xAC", "\xE2\x82\xAC", LabelMatch{4, 7}},
        {"\xE2\x84\xAAx\xE2\x82\xAC", "kx", LabelMatch{0, 4}},
        // The capital I with dot lowers to two characters: matching the first takes it whole.
        {"\xC4\xB0stanbul", "i", LabelMatch{0, 2}},
        {"\xC4\xB0stanbul", "stan", LabelMatch{2, 6}},
        {"caf\xC3\xA9 caf\xC3\xA9", "\xC3\xA9", LabelMatch{3, 5}},  // the first occurrence
    };
    for (const Case& c : cases) {
        // The query is trimmed and lowered here, before matching; find_label_match is given the
        // finished filter, so "  REN " arrives as "ren".
        const std::string filter = palette_filter_text(c.query);
        const std::optional<LabelMatch> match = find_label_match(c.label, filter);
        EXPECT_EQ(match, c.match) << c.label << " / " << c.query;
        if (match) {
            // The three pieces drawn are whole UTF-8 texts.
            const std::string_view label = c.label;
            // An offset inside a character of several bytes would leave a broken sequence in two
            // neighbouring pieces.
            EXPECT_TRUE(is_valid_utf8(label.substr(0, match->begin))) << c.label;
            EXPECT_TRUE(is_valid_utf8(label.substr(match->begin, match->end - match->begin))) << c.label;
            EXPECT_TRUE(is_valid_utf8(label.substr(match->end))) << c.label;
        }
    }
    // Trimming covers the no-break space and the ideographic space as well as the plain one.
    EXPECT_EQ(palette_filter_text("\u00A0 Zoom\u3000"), "zoom");
}

std::vector<std::string> labels_of(const std::vector<PaletteItem>& items) {
    std::vector<std::string> out;
    for (const PaletteItem& item : items) out.push_back(item.label);
    return out;
}

// Holds the inputs of the item list so that it can be built again from the same places, for
// instance after the language has changed.
struct Places {
    std::vector<PathString> favorites;
    std::vector<DriveInfo> drives;
    Pane left;
    Pane right;
    std::vector<PathString> recent;
    std::vector<PaletteItem> build() const { return build_palette_items(PalettePlaces{favorites, drives, left, right, recent}); }
};

// Sets only the path and lists nothing, so the folders named in these tests need not exist.
Tab tab_at(PathString path) {
    Tab tab;
    tab.path = std::move(path);
    return tab;
}

// Replaces the tabs that the pane already has, so the indexes expected in ActivateTab start at 0.
void set_tabs(Pane& pane, std::initializer_list<const char*> paths) {
    pane.tabs.clear();
    for (const char* path : paths) pane.tabs.push_back(tab_at(path));
}

TEST(PaletteItems, CommandsThenFavoritesDrivesTabsAndRecentFolders) {
    ScopedLanguage english(true);
    Places p;
    p.favorites = {"/home/ann", "/mnt/data"};
    p.drives = {DriveInfo{"/", "System", 10, 5, false}, DriveInfo{"/mnt/data/", "Data", 10, 5, false}, DriveInfo{"/net/share", "", 0, 0, true}};
    set_tabs(p.left, {"/home/ann", "/tmp"});
    set_tabs(p.right, {"/srv"});
    p.recent = {"/home/ann/old"};
    const std::vector<PaletteItem> items = p.build();
    const std::size_t commands = palette_command_rows().size();
    // Two favorites, three drives, three tabs over both panes and one recent folder follow the
    // commands. The number of commands is read from their table, so a new command does not upset
    // this sum.
    ASSERT_EQ(items.size(), commands + 2 + 3 + 3 + 1);
    for (std::size_t i = 0; i < commands; ++i) EXPECT_EQ(items[i].group, PaletteGroup::Commands);
    EXPECT_EQ(labels_of(items).front(), "New folder");
    EXPECT_EQ(items[0].detail, std::optional<std::string>("F7"));

    // Offsets from here: 0 and 1 are the favorites, 2 to 4 the drives, 5 and 6 the left tabs, 7
    // the right tab and 8 the recent folder.
    const PaletteItem* place = &items[commands];
    EXPECT_EQ(place[0].icon, "house");
    EXPECT_EQ(place[0].label, "ann");
    EXPECT_EQ(place[0].detail, std::optional<std::string>("favorite"));
    EXPECT_EQ(place[0].action, PaletteAction{PaletteAction::GoTo{"/home/ann"}});
    EXPECT_EQ(place[1].icon, "folder");
    // A favorite that is also a drive is listed as both.
    EXPECT_EQ(place[2].label, "System  /");
    EXPECT_EQ(place[3].label, "Data  /mnt/data");
    // The label drops the slash at the end of the root, while the action keeps the root as the
    // drive gives it.
    EXPECT_EQ(place[3].action, PaletteAction{PaletteAction::GoTo{"/mnt/data/"}});
    EXPECT_EQ(place[4].label, "  /net/share");                               // no label: the root after the two spaces
    EXPECT_EQ(palette_drive_label(DriveInfo{"/", "/", 10, 5, false}), "/");  // labelled by its mount point: shown once
    EXPECT_EQ(place[4].icon, "globe");
    EXPECT_EQ(place[4].detail, std::optional<std::string>("drive"));
    EXPECT_EQ(place[5].label, "ann");
    EXPECT_EQ(place[5].detail, std::optional<std::string>("open tab (L)"));
    EXPECT_EQ(place[6].action, (PaletteAction{PaletteAction::ActivateTab{Side::Left, 1}}));
    EXPECT_EQ(place[7].detail, std::optional<std::string>("open tab (R)"));
    // The index counts within the tab's own pane: this is the third tab in the list but number 0
    // on the right.
    EXPECT_EQ(place[7].action, (PaletteAction{PaletteAction::ActivateTab{Side::Right, 0}}));
    EXPECT_EQ(place[8].icon, "clock");
    EXPECT_EQ(place[8].label, "old");
    EXPECT_EQ(place[8].detail, std::optional<std::string>("recent"));
    for (std::size_t i = commands; i < items.size(); ++i) EXPECT_EQ(items[i].group, PaletteGroup::Places);

    // Texts are chosen when the items are built, so the list has to be built again to see them in
    // French.
    ScopedLanguage french(false);
    const std::vector<PaletteItem> fr = p.build();
    EXPECT_EQ(fr[commands].detail, std::optional<std::string>("favori"));
    EXPECT_EQ(fr[commands + 5].detail, std::optional<std::string>("onglet ouvert (G)"));
    EXPECT_EQ(fr[commands + 7].detail, std::optional<std::string>("onglet ouvert (D)"));
    EXPECT_EQ(fr[commands + 8].detail, std::optional<std::string>("recent"));
}

TEST(PaletteItems, FilteringKeepsTheOrderAndSearchesLabelsOnly) {
    ScopedLanguage english(true);
    Places p;
    p.favorites = {"/home/Zoomer"};
    set_tabs(p.left, {"/home/ann"});
    set_tabs(p.right, {"/data/zoo"});
    struct Case {
        const char* query;
        std::vector<std::string> labels;
    };
    // "zoom" is not in "zoo", so the right pane's tab appears only for the shorter query. Commands
    // come before favorites and favorites before tabs, as in the unfiltered list.
    const Case cases[] = {
        {"  ZOOM ", {"Zoom in", "Zoom out", "Zoomer"}},
        {"zoo", {"Zoom in", "Zoom out", "Zoomer", "zoo"}},
        {"F9", {}},        // key hints are not searched
        {"favorite", {}},  // nor details
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<PaletteItem> items = filter_palette_items(p.build(), palette_filter_text(c.query));
        // A query without text must drop no row, so the sizes are compared and the labels in the
        // table are not used.
        if (std::string_view(c.query).empty()) {
            EXPECT_EQ(items.size(), p.build().size());
        } else {
            EXPECT_EQ(labels_of(items), c.labels) << c.query;
        }
    }
}

TEST(PaletteItems, KeyHintsAndCommandRowsInBothLanguages) {
    ScopedLanguage english(true);
    std::vector<std::string> hints;
    for (const PaletteCommandRow& row : palette_command_rows()) hints.emplace_back(row.key_hint.en);
    // The hints are compared in the order of the command table, so a command added, moved or given
    // another key needs the same change here. An empty text stands for a command without a key,
    // and the zoom-out hint uses the minus sign U+2212, not a hyphen.
    EXPECT_EQ(hints,
              (std::vector<std::string>{
                  "F7",           "",       "F2", "Ctrl+M", "Del",    "Shift+Del", "F5",          "F6",    "Ctrl+V",       "Ctrl+R", "Ctrl+H",
                  "F9",           "F3",     "F4", "",       "Ctrl+T", "Ctrl+W",    "Alt+F7",      "",      "Ctrl+Shift+S", "Ctrl+Z", "",
                  "Ctrl+Shift+D", "Ctrl+N", "F1", "",       "",       "Ctrl +",    "Ctrl \u2212", "Ctrl 0"}));
    Places p;
    set_tabs(p.left, {"/a"});
    set_tabs(p.right, {"/b"});
    const std::vector<PaletteItem> items = p.build();
    // An empty key hint gives no detail.
    const auto save = std::find_if(items.begin(), items.end(), [](const PaletteItem& i) { return i.label == "Save layout (active session)"; });
    // Stops the test when the row is not found, since the iterator is dereferenced next.
    ASSERT_NE(save, items.end());
    EXPECT_FALSE(save->detail);
    ScopedLanguage french(false);
    EXPECT_EQ(labels_of(p.build())[0], "Nouveau dossier");
    // Index 5 is the row with "Shift+Del" in the list above: the key hints are translated as well
    // as the labels.
    EXPECT_EQ(p.build()[5].detail, std::optional<std::string>("Maj+Suppr"));
}

class PaletteFolders : public ::testing::Test {
protected:
    // Makes a tab whose path and history lie under the temporary directory. The history is given
    // oldest first, so the last entry is the most recent one.
    Tab local(const std::string& path, std::vector<std::string> back) {
        Tab tab = tab_at(dir_.str() + path);
        for (const std::string& b : back) tab.back_history.push_back(dir_.str() + b);
        return tab;
    }
    // Cuts the temporary directory off each path so that results compare with short names. Each
    // path has to start with that directory, as the cut goes by length alone.
    std::vector<std::string> relative(const std::vector<PathString>& paths) const {
        std::vector<std::string> out;
        for (const PathString& p : paths) out.push_back(p.substr(dir_.str().size()));
        return out;
    }
    TempDir dir_;
};

TEST_F(PaletteFolders, CandidatesMostRecentFirstOnceEachWithoutTheShownFoldersOrOtherLocations) {
    Pane left, right;
    left.tabs.push_back(local("/shown", {"/a", "/b", "/shown", "/c"}));
    left.tabs.push_back(local("/x", {"/a", "/d"}));
    right.tabs.push_back(local("/right", {"/e", "/right/", "/c"}));
    Tab archive = local("/arch", {"/zip_only"});
    // The tab's path and history look local, but its location is an archive, so "/zip_only" must
    // not be offered.
    archive.location = ArchiveIndex{*LocalPath::from_text("/x.zip"), "ARCHIVE/1", {}};
    right.tabs.push_back(std::move(archive));
    // Each history is read from its end. The first tab gives /c, skips /shown, then gives /b and
    // /a; the second adds /d, as /a is already there. On the right /c is a repeat, "/right/"
    // counts as the shown /right despite its slash, and /e comes last.
    EXPECT_EQ(relative(palette_folder_candidates(left, right)), (std::vector<std::string>{"/c", "/b", "/a", "/d", "/e"}));
    Pane empty;
    // A pane without tabs makes the whole result empty, although the left histories alone hold
    // folders that could be offered.
    EXPECT_TRUE(palette_folder_candidates(left, empty).empty());
}

TEST_F(PaletteFolders, OnlyFoldersThatExistAtMostEight) {
    std::vector<PathString> candidates;
    fs::create_directories(dir_ / "real");
    write_file(dir_ / "file", "f");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    for (const char* name : {"/gone", "/file", "/link", "/real"}) candidates.push_back(dir_.str() + name);
    // The missing path, the plain file and the link are all left out, the link even though it
    // leads to a folder that exists.
    EXPECT_EQ(relative(existing_palette_folders(candidates)), (std::vector<std::string>{"/real"}));
    candidates.clear();
    // Twelve folders that all exist show the limit: f0 to f7 are kept in the order given, so the
    // last one found is candidates[7].
    for (int i = 0; i < 12; ++i) {
        fs::create_directories(dir_ / ("f" + std::to_string(i)));
        candidates.push_back((dir_ / ("f" + std::to_string(i))).string());
    }
    const std::vector<PathString> found = existing_palette_folders(candidates);
    ASSERT_EQ(found.size(), 8u);
    EXPECT_EQ(found.back(), candidates[7]);
}

using Palette = AppFixture;

TEST_F(Palette, RecentFoldersAreCheckedWhenTheQueryChangesNotEveryFrame) {
    fs::create_directories(home_ + "/old_place");
    App& a = start(base_config());
    // Going to old_place and back to the home folder puts old_place into the tab's back history,
    // from which the recent folders are taken. Each listing is finished before the next step.
    navigate_to(active_tab(a.left_pane), home_ + "/old_place", false);
    test::finish_listing(active_tab(a.left_pane));
    navigate_to(active_tab(a.left_pane), home_, false);
    test::finish_listing(active_tab(a.left_pane));
    open_command_palette(a);
    frames(3);
    ASSERT_TRUE(a.palette);
    EXPECT_EQ(a.palette->recent.checks_started, 1u);
    EXPECT_EQ(a.palette->recent.folders, (std::vector<PathString>{home_ + "/old_place"}));

    // Frames with the same query do not look at the disk again: the removed folder is still offered.
    fs::remove(home_ + "/old_place");
    frames(5);
    EXPECT_EQ(a.palette->recent.checks_started, 1u);
    EXPECT_EQ(a.palette->recent.folders.size(), 1u);
    // A new query checks again.
    ui_.type_text("o");
    frames(3);
    EXPECT_EQ(a.palette->query, "o");
    EXPECT_EQ(a.palette->recent.checks_started, 2u);
    // The name "old_place" contains the typed "o", so filtering by label would not have dropped
    // it; it is gone because the disk was looked at again.
    EXPECT_TRUE(a.palette->recent.folders.empty());
}

TEST_F(Palette, CtrlKTypeEnterRunsTheHighlightedRowAfterClosing) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    ASSERT_TRUE(a.palette);
    frames(2);
    ui_.type_text("zoom in");
    frames(2);
    EXPECT_EQ(a.palette->query, "zoom in");
    press(ImGuiKey_Enter);
    EXPECT_FALSE(a.palette);
    // The new scale has to arrive in three places: the config in memory, the saved config file and
    // the zoom factor in use.
    EXPECT_FLOAT_EQ(a.config.scale, 1.1f);
    EXPECT_FLOAT_EQ(parse_config_text(read_file(config_file()))->scale, 1.1f);
    EXPECT_FLOAT_EQ(zoom_factor(), 1.1f);
}

TEST_F(Palette, ArrowsClampEscapeClosesWithAnyModifiersAndNoResultsPicksNothing) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    open_command_palette(a);
    frames(2);
    // The highlight starts on the first row, and Up stays there instead of going round to the
    // last.
    press(ImGuiKey_UpArrow);
    EXPECT_EQ(a.palette->highlighted, 0u);
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(a.palette->highlighted, 2u);
    // Typing that shortens the list keeps the index, clamped to the new last row.
    ui_.type_text("zoom");
    frames(2);
    // The index was 2 and only two rows are left, so it is clamped to 1.
    EXPECT_EQ(a.palette->highlighted, 1u);  // "Zoom in", "Zoom out"
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(a.palette->highlighted, 1u);
    press(ImGuiKey_Enter);  // "Zoom out"
    EXPECT_FALSE(a.palette);
    EXPECT_FLOAT_EQ(a.config.scale, 0.9f);

    open_command_palette(a);
    frames(2);
    ui_.type_text("no such thing");
    frames(2);
    // With no row left Enter has nothing to run: the palette stays open and the scale keeps its
    // value.
    press(ImGuiKey_Enter);
    ASSERT_TRUE(a.palette);
    EXPECT_FLOAT_EQ(a.config.scale, 0.9f);
    press(ImGuiMod_Shift | ImGuiKey_Escape);
    EXPECT_FALSE(a.palette);

    // Escape closes the palette and is left to nothing else: the tab's selection stays.
    write_file(dir_ / "home/f.txt", "f");
    Tab& tab = active_tab(a.left_pane);
    // The file was written after the App had started, so the folder is listed again before
    // everything in it is selected.
    load_location(tab, false);
    test::finish_listing(tab);
    select_all(tab);
    open_command_palette(a);
    frames(2);
    press(ImGuiMod_Ctrl | ImGuiKey_Escape);
    EXPECT_FALSE(a.palette);
    EXPECT_EQ(tab.selection.size(), 1u);
}

TEST_F(Palette, ClickingARowRunsIt) {
    ScopedLanguage english(true);
    App& a = start(base_config());
    a.right_pane.tabs.push_back(new_tab(home_, false));
    test::finish_listings(a.right_pane);
    // The drive listing has to end before the drives are cleared, as a result arriving later could
    // fill them again and shift the rows counted below.
    ASSERT_TRUE(frames_until([&] { return !a.drive_listing.pending; }));
    a.drives.clear();
    open_command_palette(a);
    frames(3);
    ui_.type_text("home");
    frames(3);
    ASSERT_EQ(a.palette->query, "home");
    // The rows: the favorite, then three open tabs; the last is the right pane's second tab.
    const ItemQuery last_row = in_window("##palette_results", "palette_row/$$3/##row");
    ASSERT_TRUE(hover_item(last_row));
    EXPECT_EQ(a.palette->highlighted, 0u);  // hovering does not move the highlight
    ASSERT_TRUE(click_item(last_row));
    EXPECT_FALSE(a.palette);
    // Running the row changes both the active side and that pane's active tab, which was still the
    // first because adding a tab to the list does not activate it.
    EXPECT_EQ(a.active_side, Side::Right);
    EXPECT_EQ(a.right_pane.active, 1u);
}

TEST_F(Palette, ActionsOfTheirOwn) {
    ScopedLanguage english(true);
    fs::create_directories(home_ + "/docs");
    App& a = start(base_config());

    // These actions are carried out directly, without an open palette, and share one App, so each
    // step starts from the state the step before has left.
    carry_out_palette_action(a, PaletteAction{PaletteAction::GoTo{home_ + "/docs"}});
    EXPECT_EQ(active_tab(a.left_pane).path, home_ + "/docs");
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::TogglePin});
    EXPECT_TRUE(active_tab(a.left_pane).pinned);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::TogglePin});
    EXPECT_FALSE(active_tab(a.left_pane).pinned);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::NewTab});
    EXPECT_EQ(a.left_pane.tabs.size(), 2u);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::CloseTab});
    EXPECT_EQ(a.left_pane.tabs.size(), 1u);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::ShowHelp});
    EXPECT_TRUE(a.modal && a.modal->is<ModalDialog::Help>());
    // The help dialog is dropped so that the actions after it run without an open dialog.
    a.modal.reset();

    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::SaveLayout});
    ASSERT_TRUE(a.status_message);
    // Searching backwards from position 0 tests for a prefix, so the rest of the message may
    // differ.
    EXPECT_EQ(a.status_message->text.rfind("No active session", 0), 0u);
    EXPECT_FALSE(a.config.active_session);

    // "Actual size" at 1.0 neither re-applies nor saves.
    fs::remove(config_file());
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::ZoomReset});
    EXPECT_FALSE(fs::exists(config_file()));
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::ZoomIn});
    EXPECT_FLOAT_EQ(a.config.scale, 1.1f);
    EXPECT_TRUE(fs::exists(config_file()));

    // The sidebar's first state is read, not assumed, so the check holds whichever way it starts.
    const bool sidebar = a.sidebar_visible;
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::ToggleSidebar});
    EXPECT_NE(a.sidebar_visible, sidebar);
    carry_out_palette_action(a, PaletteAction{PaletteAction::Command::ToggleHidden});
    // Reads the saved file, not the App's state, so it shows that the toggle was written to disk.
    EXPECT_TRUE(parse_config_text(read_file(config_file()))->show_hidden);
}

}  // namespace
}  // namespace quennel::test
