// The main window's layout at the sizes the program allows: 760 x 480 up, zoom up to 200 % and text
// at 300 % (zoom 200 % with a font size of 22.5): the split of the panes, the bottom bar, the
// toolbar's search field, the operations panel and the About window, in headless frames.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>
#include <set>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/bars_panel.h"
#include "app/scoped_language.h"
#include "ops/fake_workers.h"
#include "ops/operation_queue.h"
#include "ops/ops_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

struct Size {
    float width, height, scale, font_size;
};
constexpr Size smallest{760.0f, 480.0f, 1.0f, 15.0f};
constexpr Size smallest_at_200{760.0f, 480.0f, 2.0f, 15.0f};
constexpr Size large_text{1440.0f, 880.0f, 2.0f, 22.5f};  // text at 300 %

bool overlap(const RecordedItem& a, const RecordedItem& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

class Layout : public AppFixture {
protected:
    App& start_at(Size size, UiLanguage lang = UiLanguage::En) {
        ui_.resize(size.width, size.height);
        AppConfig config = base_config();
        config.scale = size.scale;
        config.font_size = size.font_size;
        config.lang = lang;
        set_ui_language_flag(lang == UiLanguage::En ? 1 : 0);
        return start(config, std::nullopt, 3);
    }
    float pane_width(Side side) {
        const std::optional<RecordedItem> pane = ui_.find_window(side == Side::Left ? "pane_left" : "pane_right");
        EXPECT_TRUE(pane);
        return pane ? pane->max.x - pane->min.x : 0.0f;
    }
    std::vector<RecordedItem> legend_cells() {
        std::vector<RecordedItem> cells;
        for (int i = 0; i < 7; ++i) {
            if (auto cell = find_item(in_window("status_bar", "$$" + std::to_string(i) + "/##function_key"))) cells.push_back(*cell);
        }
        return cells;
    }
    RecordedItem window_item(const std::string& name) {
        const std::optional<RecordedItem> window = ui_.find_window(name);
        EXPECT_TRUE(window) << name;
        return window.value_or(RecordedItem{});
    }
};

TEST_F(Layout, TheSplitSurvivesNarrowingAndZoom) {
    App& a = start_at(Size{1440.0f, 880.0f, 1.0f, 15.0f});
    const float left = pane_width(Side::Left), right = pane_width(Side::Right);
    EXPECT_NEAR(left + 16.0f, right, 3.0f);  // halves, the left one less its panel margins
    ui_.resize(760.0f, 480.0f);
    frames(2);
    ui_.resize(1440.0f, 880.0f);
    frames(2);
    EXPECT_NEAR(pane_width(Side::Left), left, 1.0f);
    EXPECT_NEAR(pane_width(Side::Right), right, 1.0f);
    // A zoom step and back: the same split.
    a.config.scale = 2.0f;
    a.appearance_changed = true;
    frames(3);
    EXPECT_NEAR(pane_width(Side::Left) + 16.0f * 2.0f, pane_width(Side::Right), 4.0f);
    a.config.scale = 1.0f;
    a.appearance_changed = true;
    frames(3);
    EXPECT_NEAR(pane_width(Side::Left), left, 1.0f);

    // A split the user dragged to a third keeps being a third.
    const std::optional<RecordedItem> grip = find_item(in_window("##central_panel", "##left_pane_resize"));
    ASSERT_TRUE(grip);
    const RecordedItem central = window_item("##central_panel");
    const float target = central.min.x + (central.max.x - central.min.x) / 3.0f;
    ui_.mouse_move(grip->centre().x, 400.0f);
    frames(1);
    ui_.mouse_button(0, true);
    frames(1);
    ui_.mouse_move(target, 400.0f);
    frames(2);
    ui_.mouse_button(0, false);
    frames(2);
    const float third = pane_width(Side::Left);
    ui_.resize(900.0f, 600.0f);
    frames(2);
    ui_.resize(1440.0f, 880.0f);
    frames(2);
    EXPECT_NEAR(pane_width(Side::Left), third, 1.0f);
    EXPECT_GT(pane_width(Side::Right), third * 1.5f);
}

TEST_F(Layout, TheBottomBarNeverDrawsOverItsLegend) {
    for (const Size size : {smallest, smallest_at_200, large_text}) {
        SCOPED_TRACE(size.width * size.scale);
        App& a = start_at(size);
        set_status_message(a, "A long status message that tells the user about something that happened to a file with a long name");
        frames(2);
        const RecordedItem bar = window_item("status_bar");
        const std::optional<RecordedItem> counts = find_item(in_window("status_bar", "##tab_counts"));
        ASSERT_TRUE(counts);
        EXPECT_GE(counts->min.x, bar.min.x);
        EXPECT_LE(counts->max.x, bar.max.x);
        const std::vector<RecordedItem> cells = legend_cells();
        if (size.width / size.scale >= 700.0f) {
            EXPECT_FALSE(cells.empty());  // room for a part of it
        }
        for (const RecordedItem& cell : cells) {
            EXPECT_FALSE(overlap(cell, *counts));
            EXPECT_LE(cell.max.x, counts->min.x);
        }
        // The message, when it has room, stands between the legend and the counts, cut short.
        if (const std::optional<RecordedItem> message = find_item(in_window("status_bar", "##status_message"))) {
            EXPECT_LE(message->max.x, counts->min.x);
            if (!cells.empty()) {
                EXPECT_GE(message->min.x, cells.back().max.x);
            }
        }
    }
}

TEST_F(Layout, ALongStatusMessageIsCutAtItsEndAndShownWholeOnHover) {
    // Wide enough for the whole legend (seven cells) and a part of the message; the message is
    // longer than the whole bar, so that the legend keeps its cells and the message is cut.
    App& a = start_at(Size{1200.0f, 600.0f, 1.0f, 15.0f});
    const std::string text =
        "Beginning of a status message long enough not to fit between the legend and the counts, nor in the whole "
        "bar beside the counts and the zoom buttons, however much of the bar the other items leave to it, end";
    set_status_message(a, text);
    frames(2);
    const std::optional<RecordedItem> message = find_item(in_window("status_bar", "##status_message"));
    ASSERT_TRUE(message);
    const std::vector<RecordedItem> cells = legend_cells();
    ASSERT_FALSE(cells.empty());
    EXPECT_GE(message->min.x, cells.back().max.x);  // its beginning is not lost under the legend
    ASSERT_TRUE(hover_item(in_window("status_bar", "##status_message")));
    frames(2);
    ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->Active);
}

