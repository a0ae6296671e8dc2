// The Batch rename dialog, the Compare / Sync window, the Search window, the keyboard-shortcuts
// help and a crowded tab strip at the smallest main window and the usual one, at 100 % and 200 %,
// in both languages, in headless frames: each control they list is whole inside what its window
// shows (in the smallest window after scrolling to it), and each column of the comparison fits its
// header and its statuses.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/app_texts.h"
#include "app/compare_actions.h"
#include "app/disk_usage_actions.h"
#include "app/sessions.h"
#include "core/text.h"
#include "pane/pane_texts.h"
#include "pane/properties_window.h"
#include "remote/remote_texts.h"
#include "tools/compare_state.h"
#include "tools/disk_usage_texts.h"
#include "tools/disk_usage_window.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"
#include "ui/ui_texts.h"
#include "view/quick_view_content.h"
#include "view/view_texts.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

struct Layout {
    float width, height, scale;
    bool english;
};

std::string layout_name(const ::testing::TestParamInfo<Layout>& info) {
    const Layout& l = info.param;
    return std::to_string(static_cast<int>(l.width)) + "x" + std::to_string(static_cast<int>(l.height)) + "_at_" +
           std::to_string(static_cast<int>(l.scale * 100.0f)) + (l.english ? "_en" : "_fr");
}

bool inside_its_clip(const RecordedItem& item, float slack = 0.5f) {
    return item.min.x >= item.clip_min.x - slack && item.min.y >= item.clip_min.y - slack && item.max.x <= item.clip_max.x + slack &&
           item.max.y <= item.clip_max.y + slack;
}

class ToolWindowLayout : public AppFixture, public ::testing::WithParamInterface<Layout> {
protected:
    App& start_here(const fs::path& left, const fs::path& right) {
        const Layout& l = GetParam();
        ui_.resize(l.width, l.height);
        AppConfig config = base_config();
        config.scale = l.scale;
        config.lang = l.english ? UiLanguage::En : UiLanguage::Fr;
        config.left_path = left.string();
        config.right_path = right.string();
        set_ui_language_flag(l.english ? 1 : 0);
        return start(config, std::nullopt, 3);
    }
    // At 200 % in the smallest main window (380 points of width) a window's content may be larger
    // than the window, which then scrolls, also sideways; elsewhere only lists scroll, downwards.
    bool may_scroll() const { return GetParam().width / GetParam().scale < 500.0f; }

    // The item is whole inside its window's visible part, once the lists around it (child windows,
    // tables) scrolled downwards to it; where may_scroll(), once any window scrolled to it (sideways
    // only where a scroll bar shows).
    void expect_whole(const ItemQuery& query, float slack = 0.5f) {
        std::optional<RecordedItem> item = find_item(query);
        ASSERT_TRUE(item) << describe(query);
        ImGuiWindow* own = ImGui::FindWindowByName(item->window.c_str());
        ASSERT_NE(own, nullptr) << item->window;
        if (!inside_its_clip(*item, slack) && (may_scroll() || (own->Flags & ImGuiWindowFlags_ChildWindow))) {
            ImGui::ScrollToRectEx(own, ImRect(item->min, item->max), ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
            frames(2);
            item = find_item(query);
            ASSERT_TRUE(item) << describe(query);
            for (const ImGuiWindow* w = ImGui::FindWindowByName(item->window.c_str()); w != nullptr; w = w->ParentWindow) {
                // Only a window that shows a horizontal scroll bar may be scrolled sideways.
                EXPECT_TRUE(w->Scroll.x == 0.0f || (w->ScrollbarX && may_scroll())) << describe(query) << " in " << w->Name;
                if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) {
                    EXPECT_TRUE(w->Scroll.y == 0.0f || may_scroll()) << describe(query) << " in " << w->Name;
                }
            }
        }
        EXPECT_TRUE(inside_its_clip(*item, slack))
            << describe(query) << " \"" << item->label << "\": " << item->min.x << "," << item->min.y << " - " << item->max.x << ","
            << item->max.y << " in " << item->clip_min.x << "," << item->clip_min.y << " - " << item->clip_max.x << "," << item->clip_max.y;
    }

