// The file panels drawn in headless frames: clicks and selection, double clicks, the header's sort,
// the tab strip, the toolbar, the path bar, the quick filter, scrolling to the cursor, the context
// menu and Properties, the sidebar, the placeholder and the layout.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/pane_actions.h"
#include "core/path_text.h"
#include "core/text.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/pane_fixture.h"
#include "pane/selection.h"
#include "pane/sidebar.h"
#include "settings/config_file.h"
#include "support/listing_wait.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

class Panes : public AppFixture {
protected:
    // "data" holds the folders "docs" and "music" and files f00.txt .. f{n-1}.txt.
    fs::path make_folder(int files, const std::string& name = "data") {
        const fs::path root = dir_ / name;
        fs::create_directories(root / "docs");
        fs::create_directories(root / "music");
        write_file(root / "music/song.mp3", "m");
        for (int i = 0; i < files; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "f%02d.txt", i);
            write_file(root / file, std::string(static_cast<std::size_t>(i), 'x'));
        }
        return root;
    }

    App& start_on(const fs::path& left, ViewMode mode = ViewMode::List) {
        AppConfig config = base_config();
        config.left_path = left.string();
        config.view_mode = mode;
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);
        return start(config, std::nullopt, 2);
    }

    Tab& left() { return active_tab(app().left_pane); }
    Tab& right() { return active_tab(app().right_pane); }

    static std::string pane_window(Side side) { return side == Side::Left ? "pane_left" : "pane_right"; }
    static ItemQuery in_pane(Side side, std::string path) { return in_window(pane_window(side), std::move(path)); }
    // The row of the details view, or the cell of an icon view, of the entry at position.
    static ItemQuery row_query(std::size_t position, Side side, const char* kind) {
        return in_pane(side, "$$" + std::to_string(position) + "/" + kind);
    }
    std::optional<RecordedItem> row(std::size_t position, Side side = Side::Left) {
        for (const char* kind : {"##row", "##cell"}) {
            if (std::optional<RecordedItem> item = find_item(row_query(position, side, kind))) return item;
        }
        return std::nullopt;
    }
    // Clickable tab titles of a pane, by tab index.
    static ItemQuery tab_query(std::size_t index, Side side = Side::Left) {
        const std::string i = "$$" + std::to_string(index);
        return in_pane(side, i + "/tab/" + i);
    }
    static ItemQuery tab_button(std::size_t index, const char* button, Side side = Side::Left) {
        return in_pane(side, "$$" + std::to_string(index) + "/" + button);
    }
    static ItemQuery toolbar_button(Side side, const std::string& icon) { return in_pane(side, icon + "/##toolbar_button"); }
    static ItemQuery header_title(const char* title) { return in_pane(Side::Left, std::string("sort/") + title); }
    static ItemQuery path_field(Side side = Side::Left) { return in_pane(side, "##path_field"); }
    // The pane's own window.
    RecordedItem pane_window_item(Side side) {
        const std::optional<RecordedItem> window = ui_.find_window(pane_window(side));
        EXPECT_TRUE(window) << pane_window(side);
        return window.value_or(RecordedItem{});
    }

    std::size_t position_of(const Tab& tab, std::string_view name) {
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].name == name) return i;
        }
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    void click_row(std::size_t position, ImGuiKeyChord mods = 0, int button = 0, Side side = Side::Left) {
        const std::optional<RecordedItem> item = row(position, side);
        ASSERT_TRUE(item) << "row " << position << " not built";
        ui_.set_mods(mods);
        ui_.click(item->centre(), *frames_, button);
        ui_.set_mods(0);
        frames(1);
    }

    void double_click(ImVec2 pos) {
        ui_.mouse_move(pos.x, pos.y);
        frames(1);
        for (int i = 0; i < 2; ++i) {
            ui_.mouse_button(0, true);
            frames(1);
            ui_.mouse_button(0, false);
            frames(1);
        }
        frames(1);
    }

    void click_on(const ItemQuery& query) {
        ASSERT_TRUE(click_item(query));
        frames(1);
    }

    std::vector<std::size_t> selected(const Tab& tab) {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (is_selected(tab, i)) out.push_back(i);
        }
        return out;
    }

    // The entry positions of the rows or cells built in the last frame, in the order they were.
    std::vector<std::size_t> built_rows(Side side = Side::Left) {
        std::vector<std::size_t> out;
        const std::size_t count = active_tab(pane_of(app(), side)).entries.size();
        for (const char* kind : {"##row", "##cell"}) {
            for (const RecordedItem* item : matching_items(ui_.items(), in_pane(side, kind))) {
                for (std::size_t p = 0; p < count; ++p) {
                    if (item_answers(*item, row_query(p, side, kind))) {
                        out.push_back(p);
                        break;
                    }
                }
            }
        }
        return out;
    }
    std::size_t built_row_count(Side side = Side::Left) {
        return matching_items(ui_.items(), in_pane(side, "##row")).size() + matching_items(ui_.items(), in_pane(side, "##cell")).size();
    }

    ImGuiWindow* open_popup() {
        ImGuiContext& g = *ui_.context();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
};

