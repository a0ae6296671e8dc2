/*
 * Draws the command palette with Dear ImGui and feeds what happens in it back to the App, once a
 * frame. show_command_palette_frame filters the rows with the query as the last frame left it,
 * moves the highlight and calls show_command_palette, which stacks the search row, a scrolling
 * list and the key legend in one window. Enter and a click both fill the same optional action,
 * which is carried out only after the palette's state is gone. palette_fit reserves the height of
 * what surrounds the list, so spacing changed in the window must be changed there too.
 */
#include "app/palette_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/bars_panel.h"
#include "core/text.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// These lengths are unscaled; palette_fit passes them through px and uses them as upper limits, so
// a small main window gets less.
constexpr float palette_width = 560.0f;
constexpr float palette_top = 90.0f;
constexpr float results_max_height = 320.0f;
// AlwaysAutoResize lets the window shrink and grow with the number of rows. The position is set
// anew each frame, so there is nothing to move by hand or to save.
constexpr ImGuiWindowFlags palette_window_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// The highlight the results last scrolled to, kept by the toolkit under the results' window.
const ImGuiID scrolled_to_key = ImHashStr("##scrolled_to");

// The palette's size in the main window: its content width, where it starts below the top, and the
// most its results may take, so that the whole palette lies inside the main window.
struct PaletteFit {
    // Content width, without the window's padding and border.
    float width = 0.0f;
    // Counted from the top of the viewport's work area.
    float top = 0.0f;
    // A limit, not a fixed height: a short list takes only what its rows need.
    float results_height = 0.0f;
};

// show_palette_row centers its content with the same formula, so both must change together. With a
// text line of 17 and px leaving values as they are, a row is 17 + 10 = 27 high.
float palette_row_height() { return std::max(px(14.0f), ImGui::GetTextLineHeight()) + px(5.0f) * 2.0f; }

// The taller of the two legend fonts, so that a key and its description both fit on one line.
float palette_footer_height() {
    return std::max(font_line_height(font(FontFamily::GeistMonoMedium, 11.0f)), font_line_height(font(FontFamily::Proportional, 11.0f)));
}

PaletteFit palette_fit() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Padding and border on both sides, plus a small gap. With a padding of 12, a border of 1 and
    // no scaling this is 34, so a work area 500 wide gives a content width of 466, and one 1280
    // wide stops at 560.
    const float margins = 2.0f * (style.WindowPadding.x + style.WindowBorderSize) + px(8.0f);
    PaletteFit fit;
    fit.width = std::max(px(120.0f), std::min(px(palette_width), viewport->WorkSize.x - margins));
    // Everything but the results: the margins, the search row, the separators with their spaces
    // and the footer.
    const float fixed = 2.0f * (style.WindowPadding.y + style.WindowBorderSize) + ImGui::GetFrameHeight() + px(6.0f) + 1.0f + px(4.0f) + 1.0f +
                        px(4.0f) + palette_footer_height() + style.ItemSpacing.y * 4.0f;
    // At 90 points from the top, higher up in a short window so that three rows show.
    const float least_results = palette_row_height() * 3.0f + px(2.0f) + font_line_height(font(FontFamily::GeistMonoMedium, 10.0f)) + px(2.0f);
    // Say fixed and least_results are 100 each, unscaled. A work height of 720 leaves 520, clamped
    // to 90; a height of 250 leaves 50, so the palette moves up to 50; at 150 the result is
    // negative and becomes 0.
    fit.top = std::clamp(viewport->WorkSize.y - fixed - least_results, 0.0f, px(palette_top));
    // With the same numbers, a height of 720 leaves 530 and is capped at 320, while 250 leaves
    // exactly the 100 of least_results. The lower bound keeps one row's height.
    fit.results_height = std::max(palette_row_height(), std::min(px(results_max_height), viewport->WorkSize.y - fit.top - fixed));
    return fit;
}

// Without a current font set the match is drawn in the normal font and stands out by its color
// alone.
ImFont* strong_font() {
    if (FontSet* fonts = current_font_set()) return fonts->font(FontFamily::GeistSansMedium, fonts->sizes().body);
    return ImGui::GetFont();
}