    // The item is whole in what its window shows, without any scrolling.
    void expect_in_view(const ItemQuery& query) {
        const std::optional<RecordedItem> item = find_item(query);
        ASSERT_TRUE(item) << describe(query);
        EXPECT_TRUE(inside_its_clip(*item)) << describe(query) << ": " << item->min.x << "," << item->min.y << " - " << item->max.x << ","
                                            << item->max.y << " in " << item->clip_min.x << "," << item->clip_min.y << " - " << item->clip_max.x
                                            << "," << item->clip_max.y;
        EXPECT_LE(item->max.y, GetParam().height + 0.5f) << describe(query) << " below the main window";
    }

    // The window lies inside the main window, and every item it or its children drew is whole in
    // what shows it: without scrolling, but for the rows of lists (child windows and tables) that
    // scroll downwards to them and, where may_scroll(), a window with a scroll bar scrolled to it.
    void expect_window_whole(const std::string& name) {
        const std::optional<RecordedItem> window = ui_.find_window(name);
        ASSERT_TRUE(window) << name;
        const Layout& l = GetParam();
        EXPECT_GE(window->min.x, -0.5f) << name;
        EXPECT_GE(window->min.y, -0.5f) << name;
        EXPECT_LE(window->max.x, l.width + 0.5f) << name;
        EXPECT_LE(window->max.y, l.height + 0.5f) << name;
        // The borders of tables' columns, which reach under their last row, and the scroll bars.
        std::set<ImGuiID> column_borders;
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (ImGuiWindow* w : g.Windows) {
            column_borders.insert(ImGui::GetWindowScrollbarID(w, ImGuiAxis_X));
            column_borders.insert(ImGui::GetWindowScrollbarID(w, ImGuiAxis_Y));
        }
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            if (ImGuiTable* table = g.Tables.TryGetMapData(i)) {
                for (int c = 0; c < table->ColumnsCount; ++c) column_borders.insert(ImGui::TableGetColumnResizeID(table, c, 0));
            }
        }
        std::vector<ImGuiID> ids;
        for (const RecordedItem& item : ui_.items()) {
            const bool inside = item.window == window->window || item.window.starts_with(window->window + "/");
            const bool own_entry = item.label == item.window && item.id_stack_size == 0;
            // The toolkit's own parts of a window: scroll bars, resize grips.
            const bool toolkit_part = item.label.size() > 1 && item.label[0] == '#' && item.label[1] != '#';
            if (inside && !own_entry && !toolkit_part && !column_borders.contains(item.id)) ids.push_back(item.id);
        }
        EXPECT_FALSE(ids.empty()) << name;
        for (const ImGuiID id : ids) {
            // A table's header cells reach a pixel past the clip of their column.
            if (const std::optional<RecordedItem> item = find_item(ItemQuery(id)); item && !inside_its_clip(*item, 1.5f)) {
                SCOPED_TRACE("\"" + item->label + "\" in " + item->window + " at " + std::to_string(item->min.x) + "," +
                             std::to_string(item->min.y) + " - " + std::to_string(item->max.x) + "," + std::to_string(item->max.y));
                expect_whole(ItemQuery(id), 1.5f);
            }
        }
    }

    fs::path work_ = dir_.path() / "work";
    fs::path other_ = dir_.path() / "other";
};

