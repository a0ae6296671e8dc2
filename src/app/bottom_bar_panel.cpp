/*
 * Draws the bottom bar in immediate mode from the App's current values. show_bottom_bar places the
 * legend cells from the left and counts the active tab, then show_status_bar places its parts from
 * the right edge inwards through a RightGroup. Both halves share one BarRow, so the order of the
 * calls sets the order on screen.
 */
#include "app/bottom_bar_panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/bar_drawing.h"
#include "app/product.h"
#include "app/status_message.h"
#include "app/zoom_ui.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float legend_gap = 4.0f;
constexpr float status_gap = 8.0f;

// Places items from right to left: the first gets no gap, each later one a gap of status_gap. One
// instance has to serve the whole status bar, because first_ is what tells them apart.
class RightGroup {
public:
    explicit RightGroup(BarRow& row) : row_(row) {}
    void place(ImVec2 size) {
        row_.place_right(size, first_ ? 0.0f : px(status_gap));
        first_ = false;
    }

private:
    BarRow& row_;
    bool first_ = true;
};

// The one-pixel line is not scaled, its margins are: where px(4.0f) gives 4, the width is 4 + 4 +
// 1 = 9.
ImVec2 separator_size() { return ImVec2(px(4.0f) * 2.0f + 1.0f, std::max(px(18.0f), ImGui::GetFrameHeight())); }

void separator(RightGroup& group, const ThemePalette& palette) {
    group.place(separator_size());
    toolbar_separator(palette);
}

void label(RightGroup& group, ImFont* font, ImU32 colour, std::string_view text) {
    const ImVec2 size = measure_text(font, text);
    group.place(size);
    // The position is read after the placing and before Dummy, which moves the cursor on. Dummy
    // reserves the space, as drawing through the draw list takes none in the layout.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    draw_text(ImGui::GetWindowDrawList(), font, pos, colour, text);
}

}  // namespace

void show_function_key_cell(BarRow& row, const FunctionKeyCell& cell, const ThemePalette& palette, bool first) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string_view caption = cell.caption.get();
    const ImVec2 key_size = measure_text(mono, cell.key);
    const ImVec2 caption_size = measure_text(mono, caption);
    const ImVec2 margin(px(7.0f), px(1.0f));
    const float gap = px(5.0f);
    // With px leaving values as they are, a key 12 wide and a caption 30 wide give 14 + 12 + 5 +
    // 30 = 61.
    const ImVec2 size(margin.x * 2.0f + key_size.x + gap + caption_size.x, margin.y * 2.0f + std::max(key_size.y, caption_size.y));
    const ImVec2 pos = row.place_left(size, first ? 0.0f : px(legend_gap));
    ImGui::Dummy(size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(palette.control_fill), px(4.0f));
    // Both texts are centred on this line, so they stay level even if their heights differ.
    const float mid_y = pos.y + size.y * 0.5f;
    draw_text(draw_list, mono, ImVec2(pos.x + margin.x, mid_y - key_size.y * 0.5f), palette.primary, cell.key);
    draw_text(draw_list, mono, ImVec2(pos.x + margin.x + key_size.x + gap, mid_y - caption_size.y * 0.5f), palette.text_muted, caption);
}

void show_status_bar(BarRow& row, std::uint8_t& zoom_request, const ThemePalette& palette, float scale, const std::vector<DriveInfo>& drives,
                     std::optional<std::string_view> status_message, const Tab& tab, const TabCounts& counts) {
    // Parts are placed in the reverse of their reading order: the zoom buttons end up rightmost,
    // the status message leftmost.
    RightGroup group(row);
    group.place(zoom_buttons_size(scale));
    show_zoom_buttons(scale, palette, zoom_request);
    separator(group, palette);
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    label(group, mono, palette.text_muted, version_label);
    // When no drive root leads the path, the separator goes along with the text, so two separators
    // never stand side by side.
    if (const DriveInfo* drive = drive_of_path(drives, tab.path)) {
        separator(group, palette);
        label(group, mono, palette.text_muted, free_space_text(*drive));
    }
    separator(group, palette);
    ImFont* body = text_style_font(TextStyle::Body);
    label(group, body, palette.text, tab_counts_text(counts));
    if (status_message) {
        separator(group, palette);
        // A long message gives way to the legend.
        ImGui::PushClipRect(ImVec2(row.left(), row.top()), ImVec2(row.right() + 1e6f, row.top() + row.height()), true);
        // The clip cuts on the left, at row.left(). Its far right edge sets no limit of its own,
        // because the rectangle is intersected with the clip already in force.
        label(group, body, palette.text_muted, *status_message);
        ImGui::PopClipRect();
    }
}

void show_bottom_bar(BarRow& row, App& app, const ThemePalette& palette, std::uint8_t& zoom_request) {
    const std::span<const FunctionKeyCell> cells = function_key_cells();
    // The legend comes first, so that the status bar reads row.left() for its clip after the cells
    // have been placed.
    for (std::size_t i = 0; i < cells.size(); ++i) show_function_key_cell(row, cells[i], palette, i == 0);
    const Tab& tab = active_tab(active_pane(app));
    const TabCounts counts = tab_counts(tab);
    show_status_bar(row, zoom_request, palette, app.config.scale, app.drives, shown_status_message(app, StatusClock::now()), tab, counts);
}

void show_function_key_bar_layout(App& app, const ThemePalette& palette, std::uint8_t& zoom_request) {
    BarRow row(true);
    show_bottom_bar(row, app, palette, zoom_request);
}

}  // namespace quennel