// Draws the search row. items was filtered before this call, so text typed here changes the count
// and the rows in the next frame.
void show_command_palette_body(std::string& query, const std::vector<PaletteItem>& items, std::size_t highlighted,
                               std::optional<PaletteAction>& chosen, const ThemePalette& palette) {
    // Only the horizontal spacing changes; the width left for the field below relies on this same
    // 8.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(8.0f), ImGui::GetStyle().ItemSpacing.y));
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("search", palette.primary, 15.0f));
    ImGui::SameLine();

    ImFont* count_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string count = fill(tr(app_texts::result_count), {std::to_string(items.size())});
    const float count_width = measure_text(count_font, count).x;
    // Leaves room for the count and the gap before it: with 520 available and a count 60 wide, the
    // field gets 452. The lower bound keeps it usable in a narrow palette.
    ImGui::SetNextItemWidth(std::max(px(40.0f), ImGui::GetContentRegionAvail().x - count_width - px(8.0f)));
    // The field keeps the keyboard focus: it asks for it whenever it does not have it.
    if (ImGui::GetActiveID() != ImGui::GetID("##palette_query")) ImGui::SetKeyboardFocusHere();
    // The flag makes the call return true on Enter only; query still follows each edit.
    const bool entered =
        ImGui::InputTextWithHint("##palette_query", tr(app_texts::palette_query_hint).data(), &query, ImGuiInputTextFlags_EnterReturnsTrue);
    // With no rows highlighted is 0 and the test 0 < 0 fails, so Enter then picks nothing and the
    // palette stays open.
    if (entered && highlighted < items.size()) chosen = items[highlighted].action;

    ImGui::SameLine();
    const ImVec2 count_size = measure_text(count_font, count);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Centers the count on the field's height, rounded down to a whole pixel: a frame of 25 and a
    // text of 14 give 5.
    const float y = pos.y + std::floor((ImGui::GetFrameHeight() - count_size.y) * 0.5f);
    // Holds the count's place in the layout; the text itself is painted at an explicit position.
    ImGui::Dummy(ImVec2(count_size.x, ImGui::GetFrameHeight()));
    record_text_item("##result_count", count);
    draw_text(ImGui::GetWindowDrawList(), count_font, ImVec2(pos.x, y), palette.text_muted, count);
    ImGui::PopStyleVar();
}