TEST_P(ToolWindowLayout, BatchRenameShowsEveryControlWhole) {
    // Enough items for the longest preview.
    for (char c = 'a'; c <= 'p'; ++c) write_file(work_ / (std::string(1, c) + ".txt"), "x");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    for (char c = 'a'; c <= 'p'; ++c) active_tab(a.left_pane).selection.insert((work_ / (std::string(1, c) + ".txt")).string());
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::BatchRename>());
    std::get<ModalDialog::BatchRename>(a.modal->value).state.numbering = true;
    frames(2);
    const std::string title(tr(tools_texts::batch_rename_title));
    for (const std::string& id :
         {std::string("##find"), std::string("##replace"), std::string(tr(tools_texts::regular_expression)),
          std::string(tr(tools_texts::case_sensitive)), std::string("##prefix"), std::string("##suffix"),
          std::string(tr(tools_texts::batch_rename_numbering)), std::string("##start"), std::string("##step"), std::string("##digits"),
          std::string(tr(tools_texts::batch_rename_position)), std::string(tr(tools_texts::batch_rename_case_title)),
          std::string(tr(tools_texts::batch_rename_apply)), std::string(tr(ui_texts::cancel)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_whole(in_dialog(title, id));
    }
    // Its buttons never need scrolling; nothing of it lies outside it.
    for (const std::string& id :
         {std::string(tr(tools_texts::batch_rename_apply)), std::string(tr(ui_texts::cancel)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_dialog(title, id));
    }
    expect_window_whole(title + "##modal_dialog");
}

TEST_P(ToolWindowLayout, CompareShowsEveryControlAndColumnWhole) {
    write_file(work_ / "same.txt", "content 1");
    write_file(dir_.path() / "other" / "same.txt", "content 2");
    write_file(work_ / "left only.txt", "x");
    // Both files of a pair dated alike, so that only their content differs.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    for (const fs::path& p : {work_ / "same.txt", other_ / "same.txt"}) ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    App& a = start_here(work_, other_);
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    ASSERT_TRUE(a.compare);
    const auto idle = [&] { return frames_until([&] { return a.compare && !a.compare->scanning && !a.compare->hashing; }); };
    ASSERT_TRUE(idle());
    a.compare->criterion = CompareCriterion::Sha256;
    mark_compare_view_changed(*a.compare);
    start_compare_fingerprints(*a.compare, a.tasks, a.repaint);
    ASSERT_TRUE(idle());
    frames(2);
    ASSERT_EQ(a.compare->shown.size(), 2u);

    // The columns: each header, and the statuses and choices of the rows, within the column's width.
    const auto compare_table = [] {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiTable* table = nullptr;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t != nullptr && t->ColumnsCount == 6 && t->OuterWindow != nullptr &&
                std::string_view(t->OuterWindow->Name).starts_with(tools_texts::compare_window_identity) &&
                (table == nullptr || t->LastFrameActive > table->LastFrameActive)) {
                table = t;
            }
        }
        return table;
    };
    const ImGuiTable* table = compare_table();
    for (int c = 0; c < table->ColumnsCount; ++c) {
        SCOPED_TRACE(ImGui::TableGetColumnName(table, c));
        const ImGuiTableColumn& column = table->Columns[c];
        EXPECT_LE(column.ContentMaxXHeadersIdeal, column.WorkMaxX + 0.5f);
        if (c == 1 || c == 5) {
            EXPECT_LE(column.ContentMaxXUnfrozen, column.WorkMaxX + 0.5f);
        }
    }
    EXPECT_EQ(compare_status_text(a.compare->rows[a.compare->shown[1]], CompareCriterion::Sha256),
              tr(tools_texts::compare_same_size_other_content));

    const std::string window(tools_texts::compare_window_identity);
    for (const std::string& id :
         {std::string(tr(tools_texts::compare_again)), std::string(tr(tools_texts::compare_show_identical)),
          std::string(tr(tools_texts::compare_size_and_date)), std::string(tr(tools_texts::compare_sha256)),
          std::string(tr(tools_texts::compare_apply)), std::string(tr(tools_texts::compare_write_sha256)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_whole(in_window(window, id));
    }
    for (const std::string& id :
         {std::string(tr(tools_texts::compare_apply)), std::string(tr(tools_texts::compare_write_sha256)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_window(window, id));
    }
    // The rows' status and choices, the table scrolled sideways to their column first where it may.
    const auto scroll_to_column = [&](int c) {
        ImGuiTable* t = compare_table();
        ASSERT_NE(t, nullptr);
        const float top = t->InnerWindow->InnerRect.Min.y;
        ImGui::ScrollToRectEx(t->InnerWindow, ImRect(t->Columns[c].MinX, top, t->Columns[c].MaxX, top + 1.0f),
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
        frames(2);
    };
    for (const auto& [column, label] : {std::pair{1, std::string("##status")}, std::pair{5, std::string(tr(tools_texts::compare_nothing))},
                                        std::pair{5, std::string(tr(tools_texts::compare_to_right))}}) {
        if (may_scroll()) scroll_to_column(column);
        for (std::size_t k = 0; k < a.compare->shown.size(); ++k) {
            const std::string id = "##compare_table/$$" + std::to_string(a.compare->shown[k]) + "/" + label;
            SCOPED_TRACE(id);
            expect_whole(ItemQuery(id));
        }
    }
    expect_window_whole(window);
}

TEST_P(ToolWindowLayout, SearchShowsEveryControlWhole) {
    write_file(work_ / "notes.txt", "a needle here\n");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ASSERT_TRUE(a.search);
    a.search->content_text = "needle";
    frames();
    const std::string window(tools_texts::search_window_identity);
    ASSERT_TRUE(click_item(in_window(window, std::string(tr(tools_texts::search_title)))));
    ASSERT_TRUE(frames_until([&] { return a.search && !a.search->job; }));
    frames(2);
    ASSERT_EQ(a.search->results.size(), 1u);
    expect_in_view(in_window(window, "##dialog_close"));
    for (const std::string& id :
         {std::string("##search_folder"), std::string("##search_mask"), std::string("##search_content"),
          std::string(tr(tools_texts::regular_expression)), std::string(tr(tools_texts::case_sensitive)),
          std::string(tr(tools_texts::search_title)), std::string("##dialog_close"), std::string("##search_results/$$0/hit")}) {
        SCOPED_TRACE(id);
        expect_whole(in_window(window, id));
    }
    // What the search passed over, beside the counts or under them.
    a.search->skipped.pseudo_folders = 2;
    a.search->skipped.unreadable = 1;
    a.search->skipped.limited_lines = 3;
    frames(2);
    for (const std::string& id : {std::string("##skipped_pseudo"), std::string("##skipped_unreadable"), std::string("##skipped_lines")}) {
        SCOPED_TRACE(id);
        const std::optional<RecordedItem> note = find_item(in_window(window, id));
        ASSERT_TRUE(note);
        const std::optional<RecordedItem> own = ui_.find_window(window);
        ASSERT_TRUE(own);
        EXPECT_LE(note->max.x, own->max.x + 0.5f) << "the note runs past the window's right edge";
    }
    expect_window_whole(window);
}

// A row the hashing could not read shows its whole error in the status column.
TEST_P(ToolWindowLayout, CompareShowsAnUnreadableRowsErrorWhole) {
    write_file(work_ / "gone.txt", "left");
    write_file(other_ / "gone.txt", "right");
    App& a = start_here(work_, other_);
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S);
    ASSERT_TRUE(a.compare);
    const auto idle = [&] { return frames_until([&] { return a.compare && !a.compare->scanning && !a.compare->hashing; }); };
    ASSERT_TRUE(idle());
    // Gone between the scan and its fingerprint: "unreadable: No such file or directory".
    fs::remove(other_ / "gone.txt");
    a.compare->criterion = CompareCriterion::Sha256;
    mark_compare_view_changed(*a.compare);
    start_compare_fingerprints(*a.compare, a.tasks, a.repaint);
    ASSERT_TRUE(idle());
    frames(2);
    ASSERT_EQ(a.compare->shown.size(), 1u);
    const CompareRow& row = a.compare->rows[a.compare->shown[0]];
    ASSERT_EQ(compare_row_look(row, CompareCriterion::Sha256), CompareRowLook::Unreadable);
    if (may_scroll()) {
        // What is above the table scrolls away first, so that its rows are drawn.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiTable* table = nullptr;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* t = g.Tables.TryGetMapData(i);
            if (t != nullptr && t->ColumnsCount == 6 && t->OuterWindow != nullptr &&
                std::string_view(t->OuterWindow->Name).starts_with(tools_texts::compare_window_identity) &&
                (table == nullptr || t->LastFrameActive > table->LastFrameActive)) {
                table = t;
            }
        }
        ASSERT_NE(table, nullptr);
        ImGui::ScrollToRectEx(table->OuterWindow, table->OuterRect, ImGuiScrollFlags_KeepVisibleEdgeY);
        frames(2);
    }
    const std::string id = "##compare_table/$$" + std::to_string(a.compare->shown[0]) + "/##status";
    std::optional<RecordedItem> status = find_item(id);
    ASSERT_TRUE(status);
    // The status column holds the whole text: the item is the text's extent, the column's clip
    // its room (the table scrolled sideways to it first where it may).
    if (may_scroll() && !inside_its_clip(*status)) {
        ImGuiWindow* window = ImGui::FindWindowByName(status->window.c_str());
        ASSERT_NE(window, nullptr);
        ImGui::ScrollToRectEx(window, ImRect(status->min, status->max), ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
        frames(2);
        status = find_item(id);
        ASSERT_TRUE(status);
    }
    EXPECT_TRUE(inside_its_clip(*status)) << status->min.x << " - " << status->max.x << " in " << status->clip_min.x << " - "
                                          << status->clip_max.x;
}

// The keyboard-shortcuts help: its buttons in the window at every size; its rows scroll when the
// window is too short for them.
TEST_P(ToolWindowLayout, HelpKeepsItsButtonsInTheWindowAndScrollsItsRows) {
    fs::create_directories(work_);
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    press(ImGuiKey_F1);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::Help>());
    frames(2);
    const std::string title(tr(app_texts::help_title));
    const std::optional<RecordedItem> dialog = ui_.find_window(title + "##modal_dialog");
    ASSERT_TRUE(dialog);
    for (const std::string& id : {std::string(tr(pane_texts::close_button)), std::string(tr(app_texts::about_button))}) {
        SCOPED_TRACE(id);
        const std::optional<RecordedItem> button = find_item(in_dialog(title, id));
        ASSERT_TRUE(button);
        EXPECT_TRUE(inside_its_clip(*button));
        EXPECT_LE(button->max.y, GetParam().height) << "below the main window";
        EXPECT_LE(button->max.y, dialog->max.y);
    }
    // The rows: all of them in the table's view, or a table that scrolls to the rest.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiTable* table = nullptr;
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
        const ImGuiTable* t = g.Tables.TryGetMapData(i);
        if (t != nullptr && t->ColumnsCount == 2 && t->OuterWindow != nullptr && std::string_view(t->OuterWindow->Name).starts_with(title) &&
            (table == nullptr || t->LastFrameActive > table->LastFrameActive)) {
            table = t;
        }
    }
    ASSERT_NE(table, nullptr);
    const ImGuiWindow* inner = table->InnerWindow;
    ASSERT_NE(inner, table->OuterWindow) << "the table has no scrolling region";
    EXPECT_LE(inner->OuterRectClipped.Max.y, GetParam().height);
    if (inner->ContentSize.y > inner->InnerRect.GetHeight() + 1.0f) {
        EXPECT_TRUE(inner->ScrollbarY);
    }
    // The dialog itself never needs scrolling for its buttons.
    const ImGuiWindow* own = ImGui::FindWindowByName((title + "##modal_dialog").c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ScrollMax.y, 0.0f);
    // Each column holds its texts, and the table lies in the dialog: nothing is cut at the right.
    for (int c = 0; c < table->ColumnsCount; ++c) {
        SCOPED_TRACE(c);
        const ImGuiTableColumn& column = table->Columns[c];
        EXPECT_LE(column.ContentMaxXUnfrozen, column.WorkMaxX + 0.5f);
        EXPECT_LE(column.MaxX, own->InnerClipRect.Max.x + 0.5f);
    }
    EXPECT_FALSE(inner->ScrollbarX);
    expect_window_whole(title + "##modal_dialog");
}

// The smaller dialogs and tool windows, each as its opener leaves it: wholly inside the main window.
TEST_P(ToolWindowLayout, EveryOtherDialogLiesWhollyInTheWindow) {
    write_file(work_ / "memo.txt", "m");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    Tab& tab = active_tab(a.left_pane);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (tab.entries[i].name == "memo.txt") tab.cursor = i;
    }
    const std::string memo = (work_ / "memo.txt").string();
    struct Opener {
        std::string name;
        std::function<void()> open;
        std::function<std::string()> window;
    };
    const auto dialog = [](const TextPair& title) { return [&title] { return std::string(tr(title)) + "##modal_dialog"; }; };
    const std::vector<Opener> openers = {
        {"new folder", [&] { press(ImGuiKey_F7); }, dialog(pane_texts::new_folder)},
        {"rename", [&] { press(ImGuiKey_F2); }, dialog(pane_texts::rename_label)},
        {"delete", [&] { press(ImGuiKey_Delete); }, dialog(app_texts::move_to_recycle_bin)},
        {"message", [&] { open_message_box(a, "Title", std::string(400, 'w') + " end"); }, [] { return std::string("Title##modal_dialog"); }},
        {"properties",
         [&] {
             a.modal = ModalDialog(ModalDialog::Properties{{memo}, 1, 0, 1});
         },
         [] { return std::string(properties_dialog_title()) + "##modal_dialog"; }},
        {"about", [&] { a.modal = ModalDialog(ModalDialog::About{}); }, dialog(app_texts::about_title)},
        {"new session", [&] { start_new_session(a); }, dialog(app_texts::new_session)},
        {"connection", [&] { press(ImGuiMod_Ctrl | ImGuiKey_N); }, [] { return std::string(tr(remote_texts::connection_title)); }},
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        opener.open();
        frames(3);
        expect_window_whole(opener.window());
        a.modal.reset();
        a.connection_form.reset();
        frames(2);
    }
}