TEST_F(Layout, TheToolbarSearchBoxHoldsItsWholeTextInBothLanguages) {
    for (const UiLanguage lang : {UiLanguage::Fr, UiLanguage::En}) {
        for (const Size size : {smallest, smallest_at_200, large_text}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(lang)) + " at " + std::to_string(static_cast<int>(size.scale * 100.0f)) + " %");
            start_at(size, lang);
            const std::optional<RecordedItem> box = find_item(in_window("toolbar", "##command_palette_button"));
            ASSERT_TRUE(box);
            // No other control of the toolbar lies under it.
            for (const RecordedItem& item : ui_.items()) {
                if (item.window != box->window || item.id == box->id) continue;
                // What holds the box (the bar itself) is not under it.
                if (item.min.x <= box->min.x && item.max.x >= box->max.x && item.min.y <= box->min.y && item.max.y >= box->max.y) continue;
                const bool apart = item.max.x <= box->min.x + 0.5f || item.min.x >= box->max.x - 0.5f || item.max.y <= box->min.y + 0.5f ||
                                   item.min.y >= box->max.y - 0.5f;
                EXPECT_TRUE(apart) << item.label << " overlaps the search box";
            }
            const std::string_view text = lang == UiLanguage::Fr ? "Rechercher ou commande" : "Search or command";
            ImGui::SetCurrentContext(ui_.context());
            // Margin, icon and gap before the text; gap and key hint after it.
            const float text_w = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
            const float hint_w = font(FontFamily::GeistMonoMedium, 11.0f)
                                     ->CalcTextSizeA(font(FontFamily::GeistMonoMedium, 11.0f)->FontSize, FLT_MAX, 0.0f, "Ctrl K")
                                     .x;
            const float before = px(9.0f) + lucide_icon("search", 0, 13.0f).size + px(6.0f);
            const float width = box->max.x - box->min.x;
            if (size.width * 1.0f == smallest_at_200.width && size.scale == smallest_at_200.scale) {
                // 760 points at 200 % leave room for its icon alone, its text in the hover.
                EXPECT_FLOAT_EQ(width, toolbar_button_side());
            } else {
                EXPECT_GE(width, before + text_w + px(6.0f) + hint_w + px(9.0f) - 1.0f);
            }
            EXPECT_GE(box->min.x, window_item("toolbar").min.x);
            EXPECT_LE(box->max.x, window_item("toolbar").max.x);
            const std::optional<RecordedItem> compare = find_item(in_window("toolbar", "##toolbar_compare"));
            ASSERT_TRUE(compare);
            EXPECT_GE(compare->min.x, window_item("toolbar").min.x);
        }
    }
}