TEST_F(Panes, ClicksSelectMoveTheCursorAndActivateThePane) {
    start_on(make_folder(12));
    app().active_side = Side::Right;
    const std::size_t f03 = position_of(left(), "f03.txt");
    click_row(f03);
    EXPECT_EQ(app().active_side, Side::Left);
    EXPECT_EQ(selected(left()), (std::vector<std::size_t>{f03}));
    EXPECT_EQ(left().cursor, f03);

    click_row(f03 + 4, ImGuiMod_Shift);
    EXPECT_EQ(selected(left()), (std::vector<std::size_t>{f03, f03 + 1, f03 + 2, f03 + 3, f03 + 4}));
    EXPECT_EQ(left().cursor, f03 + 4);
    click_row(f03 + 2, ImGuiMod_Ctrl);
    EXPECT_EQ(selected(left()).size(), 4u);
    EXPECT_EQ(left().cursor, f03 + 2);

    // A right click on a selected row keeps the selection and opens the menu.
    click_row(f03 + 1, 0, 1);
    EXPECT_EQ(selected(left()).size(), 4u);
    EXPECT_NE(open_popup(), nullptr);
    click(ImVec2(5.0f, 870.0f));  // elsewhere: the menu closes
    frames(1);
    EXPECT_EQ(open_popup(), nullptr);
    click_row(f03 + 7, 0, 1);  // an unselected row becomes the only selected one
    EXPECT_EQ(selected(left()), (std::vector<std::size_t>{f03 + 7}));
    EXPECT_EQ(left().cursor, f03 + 7);
    click(ImVec2(5.0f, 870.0f));
    frames(1);

    // A click on ".." of the other pane makes it active and only moves its cursor.
    navigate_to(right(), (dir_ / "data").string(), false);
    frames(1);
    right().cursor = 1;
    ASSERT_TRUE(right().entries.front().is_parent);
    click_row(0, 0, 0, Side::Right);
    EXPECT_EQ(app().active_side, Side::Right);
    EXPECT_EQ(right().cursor, 0u);
    EXPECT_TRUE(selected(right()).empty());
}

TEST_F(Panes, DoubleClickOpensAFolderAndTheParentRow) {
    const fs::path root = make_folder(3);
    start_on(root);
    const std::size_t music = position_of(left(), "music");
    ASSERT_TRUE(row(music));
    double_click(row(music)->centre());
    EXPECT_EQ(left().path, (root / "music").string());
    frames(1);
    ASSERT_TRUE(row(0));
    double_click(row(0)->centre());
    EXPECT_TRUE(paths_equal(left().path, root.string()));
}

