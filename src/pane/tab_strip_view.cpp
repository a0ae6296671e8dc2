// The tab strip: one button per tab of a pane and the new-tab button. It reports what was clicked;
// the pane's drawing pass applies it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

constexpr float tab_row_height = 30.0f;
constexpr float tab_gap = 7.0f;
constexpr float tab_padding = 10.0f;
constexpr float small_button = 16.0f;
constexpr float underline_height = 2.0f;

std::string_view kind_icon(const Tab& tab) {
    if (remote_of(tab) != nullptr) return "globe";
    if (archive_of(tab) != nullptr) return "file-archive";
    return "folder";
}

// A frameless button of at least 16 x 16 points around an icon at 12 points.
WidgetResponse small_icon_button(const char* id, ImVec2 min, std::string_view icon_name, ImU32 tint) {
    const float side = px(small_button);
    const WidgetResponse response = interact_with_rect(ImGui::GetID(id), min, ImVec2(min.x + side, min.y + side));
    const LucideImage icon = lucide_icon(icon_name, tint, 12.0f);
    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(min.x + (side - icon.size) * 0.5f, min.y + (side - icon.size) * 0.5f), icon);
    return response;
}

// One tab at `pos`: its pin, kind icon, title and close button, then its underline. Returns the
// tab's rectangle.
ImRect show_tab_button(const RepaintHandle& repaint, const Tab& tab, std::size_t index, bool active, bool active_side, std::size_t tab_count, const ThemePalette& palette,
                       ImVec2 pos, TabStripRequests& requests) {
    const float row_h = px(tab_row_height);
    const float mid_y = pos.y + row_h * 0.5f;
    const float gap = px(tab_gap);
    const ImU32 text_colour = active ? palette.text : palette.text_muted;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float x = pos.x + px(tab_padding);

    if (active || tab.pinned) {
        const ImVec2 min(x, mid_y - px(small_button) * 0.5f);
        const WidgetResponse pin = small_icon_button("##pin", min, "pin", tab.pinned ? palette.primary : palette.text_muted);
        item_hover_text(repaint, tr(tab.pinned ? pane_texts::unpin_tab_hint : pane_texts::pin_tab_hint));
        if (pin.clicked) requests.toggle_pin = index;
        x += px(small_button) + gap;
    }

    const LucideImage icon = lucide_icon(kind_icon(tab), text_colour, 13.0f);
    draw_lucide_image(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + gap;

    ImFont* title_font = font(active ? FontFamily::GeistSansMedium : FontFamily::Proportional, 13.0f);
    const std::string title = tab_title(tab);
    const float title_h = title_font->FontSize * title_font->Scale;
    const ImVec2 title_size = title_font->CalcTextSizeA(title_h, FLT_MAX, 0.0f, title.c_str());
    draw_list->AddText(title_font, title_h, ImVec2(std::floor(x), std::floor(mid_y - title_h * 0.5f)), text_colour, title.c_str());
    x += title_size.x;

    if (active && tab_count >= 2 && !tab.pinned) {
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

}  // namespace

TabStripRequests show_tab_strip(const Pane& pane, bool active_side, const ThemePalette& palette, const RepaintHandle& repaint) {
    TabStripRequests requests;
    const std::size_t tab_count = pane.tabs.size();
    const std::size_t active_index = pane.active;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float row_h = px(tab_row_height);
    float x = start.x;
    for (std::size_t i = 0; i < tab_count; ++i) {
        ImGui::PushID(static_cast<int>(i));
        const bool active = i == active_index;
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

    // The new-tab button: the line icon "plus" at 13 points, frameless.
    const float side_px = px(20.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, start.y + (row_h - side_px) * 0.5f));
    const WidgetResponse plus = show_lucide_icon("plus", palette.text_muted, "##new_tab");
    item_hover_text(repaint, tr(pane_texts::new_tab_hint));
    if (plus.clicked) {
        requests.new_tab = true;
        requests.strip_clicked = true;
    }
    // The strip's row in the layout.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(std::max(x + side_px - start.x, 1.0f), row_h));
    return requests;
}

}  // namespace quennel