// The command palette: inside the main window, its hints and its first rows in view.
TEST_P(ToolWindowLayout, PaletteLiesInsideTheWindow) {
    fs::create_directories(work_);
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    ASSERT_TRUE(a.palette);
    frames(3);
    const std::string window = "command_palette";
    for (const std::string& id : {std::string("##palette_query"), std::string("##result_count"), std::string("##hint_browse"),
                                  std::string("##hint_run"), std::string("##hint_close"), std::string("palette_row/$$0/##row")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_window(window, id));
    }
    // The rows are as wide as the results, which are as wide as the palette.
    const std::optional<RecordedItem> palette = ui_.find_window(window);
    ASSERT_TRUE(palette);
    const std::optional<RecordedItem> row = find_item(in_window(window, "palette_row/$$0/##row"));
    ASSERT_TRUE(row);
    EXPECT_GE(row->min.x, palette->min.x);
    EXPECT_LE(row->max.x, palette->max.x);
    expect_window_whole(window);
}

// The disk-usage window: its header and its buttons in view; in each row of the list the icon, the
// name and the figures side by side, a part of the name shown.
TEST_P(ToolWindowLayout, DiskUsageShowsItsHeaderAndItsRowsWhole) {
    write_file(work_ / "a folder with a long name" / "inside.bin", std::string(3000, 'x'));
    write_file(work_ / "notes.txt", std::string(500, 'x'));
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    open_disk_usage(a, *LocalPath::from_text(work_.string()));
    ASSERT_TRUE(frames_until([&] { return a.disk_usage && !a.disk_usage->scanning; }));
    frames(3);
    const std::string window(disk_usage_window_identity);
    for (const std::string& id : {std::string(tr(disk_usage_texts::rescan)), std::string("##job_status"), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_window(window, id));
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const std::string row_path = "$$" + std::to_string(k) + "/";
        const std::optional<RecordedItem> row = find_item(in_window(window, row_path + "##usage_row"));
        const std::optional<RecordedItem> icon = find_item(in_window(window, row_path + "##usage_icon"));
        const std::optional<RecordedItem> name = find_item(in_window(window, row_path + "##usage_name"));
        const std::optional<RecordedItem> size = find_item(in_window(window, row_path + "##usage_size"));
        ASSERT_TRUE(row && icon && name && size);
        EXPECT_TRUE(inside_its_clip(*row));
        EXPECT_GE(icon->min.x, row->min.x);
        EXPECT_LE(icon->max.x, name->min.x + 0.5f) << "the name starts under the icon";
        EXPECT_GE(name->max.x - name->min.x, px(24.0f)) << "no room for the name";
        EXPECT_LE(name->max.x, size->min.x + 0.5f) << "the figures overlap the name";
        EXPECT_LE(size->max.x, row->max.x + 0.5f);
    }
    expect_window_whole(window);
}