TEST_F(Panes, HeaderClicksCycleTheSort) {
    const fs::path root = make_folder(5);
    start_on(root);
    struct Step {
        const char* click;
        SortColumn column;
        SortOrder order;
    };
    const Step steps[] = {
        {"Size", SortColumn::Size, SortOrder::Asc},          {"Size", SortColumn::Size, SortOrder::Desc},
        {"Size", SortColumn::Size, SortOrder::Asc},          {"Modified", SortColumn::Modified, SortOrder::Asc},
        {"Modified", SortColumn::Modified, SortOrder::Desc}, {"Name", SortColumn::Name, SortOrder::Asc},
        {"Name", SortColumn::Name, SortOrder::Desc},
    };
    for (const Step& s : steps) {
        click_on(header_title(s.click));
        EXPECT_EQ(left().sort_column, s.column);
        EXPECT_EQ(left().sort_order, s.order);
    }
    // Descending by Name: ".." first, folders before files, and a file made since is listed.
    write_file(root / "zz.txt", "z");
    click_on(header_title("Name"));
    click_on(header_title("Name"));
    EXPECT_EQ(left().sort_order, SortOrder::Desc);
    const std::vector<FileEntry>& e = left().entries;
    EXPECT_TRUE(e[0].is_parent);
    EXPECT_EQ(e[1].name, "music");
    EXPECT_EQ(e[2].name, "docs");
    EXPECT_EQ(e[3].name, "zz.txt");
    // A click in the empty part of the Name cell, right of its title, does nothing.
    const std::optional<RecordedItem> title = find_item(header_title("Name"));
    ASSERT_TRUE(title);
    click(ImVec2(title->max.x + 60.0f, title->centre().y));
    frames(1);
    EXPECT_EQ(left().sort_order, SortOrder::Desc);
}

TEST_F(Panes, TabStripActivatesPinsClosesAndOpensTabs) {
    const fs::path root = make_folder(2);
    start_on(root);
    app().active_side = Side::Right;
    click_on(in_pane(Side::Left, "##new_tab"));
    ASSERT_EQ(app().left_pane.tabs.size(), 2u);
    EXPECT_EQ(app().left_pane.active, 1u);
    EXPECT_EQ(app().active_side, Side::Left);
    EXPECT_EQ(left().path, root.string());
    EXPECT_EQ(left().sort_column, SortColumn::Name);

    // The active tab of the inactive pane: no change of side.
    app().active_side = Side::Right;
    click_on(tab_query(1));
    EXPECT_EQ(app().active_side, Side::Right);
    // Another tab: activated, and the pane becomes the active side.
    click_on(tab_query(0));
    EXPECT_EQ(app().left_pane.active, 0u);
    EXPECT_EQ(app().active_side, Side::Left);

    // Pin and close buttons act without changing the active side.
    app().active_side = Side::Right;
    ASSERT_TRUE(find_item(tab_button(0, "##pin")));
    EXPECT_FALSE(find_item(tab_button(1, "##pin")));  // inactive and unpinned: no pin button
    click_on(tab_button(0, "##pin"));
    EXPECT_TRUE(app().left_pane.tabs[0].pinned);
    EXPECT_FALSE(find_item(tab_button(0, "##close")));  // pinned: no close button
    EXPECT_EQ(app().active_side, Side::Right);
    click_on(tab_button(0, "##pin"));
    EXPECT_FALSE(app().left_pane.tabs[0].pinned);
    ASSERT_TRUE(find_item(tab_button(0, "##close")));
    click_on(tab_button(0, "##close"));
    EXPECT_EQ(app().left_pane.tabs.size(), 1u);
    EXPECT_EQ(app().active_side, Side::Right);
    EXPECT_FALSE(find_item(tab_button(0, "##close")));  // the last tab has none
}

