// The tab strip: one button per tab of a pane and the new-tab button. It reports what was clicked;
// the pane's drawing pass applies it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/composed_text.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

constexpr float tab_row_height = 30.0f;
constexpr float tab_gap = 7.0f;
constexpr float tab_padding = 10.0f;
constexpr float small_button = 16.0f;
constexpr float underline_height = 2.0f;

// By LocationKind.
constexpr std::string_view kind_icons[] = {"folder", "globe", "file-archive"};

std::string_view kind_icon(const Tab& tab) { return kind_icons[static_cast<std::size_t>(location_kind(tab.location))]; }

// A frameless button of at least 16 x 16 points around an icon at 12 points.
WidgetResponse small_icon_button(const char* id, ImVec2 min, std::string_view icon_name, ImU32 tint) {
    const float side = px(small_button);
    const WidgetResponse response = interact_with_rect(ImGui::GetID(id), min, ImVec2(min.x + side, min.y + side));
    const LucideImage icon = lucide_icon(icon_name, tint, 12.0f);
    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(min.x + (side - icon.size) * 0.5f, min.y + (side - icon.size) * 0.5f), icon);
    return response;
}

ImFont* title_font_of(bool active) { return font(active ? FontFamily::GeistSansMedium : FontFamily::Proportional, 13.0f); }

bool shows_pin(const Tab& tab, bool active) { return active || tab.pinned; }
bool shows_close(const Tab& tab, bool active, std::size_t tab_count) { return active && tab_count >= 2 && !tab.pinned; }

// The width one tab takes, as show_tab_button lays it out.
float tab_button_width(const Tab& tab, bool active, std::size_t tab_count) {
    const float gap = px(tab_gap);
    float width = 2.0f * px(tab_padding);
    if (shows_pin(tab, active)) width += px(small_button) + gap;
    width += lucide_icon(kind_icon(tab), 0, 13.0f).size + gap;
    ImFont* title_font = title_font_of(active);
    const float title_h = title_font->FontSize * title_font->Scale;
    width += title_font->CalcTextSizeA(title_h, FLT_MAX, 0.0f, tab_title(tab).c_str()).x;
    if (shows_close(tab, active, tab_count)) width += gap + px(small_button);
    return width;
}

// One tab at `pos`: its pin, kind icon, title and close button, then its underline. Returns the
// tab's rectangle.
ImRect show_tab_button(const RepaintHandle& repaint, const Tab& tab, std::size_t index, bool active, bool active_side, std::size_t tab_count,
                       const ThemePalette& palette, ImVec2 pos, TabStripRequests& requests) {
    const float row_h = px(tab_row_height);
    const float mid_y = pos.y + row_h * 0.5f;
    const float gap = px(tab_gap);
    const ImU32 text_colour = active ? palette.text : palette.text_muted;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float x = pos.x + px(tab_padding);

    if (shows_pin(tab, active)) {
        const ImVec2 min(x, mid_y - px(small_button) * 0.5f);
        const WidgetResponse pin = small_icon_button("##pin", min, "pin", tab.pinned ? palette.primary : palette.text_muted);
        item_hover_text(repaint, tr(tab.pinned ? pane_texts::unpin_tab_hint : pane_texts::pin_tab_hint));
        if (pin.clicked) requests.toggle_pin = index;
        x += px(small_button) + gap;
    }

    const LucideImage icon = lucide_icon(kind_icon(tab), text_colour, 13.0f);
    draw_lucide_image(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + gap;

    ImFont* title_font = title_font_of(active);
    const std::string title_text = tab_title(tab);
    std::string composed;
    const std::string_view title = composed_for_drawing(title_text, composed);
    const float title_h = title_font->FontSize * title_font->Scale;
    const ImVec2 title_size = title_font->CalcTextSizeA(title_h, FLT_MAX, 0.0f, title.data(), title.data() + title.size());
    draw_list->AddText(title_font, title_h, ImVec2(std::floor(x), std::floor(mid_y - title_h * 0.5f)), text_colour, title.data(),
                       title.data() + title.size());
    x += title_size.x;

    if (shows_close(tab, active, tab_count)) {
        x += gap;
        const ImVec2 min(x, mid_y - px(small_button) * 0.5f);
        const WidgetResponse close = small_icon_button("##close", min, "x", palette.text_muted);
        if (close.clicked) requests.close = index;
        x += px(small_button);
    }
    x += px(tab_padding);

    const ImRect rect(pos, ImVec2(x, pos.y + row_h));
    const ImU32 underline = active ? (active_side ? palette.primary : palette.border) : palette.clear;
    if (underline != palette.clear) {
        draw_list->AddRectFilled(ImVec2(rect.Min.x, rect.Max.y - px(underline_height)), rect.Max, underline);
    }
    return rect;
}

// How far the tabs are scrolled, kept by the toolkit for the strip between frames, with the active
// tab and the count it was last scrolled for.
struct StripScroll {
    float* offset;
    int* active;
    int* count;
};

StripScroll strip_scroll() {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    return {storage->GetFloatRef(ImGui::GetID("##strip_offset"), 0.0f), storage->GetIntRef(ImGui::GetID("##strip_active"), -1),
            storage->GetIntRef(ImGui::GetID("##strip_count"), -1)};
}

}  // namespace