void show_palette_results(const std::vector<PaletteItem>& items, std::string_view filter, std::size_t highlighted,
                          std::optional<PaletteAction>& chosen, const ThemePalette& palette, bool appearing, const PaletteFit& fit) {
    // Applies to the next window begun, so it must stay right before BeginChild. The child grows
    // with its rows up to this height and scrolls beyond it.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, fit.results_height));
    ImGui::BeginChild("##palette_results", ImVec2(fit.width, 0.0f), ImGuiChildFlags_AutoResizeY);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui keeps the child window's scroll position and storage while the palette is closed. Both
    // are reset on opening; -1 matches no row, so the highlighted row is brought into view again.
    if (appearing) {
        ImGui::SetScrollY(0.0f);
        window->StateStorage.SetInt(scrolled_to_key, -1);
    }
    if (items.empty()) {
        add_space(8.0f);
        ImGui::TextUnformatted(tr(app_texts::no_results).data());
    }
    ImFont* header_font = font(FontFamily::GeistMonoMedium, 10.0f);
    // Rows touch each other, so no gap between them misses a click; the space around headers comes
    // from add_space.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGui::PushID("palette_row");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const PaletteItem& item = items[i];
        // Relies on the rows of a group being adjacent. When the filter removes all the commands,
        // the first row left is a place and only the "Go to" header appears.
        if (i == 0 || item.group != items[i - 1].group) {
            add_space(i == 0 ? 2.0f : 8.0f);
            const std::string_view header = palette_group_header(item.group);
            const ImVec2 size = measure_text(header_font, header);
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            ImGui::Dummy(size);
            draw_text(ImGui::GetWindowDrawList(), header_font, pos, palette.text_muted, header);
            add_space(2.0f);
        }
        const bool lit = i == highlighted;
        const float height = palette_row_height();
        // The ID comes from the position, not the label, because two rows can have the same label.
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const WidgetResponse row = interactive_item(ImGui::GetID("##row"), ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), height));
        ImGui::PopID();
        // A click picks the row under the mouse, whichever row is highlighted. It comes after the
        // search row, so it also replaces a choice made by Enter in the same frame.
        if (row.clicked) chosen = item.action;
        if (lit) {
            ImDrawList* draw_list = ImGui::GetWindowDrawList();
            // Painted before the row's content, because later shapes in a draw list cover earlier
            // ones.
            draw_list->AddRectFilled(row.min, row.max, palette.hover);
            draw_list->AddRectFilled(row.min, ImVec2(row.min.x + px(2.0f), row.max.y), palette.primary);
            // Scrolls only when the highlight has moved, or the mouse wheel could never leave the
            // highlighted row. Going from 7 to 8 scrolls once and stores 8; the next frame finds 8
            // and leaves the scroll position alone.
            if (window->StateStorage.GetInt(scrolled_to_key, -1) != static_cast<int>(i)) {
                ImGui::ScrollToRectEx(window, ImRect(row.min, row.max), ImGuiScrollFlags_KeepVisibleEdgeY);
                window->StateStorage.SetInt(scrolled_to_key, static_cast<int>(i));
            }
        }
        // A row scrolled out of sight has already taken its height above, so the scroll range
        // stays right while the label match and the drawing are skipped.
        if (ImGui::IsItemVisible()) {
            // show_palette_row draws from the cursor, which already stands below the row; it is
            // put back at the row's start for the call and then restored.
            const ImVec2 back = ImGui::GetCursorScreenPos();
            ImGui::SetCursorScreenPos(start);
            show_palette_row(item, filter, lit, palette);
            ImGui::SetCursorScreenPos(back);
        }
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void show_palette_footer(const ThemePalette& palette) {
    ImFont* hint_font = font(FontFamily::GeistMonoMedium, 11.0f);
    ImFont* text_font = font(FontFamily::Proportional, 11.0f);
    struct Hint {
        std::string_view key, description;
        const char* id;
    };
    const Hint hints[] = {
        {"\u2191\u2193", tr(app_texts::browse_legend), "##hint_browse"},
        {tr(pane_texts::open_key), tr(app_texts::run_legend), "##hint_run"},
        {tr(app_texts::escape_key), tr(app_texts::close_legend), "##hint_close"},
    };
    // A hint goes on the line of the one before when it fits in the palette's width.
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Taken before any hint is placed, while the cursor is still at the left edge.
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float line = palette_footer_height();
    float x = start.x;
    float y = start.y;
    for (const Hint& hint : hints) {
        const ImVec2 key_size = measure_text(hint_font, hint.key);
        const ImVec2 text_size = measure_text(text_font, hint.description);
        const float width = key_size.x + px(4.0f) + text_size.x;
        // The first hint of the legend gets no gap and never wraps. With 200 available and hints
        // 80, 70 and 90 wide, the second ends at 80 + 16 + 70 = 166 and stays on the line; the
        // third would end at 272 and starts a new one.
        if (x > start.x) {
            if (x + px(16.0f) + width <= right) {
                x += px(16.0f);
            } else {
                x = start.x;
                y += line + ImGui::GetStyle().ItemSpacing.y;
            }
        }
        const ImVec2 at(x, y);
        draw_text(draw_list, hint_font, at, palette.primary, hint.key);
        draw_text(draw_list, text_font, ImVec2(x + key_size.x + px(4.0f), y), palette.text_muted, hint.description);
        x += width;
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(width, line));
        record_text_item(hint.id, std::string(hint.key).append(" ").append(hint.description));
    }
    // One item over the whole legend makes the layout count all its lines. Two lines of 14 with a
    // spacing of 6 give 20 + 14 = 34.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), y + line - start.y));
}

}  // namespace