TEST_F(Panes, ClosingATabInFrontOfTheActiveOneKeepsIt) {
    const fs::path root = make_folder(1);
    start_on(root);
    Pane& pane = app().left_pane;
    for (const char* sub : {"docs", "music"}) {
        duplicate_active_tab(pane, false);
        test::finish_listings(pane);
        navigate_to(active_tab(pane), (root / sub).string(), false);
        test::finish_listing(active_tab(pane));
    }
    pane.active = 2;  // music
    close_tab(app(), Side::Left, 0);
    EXPECT_EQ(active_tab(pane).path, (root / "music").string());
    pane.tabs[0].pinned = true;
    close_tab(app(), Side::Left, 0);
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_TRUE(app().status_message);
}

TEST_F(Panes, ToolbarButtonsActOnTheirOwnPane) {
    const fs::path root = make_folder(2);
    start_on(root);
    navigate_to(right(), (root / "docs").string(), false);
    frames(1);
    app().active_side = Side::Left;
    click_on(toolbar_button(Side::Right, "arrow-left"));
    EXPECT_EQ(app().active_side, Side::Right);
    EXPECT_EQ(right().path, home_);
    // Back is disabled without history: a click does nothing.
    ASSERT_TRUE(find_item(toolbar_button(Side::Left, "arrow-left")));
    click_on(toolbar_button(Side::Left, "arrow-left"));
    EXPECT_EQ(app().active_side, Side::Right);
    click_on(toolbar_button(Side::Left, "arrow-up"));
    EXPECT_EQ(app().active_side, Side::Left);
    EXPECT_EQ(left().path, dir_.str());
    click_on(toolbar_button(Side::Left, "arrow-left"));
    EXPECT_EQ(left().path, root.string());
    click_on(toolbar_button(Side::Left, "arrow-right"));
    EXPECT_EQ(left().path, dir_.str());
}

TEST_F(Panes, PathBarEnterOpensEscapeKeepsTheTextAndTheFieldHoldsTheKeyboard) {
    const fs::path root = make_folder(2);
    start_on(root);
    app().active_side = Side::Right;
    EXPECT_FALSE(text_field_has_focus());
    click_on(path_field());
    EXPECT_EQ(app().active_side, Side::Left);
    EXPECT_TRUE(text_field_has_focus());
    ui_.press(ImGuiMod_Ctrl | ImGuiKey_A, *frames_);
    ui_.type_text("  " + (root / "docs").string() + " ");
    frames(1);
    EXPECT_TRUE(text_field_has_focus());  // typed keys belong to the field
    ui_.press(ImGuiKey_Enter, *frames_);
    EXPECT_EQ(left().path, (root / "docs").string());
    EXPECT_FALSE(text_field_has_focus());

    // A file: "Path not found", and the field shows the folder again.
    click_on(path_field());
    ui_.press(ImGuiMod_Ctrl | ImGuiKey_A, *frames_);
    ui_.type_text((root / "f01.txt").string());
    ui_.press(ImGuiKey_Enter, *frames_);
    ASSERT_TRUE(app().modal);
    ASSERT_TRUE(app().modal->is<ModalDialog::Message>());
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).title, "Path not found");
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).text, "\"" + (root / "f01.txt").string() + "\" is not an accessible folder.");
    EXPECT_EQ(left().path_text, (root / "docs").string());
    app().modal.reset();
    frames(1);

    // Escape leaves the field, opens nothing and keeps the typing; Enter later opens it.
    click_on(path_field());
    ui_.press(ImGuiMod_Ctrl | ImGuiKey_A, *frames_);
    ui_.type_text(root.string());
    frames(1);
    ui_.press(ImGuiKey_Escape, *frames_);
    EXPECT_FALSE(text_field_has_focus());
    EXPECT_EQ(left().path, (root / "docs").string());
    EXPECT_EQ(left().path_text, root.string());
    click_on(path_field());
    ui_.press(ImGuiKey_Enter, *frames_);
    EXPECT_EQ(left().path, root.string());

    // Ctrl+L's request focuses this side's field once.
    app().focus_path_bar = Side::Right;
    frames(2);
    EXPECT_FALSE(app().focus_path_bar);
    EXPECT_TRUE(text_field_has_focus());
    ui_.type_text("Q");  // the whole text was selected: typing replaces it
    frames(1);
    EXPECT_EQ(right().path_text, "Q");
    EXPECT_EQ(left().path_text, root.string());
}