// The child window of the operations panel that holds the blocks.
ImGuiWindow* blocks_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->Active && std::string_view(window->Name).find("##operation_blocks") != std::string_view::npos) return window;
    }
    return nullptr;
}

TEST_F(Layout, TheOperationsPanelHoldsAConflictQuestionAndTheCountsOfARunningBlock) {
    for (const Size size : {smallest, Size{1440.0f, 880.0f, 1.0f, 15.0f}, large_text}) {
        SCOPED_TRACE(size.width * size.scale);
        App& a = start_at(size);
        FakeWorkers workers;
        enqueue_operation(a.operations, OperationKind::Copy, "Copy A", {"/a"}, std::nullopt, workers.launcher("A"));
        enqueue_operation(a.operations, OperationKind::Move, "Move B", {"/b"}, std::nullopt, workers.launcher("B"));
        ASSERT_TRUE(workers.has("A") && workers.has("B"));
        workers.started["A"].events.send(OpEvent::Totals{3, 300});
        workers.started["A"].events.send(OpEvent::Conflict{"/b/existing.txt"});
        workers.started["B"].events.send(OpEvent::Progress{"/b/x", 1, 4, 10, 40});
        a.operations_visible = true;
        frames(3);
        ImGuiWindow* blocks = blocks_window();
        ASSERT_NE(blocks, nullptr);
        // Every block whole: nothing to scroll, the question's block keeps its label and buttons.
        EXPECT_LE(blocks->ScrollMax.y, 0.5f);
        const std::uint64_t a_id = a.operations.operations[0].id;
        const auto cancel = find_item(in_window("ops_queue", "$$" + std::to_string(a_id) + "/##cancel"));
        ASSERT_TRUE(cancel);
        EXPECT_GE(cancel->min.y, blocks->InnerClipRect.Min.y);
        EXPECT_LE(cancel->max.y, blocks->InnerClipRect.Max.y);
        const auto field = find_item(in_window("ops_queue", "$$" + std::to_string(a_id) + "/##rename"));
        ASSERT_TRUE(field);
        EXPECT_LE(field->max.y, blocks->InnerClipRect.Max.y);
        callbacks_.reset();
        frames_.reset();
    }
}

// The rows of the list follow the font in force, as the settings' rule gives it for a stored size
// out of range: each row holds its icon, its name and its size, the name right of the icon.
TEST_F(Layout, ListRowsHoldTheirTextsAtAnyFontSize) {
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) write_file(std::filesystem::path(home_) / name, "x");
    for (const float font_size : {0.0f, 15.0f, 1e9f}) {
        SCOPED_TRACE(font_size);
        start_at(Size{1440.0f, 880.0f, 1.0f, font_size});
        frames(2);
        const float body = text_style_font(TextStyle::Body)->FontSize * text_style_font(TextStyle::Body)->Scale;
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE(k);
            const std::string row_path = "$$" + std::to_string(k) + "/";
            const auto row = find_item(in_window("pane_left", row_path + "##row"));
            const auto icon = find_item(in_window("pane_left", row_path + "##type_icon"));
            const auto name = find_item(in_window("pane_left", row_path + "##name"));
            const auto size = find_item(in_window("pane_left", row_path + "##size"));
            ASSERT_TRUE(row && icon && name && size);
            EXPECT_GE(name->max.y - name->min.y, body - 0.5f);
            for (const RecordedItem* part : {&*icon, &*name, &*size}) {
                EXPECT_GE(part->min.y, row->min.y - 0.5f) << part->label << " above its row";
                EXPECT_LE(part->max.y, row->max.y + 0.5f) << part->label << " below its row";
            }
            EXPECT_LE(icon->max.x, name->min.x) << "the name over the icon";
            // The icon follows the font: about as tall as the name's line, at least half of it.
            EXPECT_GE(icon->max.y - icon->min.y, 0.5f * body);
        }
        callbacks_.reset();
        frames_.reset();
    }
}