// Only paints: it neither reserves space nor reacts to the mouse. The caller places the cursor at
// the row's top left corner and handles the row's height and clicks.
void show_palette_row(const PaletteItem& item, std::string_view filter, bool highlighted, const ThemePalette& palette) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(px(14.0f), ImGui::GetTextLineHeight()) + px(5.0f) * 2.0f;
    const float mid_y = start.y + height * 0.5f;
    float x = start.x + px(10.0f);

    const LucideImage icon = lucide_icon(item.icon, highlighted ? palette.primary : palette.text_muted, 14.0f);
    draw_lucide_image(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + px(9.0f);

    ImFont* body = ImGui::GetFont();
    const float text_y = mid_y - font_line_height(body) * 0.5f;
    const std::optional<LabelMatch> match = filter.empty() ? std::nullopt : find_label_match(item.label, filter);
    const std::string_view label = item.label;
    // The range is in bytes of the label as written, so the three pieces join up to the whole
    // label. For "New folder" and the filter "fold" it is [4, 8): "New ", "fold" and "er".
    if (match) {
        const std::string_view before = label.substr(0, match->begin);
        const std::string_view found = label.substr(match->begin, match->end - match->begin);
        const std::string_view after = label.substr(match->end);
        ImFont* strong = strong_font();
        draw_text(draw_list, body, ImVec2(x, text_y), palette.text, before);
        x += measure_text(body, before).x;
        draw_text(draw_list, strong, ImVec2(x, mid_y - font_line_height(strong) * 0.5f), palette.primary, found);
        // Measured in the font it was drawn in, since the strong font's characters can have other
        // widths and the rest must start where they end.
        x += measure_text(strong, found).x;
        draw_text(draw_list, body, ImVec2(x, text_y), palette.text, after);
    } else {
        draw_text(draw_list, body, ImVec2(x, text_y), palette.text, label);
    }

    if (item.detail) {
        ImFont* detail_font = font(FontFamily::GeistMonoMedium, 11.0f);
        const ImVec2 size = measure_text(detail_font, *item.detail);
        // The text's own width is subtracted, so details of different lengths all end 10 points
        // from the right edge.
        draw_text(draw_list, detail_font, ImVec2(start.x + width - px(10.0f) - size.x, mid_y - size.y * 0.5f), palette.text_muted, *item.detail);
    }
}

void show_command_palette(std::string& query, const std::vector<PaletteItem>& items, std::string_view filter, std::size_t& highlighted,
                          std::optional<PaletteAction>& chosen) {
    const ThemePalette palette = current_theme_palette();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const PaletteFit fit = palette_fit();
    // The pivot (0.5, 0) makes this point the middle of the window's top edge, so the palette is
    // centered whatever its width. It is set every frame to follow the main window's size.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f, viewport->WorkPos.y + fit.top), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    // A height of 0 leaves that axis to the automatic sizing.
    ImGui::SetNextWindowContentSize(ImVec2(fit.width, 0.0f));
    const bool palette_open = ImGui::Begin("command_palette", nullptr, palette_window_flags);
    draw_current_window_shadow(ShadowKind::Window);
    if (palette_open) {
        // Must be asked here, while the palette is the current window; inside the results it would
        // be about the child window.
        const bool appearing = ImGui::IsWindowAppearing();
        show_command_palette_body(query, items, highlighted, chosen, palette);
        add_space(6.0f);
        ImGui::Separator();
        show_palette_results(items, filter, highlighted, chosen, palette, appearing, fit);
        add_space(4.0f);
        ImGui::Separator();
        add_space(4.0f);
        show_palette_footer(palette);
    }
    // ImGui requires End after each Begin, even when Begin returned false.
    ImGui::End();
}

void show_command_palette_frame(App& app) {
    if (!app.palette) return;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
        app.palette.reset();
        return;
    }
    // Refers into app.palette, so it must not be used after the reset below.
    PaletteState& state = *app.palette;
    // The field edits this copy; the filter and the recent folders work from the text as it was
    // before this frame's typing.
    std::string query = state.query;
    const std::string filter = palette_filter_text(query);
    // Runs before the rows are built, so that they show the recent folders as just updated.
    update_recent_folders(state.recent, app.tasks, query, app.left_pane, app.right_pane, app.repaint);
    const PalettePlaces places{app.config.favorites, app.drives, app.left_pane, app.right_pane, state.recent.folders};
    const std::vector<PaletteItem> items = filter_palette_items(build_palette_items(places), filter);

    // The list may have become shorter since the last frame: a highlight of 9 with 4 rows left
    // becomes 3. The test for an empty list comes first because size() - 1 would wrap around.
    std::size_t highlighted = items.empty() ? 0 : std::min(state.highlighted, items.size() - 1);
    // The arrow keys stop at the last and the first row instead of going round.
    if (!items.empty() && ImGui::IsKeyPressed(ImGuiKey_DownArrow)) highlighted = std::min(highlighted + 1, items.size() - 1);
    if (!items.empty() && ImGui::IsKeyPressed(ImGuiKey_UpArrow) && highlighted > 0) --highlighted;

    std::optional<PaletteAction> chosen;
    show_command_palette(query, items, filter, highlighted, chosen);
    state.query = std::move(query);
    state.highlighted = highlighted;
    if (!chosen) return;
    // The query and highlight are stored before this, since state dies here. Closing first means
    // the action finds the palette already gone; chosen is a local and not part of that state.
    app.palette.reset();
    carry_out_palette_action(app, *chosen);
}

}  // namespace quennel