TEST_F(Panes, QuickFilterShowsMatchesAndActionsOnlyTouchThem) {
    const fs::path root = make_folder(30);
    start_on(root);
    type_into_quick_filter(app(), Side::Left, "1");  // f01, f10..f19, f21
    frames(1);
    const ShownEntries& shown = shown_entries(left());
    EXPECT_EQ(shown.shown_count, 12u);
    EXPECT_EQ(shown.total_count, 32u);
    EXPECT_EQ(built_rows(), shown.positions);
    EXPECT_EQ(left().entries[left().cursor].name, "f01.txt");

    select_all(app(), Side::Left);
    EXPECT_EQ(selected(left()).size(), 12u);
    clear_selection(left());
    // Shift-click from f01 to f21 leaves the hidden f02..f09 and f20 alone.
    click_row(position_of(left(), "f01.txt"));
    click_row(position_of(left(), "f21.txt"), ImGuiMod_Shift);
    EXPECT_EQ(selected(left()).size(), 12u);
    EXPECT_FALSE(is_selected(left(), position_of(left(), "f05.txt")));

    // Keyboard moves go over the rows shown.
    set_cursor(app(), Side::Left, position_of(left(), "f01.txt"));
    move_cursor(app(), Side::Left, 1);
    EXPECT_EQ(left().entries[left().cursor].name, "f10.txt");
    // Nothing acts on a cursor hidden by the filter.
    clear_selection_and_filter(app(), Side::Left);
    type_into_quick_filter(app(), Side::Left, "zzz");
    left().cursor = position_of(left(), "docs");
    open_under_cursor(app(), Side::Left);
    enter_under_cursor(app(), Side::Left);
    EXPECT_EQ(left().path, root.string());
    toggle_selection_at_cursor(app(), Side::Left);
    EXPECT_TRUE(selected(left()).empty());
    clear_selection_and_filter(app(), Side::Left);
    frames(1);
    left().cursor = position_of(left(), "docs");
    enter_under_cursor(app(), Side::Left);
    EXPECT_EQ(left().path, (root / "docs").string());
    quick_filter_backspace(app(), Side::Left);  // no filter: the parent folder
    EXPECT_TRUE(paths_equal(left().path, root.string()));
}

TEST_F(Panes, ScrollToCursorUsesTheFilteredRowAndOnlyTheDetailsView) {
    const fs::path root = dir_ / "many";
    fs::create_directories(root);
    for (int i = 0; i < 600; ++i) write_file(root / ("n" + std::to_string(1000 + i) + (i % 5 == 0 ? "-keep" : "") + ".txt"), "");
    start_on(root, ViewMode::List);
    set_cursor(app(), Side::Left, 590);
    frames(2);
    EXPECT_FALSE(left().scroll_to_cursor);
    EXPECT_TRUE(row(590)) << "the cursor's row was not scrolled into view";
    EXPECT_LT(built_row_count(), 120u) << "rows out of view were built";
    // Under a filter the cursor's row number is far smaller than its position.
    set_cursor(app(), Side::Left, 0);
    frames(2);
    type_into_quick_filter(app(), Side::Left, "keep");
    set_cursor(app(), Side::Left, 596);
    const std::size_t target = left().cursor;
    EXPECT_TRUE(left().entries[target].name.find("keep") != std::string::npos);
    frames(2);
    EXPECT_TRUE(row(target));

    // The icon views neither scroll to the cursor nor clear the request; the details view does it
    // once it is shown again.
    for (ViewMode mode : {ViewMode::Icons, ViewMode::LargeIcons}) {
        SCOPED_TRACE(static_cast<int>(mode));
        start_on(root, mode);
        set_cursor(app(), Side::Left, 590);
        frames(2);
        EXPECT_TRUE(left().scroll_to_cursor);
        EXPECT_FALSE(row(590));
        EXPECT_LT(built_row_count(), 120u) << "cells out of view were built";
        app().config.view_mode = ViewMode::List;
        frames(2);
        EXPECT_FALSE(left().scroll_to_cursor);
        EXPECT_TRUE(row(590));
    }
}