// The tabs in a row, then the new-tab button. When they do not fit, the row scrolls between two
// arrows and the new-tab button stays at the right end: the active tab is brought into view each
// time it changes (or a tab comes or goes), the arrows and the mouse wheel scroll the rest.
TabStripRequests show_tab_strip(const Pane& pane, bool active_side, const ThemePalette& palette, const RepaintHandle& repaint) {
    TabStripRequests requests;
    const std::size_t tab_count = pane.tabs.size();
    const std::size_t active_index = pane.active;
    const ImVec2 layout_start = ImGui::GetCursorScreenPos();
    const float row_h = px(tab_row_height);
    const float side_px = px(20.0f);
    // The strip covers the pane's visible part (a pane narrower than its content scrolls sideways).
    const ImRect visible = ImGui::GetCurrentWindow()->InnerClipRect;
    const ImVec2 start(std::max(layout_start.x, visible.Min.x), layout_start.y);
    const float layout_right = layout_start.x + ImGui::GetContentRegionAvail().x;
    const float strip_right = start.x + std::max(std::min(layout_right, visible.Max.x) - start.x, side_px);

    std::vector<float> widths(tab_count);
    float total = 0.0f;
    for (std::size_t i = 0; i < tab_count; ++i) total += widths[i] = tab_button_width(pane.tabs[i], i == active_index, tab_count);
    // The room for the tabs without arrows; an arrow shows on a side where tabs are out of view.
    const float room = strip_right - start.x - side_px;
    const bool scrolled = total > room;
    const float arrow = px(small_button);
    const StripScroll scroll = strip_scroll();
    bool left_arrow = false;
    bool right_arrow = false;
    const auto width_with_arrows = [&] { return std::max(room - (left_arrow ? arrow : 0.0f) - (right_arrow ? arrow : 0.0f), 1.0f); };
    // The arrows as the offset asks, then the offset kept within what the tabs cover.
    const auto settle = [&] {
        for (int pass = 0; pass < 2; ++pass) {
            left_arrow = *scroll.offset > 0.5f;
            right_arrow = *scroll.offset + width_with_arrows() < total - 0.5f;
            *scroll.offset = std::clamp(*scroll.offset, 0.0f, std::max(total - width_with_arrows(), 0.0f));
        }
        left_arrow = *scroll.offset > 0.5f;
        right_arrow = *scroll.offset + width_with_arrows() < total - 0.5f;
    };
    if (!scrolled) {
        *scroll.offset = 0.0f;
    } else {
        if (*scroll.active != static_cast<int>(active_index) || *scroll.count != static_cast<int>(tab_count)) {
            float active_min = 0.0f;
            for (std::size_t i = 0; i < active_index && i < tab_count; ++i) active_min += widths[i];
            const float active_max = active_min + (active_index < tab_count ? widths[active_index] : 0.0f);
            // Scrolled to the active tab with the arrows its place leaves; a tab wider than the room
            // shows its start.
            for (int pass = 0; pass < 2; ++pass) {
                left_arrow = active_min > 0.5f;
                right_arrow = active_max < total - 0.5f;
                const float width = width_with_arrows();
                if (active_max > *scroll.offset + width) *scroll.offset = active_max - width;
                if (active_min < *scroll.offset) *scroll.offset = active_min;
            }
        }
        if (ImGui::IsMouseHoveringRect(ImVec2(start.x, start.y), ImVec2(strip_right, start.y + row_h)) && ImGui::IsWindowHovered()) {
            const ImGuiIO& io = ImGui::GetIO();
            const float wheel = io.MouseWheelH != 0.0f ? -io.MouseWheelH : -io.MouseWheel;
            *scroll.offset += wheel * px(40.0f);
        }
        settle();
        const float step = width_with_arrows() * 0.5f;
        const float mid_y = start.y + (row_h - arrow) * 0.5f;
        bool moved = false;
        if (left_arrow && small_icon_button("##tabs_left", ImVec2(start.x, mid_y), "chevron-left", palette.text_muted).clicked) {
            *scroll.offset -= step;
            moved = true;
        }
        if (right_arrow &&
            small_icon_button("##tabs_right", ImVec2(start.x + room - arrow, mid_y), "chevron-right", palette.text_muted).clicked) {
            *scroll.offset += step;
            moved = true;
        }
        if (moved) settle();
    }
    const float region_min = start.x + (left_arrow ? arrow : 0.0f);
    const float region_width = scrolled ? width_with_arrows() : std::max(total, 1.0f);
    *scroll.active = static_cast<int>(active_index);
    *scroll.count = static_cast<int>(tab_count);

    ImGui::PushClipRect(ImVec2(region_min, start.y), ImVec2(region_min + region_width, start.y + row_h), true);
    float x = region_min - *scroll.offset;
    for (std::size_t i = 0; i < tab_count; ++i) {
        const bool active = i == active_index;
        if (x + widths[i] < region_min || x > region_min + region_width) {
            x += widths[i];  // out of view
            continue;
        }
        ImGui::PushID(static_cast<int>(i));
        const ImRect rect = show_tab_button(repaint, pane.tabs[i], i, active, active_side, tab_count, palette, ImVec2(x, start.y), requests);
        ImGui::PushID("tab");
        const ImGuiID tab_id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(i));
        if (!active) {
            // Only an inactive tab is clickable as a whole; its pin keeps its own clicks.
            if (interact_with_rect(tab_id, rect.Min, rect.Max).clicked) {
                requests.activate = i;
                requests.strip_clicked = true;
            }
        } else {
            // The active tab is an item under the same id, without click sense.
            ImGui::ItemAdd(rect, tab_id, nullptr, ImGuiItemFlags_NoNav);
        }
        ImGui::PopID();
        x = rect.Max.x;
        ImGui::PopID();
    }
    ImGui::PopClipRect();

    // The new-tab button: the line icon "plus" at 13 points, frameless, after the tabs or at the
    // strip's right end.
    const float plus_x = scrolled ? strip_right - side_px : region_min + region_width;
    ImGui::SetCursorScreenPos(ImVec2(plus_x, start.y + (row_h - side_px) * 0.5f));
    const WidgetResponse plus = show_lucide_icon("plus", palette.text_muted, "##new_tab");
    item_hover_text(repaint, tr(pane_texts::new_tab_hint));
    if (plus.clicked) {
        requests.new_tab = true;
        requests.strip_clicked = true;
    }
    // The strip's row in the layout.
    ImGui::SetCursorScreenPos(layout_start);
    ImGui::Dummy(ImVec2(std::max(plus_x + side_px - layout_start.x, 1.0f), row_h));
    return requests;
}

}  // namespace quennel
