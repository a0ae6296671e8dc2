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
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/app_texts.h"
#include "app/compare_actions.h"
#include "core/text.h"
#include "tools/compare_state.h"
#include "pane/pane_texts.h"
#include "tools/tools_texts.h"
#include "ui/ui_texts.h"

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

bool inside_its_clip(const RecordedItem& item) {
    return item.min.x >= item.clip_min.x - 0.5f && item.min.y >= item.clip_min.y - 0.5f && item.max.x <= item.clip_max.x + 0.5f &&
           item.max.y <= item.clip_max.y + 0.5f;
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
    // Under 1000 points of width the content may be larger than the window, which then scrolls.
    bool may_scroll() const { return GetParam().width / GetParam().scale < 1000.0f; }

    // The item is whole inside its window's visible part, where the window may scroll once its
    // windows scrolled to it (sideways only where a scroll bar shows).
    void expect_whole(const ItemQuery& query) {
        std::optional<RecordedItem> item = find_item(query);
        ASSERT_TRUE(item) << describe(query);
        if (!inside_its_clip(*item) && may_scroll()) {
            ImGuiWindow* window = ImGui::FindWindowByName(item->window.c_str());
            ASSERT_NE(window, nullptr) << item->window;
            ImGui::ScrollToRectEx(window, ImRect(item->min, item->max), ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
            frames(2);
            item = find_item(query);
            ASSERT_TRUE(item) << describe(query);
            // Only a window that shows a horizontal scroll bar may be scrolled sideways.
            for (const ImGuiWindow* w = ImGui::FindWindowByName(item->window.c_str()); w != nullptr; w = w->ParentWindow) {
                EXPECT_TRUE(w->Scroll.x == 0.0f || w->ScrollbarX) << describe(query) << " in " << w->Name;
            }
        }
        EXPECT_TRUE(inside_its_clip(*item)) << describe(query) << ": " << item->min.x << "," << item->min.y << " - " << item->max.x << ","
                                            << item->max.y << " in " << item->clip_min.x << "," << item->clip_min.y << " - " << item->clip_max.x
                                            << "," << item->clip_max.y;
    }

    fs::path work_ = dir_.path() / "work";
    fs::path other_ = dir_.path() / "other";
};

TEST_P(ToolWindowLayout, BatchRenameShowsEveryControlWhole) {
    write_file(work_ / "a.txt", "a");
    write_file(work_ / "b.txt", "b");
    fs::create_directories(other_);
    App& a = start_here(work_, other_);
    active_tab(a.left_pane).selection.insert((work_ / "a.txt").string());
    active_tab(a.left_pane).selection.insert((work_ / "b.txt").string());
    press(ImGuiMod_Ctrl | ImGuiKey_M);
    ASSERT_TRUE(a.modal && a.modal->is<ModalDialog::BatchRename>());
    std::get<ModalDialog::BatchRename>(a.modal->value).state.numbering = true;
    frames(2);
    const std::string title(tr(tools_texts::batch_rename_title));
    for (const std::string& id : {std::string("##find"), std::string("##replace"), std::string(tr(tools_texts::regular_expression)),
                                  std::string(tr(tools_texts::case_sensitive)), std::string("##prefix"), std::string("##suffix"),
                                  std::string(tr(tools_texts::batch_rename_numbering)), std::string("##start"), std::string("##step"),
                                  std::string("##digits"), std::string(tr(tools_texts::batch_rename_position)),
                                  std::string(tr(tools_texts::batch_rename_case_title)), std::string(tr(tools_texts::batch_rename_apply)),
                                  std::string(tr(ui_texts::cancel)), std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_whole(in_dialog(title, id));
    }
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
    const auto idle = [&] {
        return frames_until([&] { return a.compare && !a.compare->scanning && !a.compare->hashing; });
    };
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
    EXPECT_EQ(compare_status_text(a.compare->rows[a.compare->shown[1]], CompareCriterion::Sha256), tr(tools_texts::compare_same_size_other_content));

    const std::string window(tools_texts::compare_window_identity);
    for (const std::string& id : {std::string(tr(tools_texts::compare_again)), std::string(tr(tools_texts::compare_show_identical)),
                                  std::string(tr(tools_texts::compare_size_and_date)), std::string(tr(tools_texts::compare_sha256)),
                                  std::string(tr(tools_texts::compare_apply)), std::string(tr(tools_texts::compare_write_sha256)),
                                  std::string("##dialog_close")}) {
        SCOPED_TRACE(id);
        expect_whole(in_window(window, id));
    }
    // The rows' status and choices, the table scrolled sideways to their column first where it may.
    const auto scroll_to_column = [&](int c) {
        ImGuiTable* t = compare_table();
        ASSERT_NE(t, nullptr);
        const float top = t->InnerWindow->InnerRect.Min.y;
        ImGui::ScrollToRectEx(t->InnerWindow, ImRect(t->Columns[c].MinX, top, t->Columns[c].MaxX, top + 1.0f),
                              ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY | ImGuiScrollFlags_NoScrollParent);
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
    for (const std::string& id : {std::string("##search_folder"), std::string("##search_mask"), std::string("##search_content"),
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
    const std::string id = "##compare_table/$$" + std::to_string(a.compare->shown[0]) + "/##status";
    std::optional<RecordedItem> status = find_item(id);
    ASSERT_TRUE(status);
    // The status column holds the whole text: the item is the text's extent, the column's clip
    // its room (the table scrolled sideways to it first where it may).
    if (may_scroll() && !inside_its_clip(*status)) {
        ImGuiWindow* window = ImGui::FindWindowByName(status->window.c_str());
        ASSERT_NE(window, nullptr);
        ImGui::ScrollToRectEx(window, ImRect(status->min, status->max), ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_NoScrollParent);
        frames(2);
        status = find_item(id);
        ASSERT_TRUE(status);
    }
    EXPECT_TRUE(inside_its_clip(*status)) << status->min.x << " - " << status->max.x << " in " << status->clip_min.x << " - " << status->clip_max.x;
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
        EXPECT_TRUE(inside_its_clip(*item)) << describe(query) << ": " << item->min.x << " - " << item->max.x << " in " << item->clip_min.x << " - "
                                            << item->clip_max.x;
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