TEST_F(Panes, ContextMenuPropertiesAndFavorite) {
    const fs::path root = make_folder(3);
    write_file(root / "big.bin", std::string(1536, 'b'));
    start_on(root);
    frames(1);
    const std::size_t big = position_of(left(), "big.bin");
    click_row(position_of(left(), "f01.txt"));
    click_row(big, 0, 1);
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Size.x, 200.0f);
    // Properties is the menu's last item.
    click_on(in_window(menu->Name, "menu_item/Properties"));
    ASSERT_TRUE(app().modal);
    ASSERT_TRUE(app().modal->is<ModalDialog::Properties>());
    const auto& properties = std::get<ModalDialog::Properties>(app().modal->value);
    EXPECT_EQ(properties.paths, (std::vector<std::string>{(root / "big.bin").string()}));
    EXPECT_EQ(properties.file_count, 1u);
    EXPECT_EQ(properties.folder_count, 0u);
    EXPECT_EQ(properties.size, 1536u);
    ImGuiWindow* window = dialog_window("Properties");
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->Size.x, 360.0f);
    click_on(in_dialog("Properties", "Close"));
    EXPECT_FALSE(app().modal);

    // The favorite toggle acts on the right-clicked folder and saves the settings at once.
    RowEvents events;
    events.context_command = ContextChoice{position_of(left(), "docs"), ContextCommand::ToggleFavorite};
    run_entry_context_command(app(), Side::Right, false, false, RowEvents{});
    run_entry_context_command(app(), Side::Left, false, false, events);
    EXPECT_EQ(app().config.favorites.back(), (root / "docs").string());
    EXPECT_NE(read_file(config_file()).find((root / "docs").string()), std::string::npos);
    run_entry_context_command(app(), Side::Left, false, false, events);
    EXPECT_FALSE(is_favorite(app().config.favorites, (root / "docs").string()));

    // Properties of a folder; a command for a row that is gone is dropped.
    events.context_command = ContextChoice{position_of(left(), "music"), ContextCommand::Properties};
    run_entry_context_command(app(), Side::Left, false, false, events);
    EXPECT_EQ(std::get<ModalDialog::Properties>(app().modal->value).folder_count, 1u);
    app().modal.reset();
    events.context_command = ContextChoice{999, ContextCommand::Properties};
    run_entry_context_command(app(), Side::Left, false, false, events);
    EXPECT_FALSE(app().modal);
}

TEST_F(Panes, HoverPreviewOfAFileRowOnly) {
    const fs::path root = make_folder(2);
    start_on(root);
    const std::optional<RecordedItem> docs = row(position_of(left(), "docs"));
    ASSERT_TRUE(docs);
    ui_.mouse_move(docs->centre().x, docs->centre().y);
    frames(40);
    EXPECT_FALSE(app().hover_preview.current);
    const std::optional<RecordedItem> file = row(position_of(left(), "f01.txt"));
    ASSERT_TRUE(file);
    ui_.mouse_move(file->centre().x, file->centre().y);
    frames(40);
    ASSERT_TRUE(app().hover_preview.current);
    EXPECT_EQ(app().hover_preview.current->path, (root / "f01.txt").string());
    // Its first bytes are read in the background; the tooltip shows them once they are in.
    for (int i = 0; i < 500 && !app().hover_preview.current->content; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frames(1);
    }
    ASSERT_TRUE(app().hover_preview.current->content);
    EXPECT_EQ(*app().hover_preview.current->content, (PreviewContent{PreviewKind::Text, "x"}));
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
    EXPECT_GE(tooltip->Size.x, 340.0f);
}