// The status bar: the message of Ctrl+C whole, beside the counts and the zoom buttons.
TEST_P(ToolWindowLayout, StatusBarShowsTheWholeMessage) {
    write_file(work_ / "memo.txt", "m");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    Tab& tab = active_tab(a.left_pane);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (tab.entries[i].name == "memo.txt") tab.cursor = i;
    }
    press(ImGuiMod_Ctrl | ImGuiKey_C);
    frames(2);
    ASSERT_TRUE(a.status_message);
    const std::optional<RecordedItem> message = find_item(in_window("status_bar", "##status_message"));
    ASSERT_TRUE(message);
    ImFont* body = text_style_font(TextStyle::Body);
    const std::string& text = a.status_message->text;
    const float whole = body->CalcTextSizeA(body->FontSize * body->Scale, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    for (const std::string& id : {std::string("##status_message"), std::string("##tab_counts"), std::string("##zoom_percent")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_window("status_bar", id));
    }
    const std::optional<RecordedItem> counts = find_item(in_window("status_bar", "##tab_counts"));
    ASSERT_TRUE(counts);
    EXPECT_LE(message->max.x, counts->min.x);
    if (GetParam().width / GetParam().scale >= 700.0f) {
        EXPECT_GE(message->max.x - message->min.x, whole - 0.5f) << "cut: " << text;
    } else if (message->max.x - message->min.x < whole - 0.5f) {
        // A bar that cannot hold it: the whole text on hover.
        ASSERT_TRUE(hover_item(in_window("status_bar", "##status_message")));
        frames(2);
        const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_TRUE(tooltip->Active);
    }
}