// A rectangle inside the clip rectangle it was drawn under (half a pixel of rounding allowed).
bool inside_its_clip(const RecordedItem& item) {
    return item.min.x >= item.clip_min.x - 0.5f && item.min.y >= item.clip_min.y - 0.5f && item.max.x <= item.clip_max.x + 0.5f &&
           item.max.y <= item.clip_max.y + 0.5f;
}

// The compact list's running row, at the smallest and the usual window in both languages: its
// buttons are whole, and stay where they are when the operation pauses (its badge appears).
TEST_F(Layout, TheQueueStripButtonsStayWhereTheyAreWhenTheOperationPauses) {
    for (const Size size : {smallest, Size{1440.0f, 880.0f, 1.0f, 15.0f}}) {
        for (const UiLanguage lang : {UiLanguage::En, UiLanguage::Fr}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.width)) + (lang == UiLanguage::En ? " en" : " fr"));
            App& a = start_at(size, lang);
            FakeWorkers workers;
            enqueue_operation(a.operations, OperationKind::Copy, "Copy A", {"/a"}, std::nullopt, workers.launcher("A"));
            workers.started["A"].events.send(OpEvent::Progress{"/a/x", 1, 4, 10, 40});
            frames(2);
            const std::string id = "$$" + std::to_string(a.operations.operations[0].id);
            const std::string cancel_label = id + "/" + ops_texts::cancel_button.str() + "##cancel";
            const auto pause = find_item(in_window("ops_bar", id + "/##pause"));
            const auto cancel = find_item(in_window("ops_bar", cancel_label));
            ASSERT_TRUE(pause && cancel);
            EXPECT_TRUE(inside_its_clip(*pause));
            EXPECT_TRUE(inside_its_clip(*cancel));
            toggle_operation_pause(a.operations, a.operations.operations[0].id);
            frames(2);
            const auto paused_pause = find_item(in_window("ops_bar", id + "/##pause"));
            const auto paused_cancel = find_item(in_window("ops_bar", cancel_label));
            ASSERT_TRUE(paused_pause && paused_cancel);
            EXPECT_FLOAT_EQ(paused_pause->min.x, pause->min.x);
            EXPECT_FLOAT_EQ(paused_cancel->min.x, cancel->min.x);
            callbacks_.reset();
            frames_.reset();
        }
    }
}

// Each pane's toolbar at the smallest window and the usual one, in both languages, at 100 % and
// 200 %: every button it draws is whole inside what its pane shows, and the buttons left out are in
// the menu of its "..." button, which Escape closes.
TEST_F(Layout, NoPaneToolbarButtonIsCut) {
    const std::string always[] = {"arrow-left", "arrow-right", "arrow-up", "rotate-cw", "folder-plus",
                                  "pencil",     "trash-2",     "copy",     "scissors",  "globe"};
    const Size usual{1440.0f, 880.0f, 1.0f, 15.0f};
    const Size usual_at_200{1440.0f, 880.0f, 2.0f, 15.0f};
    for (const Size size : {usual, smallest, usual_at_200, smallest_at_200}) {
        for (const UiLanguage lang : {UiLanguage::En, UiLanguage::Fr}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.width)) + " at " + std::to_string(static_cast<int>(size.scale * 100.0f)) +
                         (lang == UiLanguage::En ? " %, en" : " %, fr"));
            start_at(size, lang);
            frames(2);
            for (const char* pane : {"pane_left", "pane_right"}) {
                SCOPED_TRACE(pane);
                const RecordedItem window = window_item(pane);
                std::set<std::string> reachable;
                int shown = 0;
                for (const char* icon : {"arrow-left", "arrow-right", "arrow-up", "rotate-cw", "folder-plus", "file-plus", "pencil", "trash-2",
                                         "copy", "scissors", "archive", "globe", "ellipsis"}) {
                    const std::optional<RecordedItem> button = find_item(in_window(pane, std::string(icon) + "/##toolbar_button"));
                    if (!button) continue;
                    ++shown;
                    EXPECT_TRUE(inside_its_clip(*button)) << icon;
                    EXPECT_GE(button->min.x, window.min.x - 0.5f) << icon;
                    EXPECT_LE(button->max.x, window.max.x + 0.5f) << icon;
                    reachable.insert(icon);
                }
                EXPECT_GE(shown, 1);
                if (reachable.contains("ellipsis")) {
                    ASSERT_TRUE(click_item(in_window(pane, "ellipsis/##toolbar_button")));
                    frames(1);
                    for (const std::string& icon : always) {
                        if (const std::optional<RecordedItem> entry = find_item(ItemQuery(icon + "/##toolbar_entry"))) {
                            EXPECT_FALSE(reachable.contains(icon)) << icon << " is both shown and in the menu";
                            EXPECT_TRUE(inside_its_clip(*entry)) << icon;
                            reachable.insert(icon);
                        }
                    }
                    press(ImGuiKey_Escape);
                    EXPECT_FALSE(find_item(ItemQuery("copy/##toolbar_entry")));
                } else if (size.width == usual.width && size.scale == 1.0f) {
                    EXPECT_EQ(shown, 12) << "room for every button";
                }
                for (const std::string& icon : always) EXPECT_TRUE(reachable.contains(icon)) << icon;
            }
        }
    }
}