TEST_F(Panes, PlaceholderForEmptyAndUnreadableFolders) {
    const fs::path root = make_folder(0);
    start_on(root / "docs");
    EXPECT_TRUE(built_rows().empty());
    // An empty folder offers "New folder", which opens the dialog for this pane.
    click_on(in_pane(Side::Left, "New folder"));
    ASSERT_TRUE(app().modal && app().modal->is<ModalDialog::NewFolder>());
    EXPECT_EQ(std::get<ModalDialog::NewFolder>(app().modal->value).side, Side::Left);
    app().modal.reset();
    frames(1);
    navigate_to(left(), (root / "missing").string(), false);
    frames(1);
    ASSERT_TRUE(left().error_text);
    EXPECT_TRUE(built_rows().empty());
    click_on(in_pane(Side::Left, "Back to parent folder"));
    EXPECT_TRUE(paths_equal(left().path, root.string()));
    // An empty folder with an active filter shows the listing, not the placeholder.
    navigate_to(left(), (root / "docs").string(), false);
    type_into_quick_filter(app(), Side::Left, "q");
    frames(1);
    EXPECT_EQ(built_rows(), (std::vector<std::size_t>{0}));
}

TEST_F(Panes, SidebarNavigatesAndRemovesFavorites) {
    const fs::path root = make_folder(1);
    AppConfig config = base_config();
    config.left_path = root.string();
    config.lang = UiLanguage::En;
    config.favorites = {(root / "docs").string(), (root / "music").string()};
    set_ui_language_flag(1);
    start(config, std::nullopt, 2);
    app().active_side = Side::Right;
    ASSERT_NE(ImGui::FindWindowByName("sidebar"), nullptr);
    // The favorites are the first two rows under the caption.
    click_on(in_window("sidebar", "$$0/##favorite"));
    EXPECT_TRUE(paths_equal(right().path, (root / "docs").string()));
    // Its context menu removes the second favorite and saves at once.
    ASSERT_TRUE(click_item(in_window("sidebar", "$$1/##favorite"), 1));
    frames(1);
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    click_on(in_window(menu->Name, "Remove from favorites"));
    EXPECT_EQ(app().config.favorites, (std::vector<PathString>{(root / "docs").string()}));
    EXPECT_EQ(load_config().favorites, app().config.favorites);
}

TEST_F(Panes, RemoteAndArchiveTabsDrawAndRefuseWhatTheyCannotOpen) {
    const fs::path root = make_folder(1);
    start_on(root);
    auto fake = std::make_unique<FakeRemote>();
    fake->folders["/home/ann"] = {RemoteEntry{"sub", 0, std::nullopt, true}, RemoteEntry{"file.txt", 10, std::nullopt, false}};
    app().left_pane.tabs.push_back(new_remote_tab(remote_location(std::move(fake)), false));
    app().left_pane.active = 1;
    frames(1);
    ASSERT_EQ(left().entries.size(), 2u);  // the root of the connection has no ".."
    EXPECT_EQ(built_rows(), (std::vector<std::size_t>{0, 1}));
    // A file is fetched by a connection of its own before it is opened: this one's fetch fails.
    app().remote_tab_jobs.connect = [](const ConnectionParams&, const CancelToken&) -> Result<std::unique_ptr<RemoteFileSystem>> {
        return std::unique_ptr<RemoteFileSystem>(std::make_unique<FakeRemote>());
    };
    ASSERT_TRUE(row(1));
    double_click(row(1)->centre());
    ASSERT_TRUE(frames_until([&] { return app().modal.has_value(); }));
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).title, "Cannot download");
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).text, "not in this fake");
    app().modal.reset();

    Tab archive_tab = new_tab(root.string(), false);
    test::finish_listing(archive_tab);
    ArchiveIndex index{*LocalPath::from_text((root / "pack.zip").string()),
                       next_archive_virtual_root(),
                       {ArchiveEntry{"inner/", 0, std::nullopt, true}, ArchiveEntry{"readme.txt", 5, std::nullopt, false}}};
    enter_archive(archive_tab, std::move(index), false);
    test::finish_listing(archive_tab);
    app().left_pane.tabs.push_back(std::move(archive_tab));
    app().left_pane.active = 2;
    frames(1);
    EXPECT_EQ(left().path_text, "pack.zip:/");
    EXPECT_EQ(built_rows().size(), left().entries.size());
    // Enter on the text shown answers "Path not found"; ".." of the top level leaves nothing.
    click_on(path_field());
    ui_.press(ImGuiKey_Enter, *frames_);
    ASSERT_TRUE(app().modal);
    EXPECT_EQ(std::get<ModalDialog::Message>(app().modal->value).title, "Path not found");
}