// With more tabs than the strip holds, the active tab and the new-tab button stay in view, the
// active tab also after it changes.
TEST_P(ToolWindowLayout, ManyTabsKeepTheActiveTabAndTheNewTabButtonInView) {
    fs::create_directories(work_);
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    // The panes get the window's width (at 760 x 480 and 200 % the sidebar leaves a pane narrower
    // than one tab).
    a.sidebar_visible = false;
    for (int i = 0; i < 19; ++i) press(ImGuiMod_Ctrl | ImGuiKey_T);
    frames(2);
    ASSERT_EQ(a.left_pane.tabs.size(), 20u);
    const auto in_view = [&](const ItemQuery& query) {
        const std::optional<RecordedItem> item = find_item(query);
        ASSERT_TRUE(item) << describe(query);
        EXPECT_TRUE(inside_its_clip(*item)) << describe(query) << ": " << item->min.x << " - " << item->max.x << " in " << item->clip_min.x
                                            << " - " << item->clip_max.x;
        const std::optional<RecordedItem> pane = ui_.find_window("pane_left");
        ASSERT_TRUE(pane);
        EXPECT_GE(item->min.x, pane->min.x - 0.5f) << describe(query);
        EXPECT_LE(item->max.x, pane->max.x + 0.5f) << describe(query);
    };
    const auto tab = [](std::size_t i) {
        const std::string n = "$$" + std::to_string(i);
        return in_window("pane_left", n + "/tab/" + n);
    };
    EXPECT_EQ(a.left_pane.active, 19u);
    in_view(tab(19));
    in_view(in_window("pane_left", "##new_tab"));
    // The first tab, made active, comes into view.
    a.left_pane.active = 0;
    frames(2);
    in_view(tab(0));
    in_view(in_window("pane_left", "##new_tab"));
}