// However short the window, each pane shows its list's first three rows whole: the bars above and
// below the panes give way first.
TEST_F(Layout, EachPaneShowsThreeRowsAtEverySize) {
    for (int i = 0; i < 6; ++i) write_file(std::filesystem::path(home_) / ("file " + std::to_string(i) + ".txt"), "x");
    for (const Size size : {smallest, smallest_at_200, large_text}) {
        SCOPED_TRACE(size.width * size.scale);
        start_at(size);
        frames(3);
        for (const char* pane : {"pane_left", "pane_right"}) {
            SCOPED_TRACE(pane);
            const RecordedItem window = window_item(pane);
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(k);
                const std::optional<RecordedItem> row = find_item(in_window(pane, "$$" + std::to_string(k) + "/##row"));
                ASSERT_TRUE(row) << "row not drawn";
                EXPECT_TRUE(inside_its_clip(*row)) << row->min.y << " - " << row->max.y << " in " << row->clip_min.y << " - " << row->clip_max.y;
                EXPECT_GE(row->min.y, window.min.y - 0.5f);
                EXPECT_LE(row->max.y, window.max.y + 0.5f) << "below the pane";
                EXPECT_LE(row->max.y, size.height + 0.5f) << "below the window";
            }
        }
        callbacks_.reset();
        frames_.reset();
    }
}

// A conflict over a name of 255 bytes, in the compact list and in the operations panel, at 200 %:
// the question's buttons and its new-name field lie inside the bar, on lines of their own where the
// row is too narrow.
TEST_F(Layout, TheConflictQuestionWrapsInsideItsBar) {
    const std::string long_name = "/b/" + std::string(251, 'n');
    for (const Size size : {smallest_at_200, Size{1440.0f, 880.0f, 2.0f, 15.0f}, smallest}) {
        for (const bool panel : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.width)) + " at " + std::to_string(static_cast<int>(size.scale * 100.0f)) +
                         (panel ? " %, panel" : " %, list"));
            App& a = start_at(size);
            FakeWorkers workers;
            enqueue_operation(a.operations, OperationKind::Copy, "Copy A", {"/a"}, std::nullopt, workers.launcher("A"));
            ASSERT_TRUE(workers.has("A"));
            workers.started["A"].events.send(OpEvent::Totals{3, 300});
            workers.started["A"].events.send(OpEvent::Conflict{long_name});
            a.operations_visible = panel;
            frames(3);
            const std::string bar = panel ? "ops_queue" : "ops_bar";
            const RecordedItem window = window_item(bar);
            const std::string id = "$$" + std::to_string(a.operations.operations[0].id) + "/";
            std::vector<std::string> controls = {"##rename", "conflict_buttons/Replace", "conflict_buttons/Skip", "conflict_buttons/Rename"};
            if (!panel) {
                for (const char* more : {"conflict_buttons/Replace all", "conflict_buttons/Skip all", "conflict_buttons/Cancel all"}) {
                    controls.emplace_back(more);
                }
            }
            for (const std::string& control : controls) {
                SCOPED_TRACE(control);
                const std::optional<RecordedItem> item = find_item(in_window(bar, id + control));
                ASSERT_TRUE(item);
                EXPECT_GE(item->min.x, window.min.x - 0.5f);
                EXPECT_LE(item->max.x, window.max.x + 0.5f) << "past the bar's right edge";
                EXPECT_LE(item->max.x, item->clip_max.x + 0.5f) << "cut at the right";
                EXPECT_LE(item->max.x, size.width + 0.5f) << "past the window's edge";
            }
            callbacks_.reset();
            frames_.reset();
        }
    }
}

}  // namespace
}  // namespace quennel::test