TEST_F(Panes, ASlowFolderShowsTheLoadingStateWhileTheWindowDraws) {
    const fs::path root = make_folder(1);
    start_on(root);
    frames_->settle = false;
    auto gated = std::make_unique<GatedRemote>();
    gated->folders["/home/ann"] = {RemoteEntry{"sub", 0, std::nullopt, true}};
    GateOpener opener{gated->gate};
    app().left_pane.tabs.push_back(new_remote_tab(remote_location(std::move(gated)), false));
    app().left_pane.active = 1;
    frames(1);
    ASSERT_TRUE(opener.gate->wait_entered(1));
    // No flash for a quick folder, then the loading state; frames go on being drawn meanwhile.
    EXPECT_FALSE(find_item(in_pane(Side::Left, "##loading")));
    left().listing.waiting_since -= loading_state_delay;
    const int drawn = ui_.frame_count;
    frames(3);
    EXPECT_EQ(ui_.frame_count, drawn + 3);
    EXPECT_TRUE(find_item(in_pane(Side::Left, "##loading")));
    EXPECT_TRUE(built_rows().empty());
    EXPECT_FALSE(ui_.repaint_after_requests.empty());  // the spinner turns without input

    opener.gate->open_now();
    frames_->settle = true;
    frames(1);
    EXPECT_FALSE(find_item(in_pane(Side::Left, "##loading")));
    EXPECT_EQ(built_rows(), (std::vector<std::size_t>{0}));
}

TEST_F(Panes, LeftPaneWidthRangeFollowsTheWindow) {
    start_on(make_folder(1));
    const RecordedItem before = pane_window_item(Side::Left);
    ImGuiWindow* central = ImGui::FindWindowByName("##central_panel");
    ASSERT_NE(central, nullptr);
    const float total = central->ContentRegionRect.GetWidth();
    // Half of the area, less the side panel's own margins.
    EXPECT_NEAR(before.max.x - before.min.x, total * 0.5f - 16.0f, 2.0f);
    // Dragging the edge far left stops at 220.
    const std::optional<RecordedItem> grip = find_item(in_window("##central_panel", "##left_pane_resize"));
    ASSERT_TRUE(grip);
    const float edge = grip->centre().x;
    ui_.mouse_move(edge, 400.0f);
    frames(1);
    ui_.mouse_button(0, true);
    frames(1);
    ui_.mouse_move(edge - 1000.0f, 400.0f);
    frames(2);
    ui_.mouse_button(0, false);
    frames(2);
    const RecordedItem after = pane_window_item(Side::Left);
    EXPECT_NEAR(after.max.x - after.min.x, 220.0f - 16.0f, 2.0f);
    EXPECT_GE(pane_window_item(Side::Right).max.x - pane_window_item(Side::Right).min.x, 220.0f);
}

}  // namespace
}  // namespace quennel::test