// The connection window: its Connect and Cancel in view below the form, which scrolls where the
// main window is too short for it.
TEST_P(ToolWindowLayout, ConnectionKeepsItsButtonsBelowItsForm) {
    fs::create_directories(work_);
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    press(ImGuiMod_Ctrl | ImGuiKey_N);
    ASSERT_TRUE(a.connection_form);
    a.connection_form->protocol = Protocol::WebDav;
    a.connection_form->save_as_favorite = true;
    frames(3);
    const std::string window(tr(remote_texts::connection_title));
    for (const std::string& id :
         {std::string(tr(remote_texts::connect_button)), std::string(tr(remote_texts::cancel_button)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_in_view(in_window(window, id));
    }
    const ImGuiWindow* own = ImGui::FindWindowByName(window.c_str());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ScrollMax.y, 0.0f) << "the window scrolls, not its form";
    for (const std::string& id :
         {std::string("##host"), std::string("##port"), std::string("##username"), std::string("##password"), std::string("##remote_folder")}) {
        SCOPED_TRACE(id);
        expect_whole(in_window(window, id));
    }
}

// Search: three rows of hits in view at every size, what is above them scrolling first.
TEST_P(ToolWindowLayout, SearchShowsThreeRowsOfHits) {
    for (int i = 0; i < 5; ++i) write_file(work_ / ("hit " + std::to_string(i) + ".txt"), "x");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    press(ImGuiMod_Alt | ImGuiKey_F7);
    ASSERT_TRUE(a.search);
    a.search->mask_text = "*.txt";
    frames();
    const std::string window(tools_texts::search_window_identity);
    ASSERT_TRUE(click_item(in_window(window, std::string(tr(tools_texts::search_title)))));
    ASSERT_TRUE(frames_until([&] { return a.search && !a.search->job; }));
    frames(2);
    ASSERT_EQ(a.search->results.size(), 5u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        expect_in_view(in_window(window, "##search_results/$$" + std::to_string(k) + "/hit"));
    }
    expect_in_view(in_window(window, "##dialog_close"));
}

// A name of 255 bytes is read whole where the user must read it: in the delete question, the path
// it deletes breaks into lines inside its list; in the quick view, the title is cut before the
// size, Edit and the close button.
TEST_P(ToolWindowLayout, ALongNameIsReadWholeInTheDeleteQuestionAndCutBeforeTheQuickViewsButtons) {
    const std::string name = std::string(251, 'a') + ".txt";
    write_file(work_ / name, "some text\n");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    Tab& tab = active_tab(a.left_pane);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (tab.entries[i].name == name) tab.cursor = i;
    }
    press(ImGuiKey_Delete);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::ConfirmDelete>());
    frames(3);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (w->Active && std::string_view(w->Name).find("##delete_paths") != std::string_view::npos) list = w;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->ContentSize.x, list->InnerRect.GetWidth() + 0.5f) << "the path runs past the list's edge";
    EXPECT_EQ(list->ScrollMax.x, 0.0f);
    EXPECT_EQ(list->ScrollMax.y, 0.0f) << "the path's lines are not all in view";
    const std::optional<RecordedItem> path = find_item(in_window(list->Name, "##delete_path"));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->label, (work_ / name).string());
    EXPECT_TRUE(inside_its_clip(*path));
    a.modal.reset();
    frames(2);

    press(ImGuiKey_F3);
    ASSERT_TRUE(a.quick_view);
    ASSERT_TRUE(frames_until([&] { return a.quick_view->content.kind == QuickViewKind::Text; }));
    frames(3);
    const std::string window = name + "##quick_view";
    const std::optional<RecordedItem> own = ui_.find_window(window);
    ASSERT_TRUE(own);
    const std::optional<RecordedItem> edit = find_item(in_window(window, std::string(tr(view_texts::edit)) + "##quick_view_edit"));
    const std::optional<RecordedItem> close = find_item(in_window(window, "##dialog_close"));
    const std::optional<RecordedItem> size = find_item(in_window(window, "##quick_view_size"));
    const std::optional<RecordedItem> title = find_item(in_window(window, "##quick_view_title"));
    ASSERT_TRUE(edit);
    ASSERT_TRUE(close);
    ASSERT_TRUE(size);
    ASSERT_TRUE(title);
    for (const RecordedItem* item : {&*edit, &*close, &*size}) {
        SCOPED_TRACE(item->label);
        EXPECT_TRUE(inside_its_clip(*item));
        EXPECT_LE(item->max.x, own->max.x + 0.5f);
    }
    EXPECT_LE(title->max.x, size->min.x + 0.5f) << "the title runs over the size";
    EXPECT_LE(size->max.x, edit->min.x + 0.5f) << "the size runs over Edit";
    EXPECT_LE(edit->max.x, close->min.x + 0.5f);
}

std::vector<Layout> layouts() {
    std::vector<Layout> out;
    for (const auto& [width, height] : {std::pair{760.0f, 480.0f}, std::pair{1440.0f, 880.0f}}) {
        for (const float scale : {1.0f, 2.0f}) {
            for (const bool english : {true, false}) out.push_back({width, height, scale, english});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ToolWindowLayout, ::testing::ValuesIn(layouts()), layout_name);

}  // namespace
}  // namespace quennel::test
