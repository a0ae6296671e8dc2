// The path bar (the editable folder of the active tab, the item count, the read-only badge of an
// archive) and the quick-filter row under it.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"
#include "ui/appearance.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

constexpr float row_height = 28.0f;
constexpr float field_text_size = 12.5f;
constexpr float status_text_size = 11.5f;
constexpr float pill_radius = 9.0f;

float text_width(ImFont* f, std::string_view text) {
    return f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// A rounded pill: margin 7 left and right, 1 top and bottom, an icon at 10 points, 5 points, the
// label, both in colour. Drawn with its left edge at x, centred on mid_y; returns its width.
float draw_pill(float x, float mid_y, ImU32 fill, ImU32 colour, std::string_view icon_name, std::string_view label) {
    ImFont* f = font(FontFamily::Proportional, status_text_size);
    const float label_h = f->FontSize * f->Scale;
    const LucideImage icon = lucide_icon(icon_name, colour, 10.0f);
    const float w = px(7.0f) + icon.size + px(5.0f) + text_width(f, label) + px(7.0f);
    const float h = std::max(icon.size, label_h) + px(2.0f);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 min(x, std::floor(mid_y - h * 0.5f));
    draw_list->AddRectFilled(min, ImVec2(min.x + w, min.y + h), fill, px(pill_radius));
    draw_lucide_image(draw_list, ImVec2(x + px(7.0f), mid_y - icon.size * 0.5f), icon);
    draw_list->AddText(f, label_h, ImVec2(std::floor(x + px(7.0f) + icon.size + px(5.0f)), std::floor(mid_y - label_h * 0.5f)), colour,
                       label.data(), label.data() + label.size());
    return w;
}

float pill_width(std::string_view label) {
    ImFont* f = font(FontFamily::Proportional, status_text_size);
    return px(7.0f) + px(10.0f) + px(5.0f) + text_width(f, label) + px(7.0f);
}

// The count at the right edge and, for an archive tab, the read-only badge to its left.
void show_path_bar_status(const std::string& count_text, bool archive, const ThemePalette& palette, float right, float mid_y) {
    ImFont* f = font(FontFamily::Proportional, status_text_size);
    const float h = f->FontSize * f->Scale;
    const float w = text_width(f, count_text);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddText(f, h, ImVec2(std::floor(right - w), std::floor(mid_y - h * 0.5f)), palette.text_muted, count_text.c_str());
    if (archive) {
        const std::string label = pane_texts::read_only_badge.str();
        const ImU32 fill = (palette.accent & ~IM_COL32_A_MASK) | (static_cast<ImU32>(40) << IM_COL32_A_SHIFT);
        draw_pill(right - w - px(6.0f) - pill_width(label), mid_y, fill, palette.accent, "lock", label);
    }
}

}  // namespace

PathBarResult show_path_bar(std::size_t item_count, Tab& tab, bool focus_request, bool show_hidden, const ThemePalette& palette) {
    PathBarResult result;
    const std::string count_text = path_bar_count_text(item_count);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float row_h = px(row_height);
    const float mid_y = start.y + row_h * 0.5f;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float field_w = std::max(px(40.0f), avail - px(static_cast<float>(count_text.size()) * 6.5f + 14.0f));

    {
        ScopedFont field_font(FontFamily::GeistMonoMedium, field_text_size);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(px(4.0f), px(2.0f)));
        const float field_h = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(start.x, std::floor(mid_y - field_h * 0.5f)));
        ImGui::SetNextItemWidth(field_w);
        const ImGuiID id = ImGui::GetID("##path_field");
        if (focus_request) {
            // The field takes the keyboard in the next frame, as if the user had clicked it.
            ImGui::FocusWindow(ImGui::GetCurrentWindow());
            ImGuiContext& g = *ImGui::GetCurrentContext();
            g.NavNextActivateId = id;
            g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
        }
        // Escape leaves the field without undoing the typing (the toolkit would restore the text
        // the field had when it was entered).
        const bool leaving_by_escape = ImGui::GetActiveID() == id && ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        const std::string typed = leaving_by_escape ? tab.path_text : std::string();
        ImGui::InputText("##path_field", &tab.path_text);
        const bool left_field = ImGui::IsItemDeactivated();
        result.field_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        ImGui::PopStyleVar();
        if (leaving_by_escape && left_field) tab.path_text = typed;
        const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
        if (left_field && enter) {
            if (std::optional<PathBarMessage> message = submit_path_text(tab, show_hidden)) result.message = std::move(message);
        }
    }

    show_path_bar_status(count_text, location_is_read_only(tab.location), palette, start.x + avail, mid_y);
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(avail, row_h));
    return result;
}

void show_quick_filter_row(const Tab& tab, std::size_t shown, std::size_t total, const ThemePalette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImFont* f = font(FontFamily::Proportional, status_text_size);
    const float h = f->FontSize * f->Scale;
    const float row_h = std::max(h, px(10.0f)) + px(2.0f);
    const float mid_y = start.y + row_h * 0.5f;
    float x = start.x + px(10.0f);
    const std::string pill = quick_filter_pill_text(tab.filter_text, shown, total);
    x += draw_pill(x, mid_y, palette.selection, palette.primary, "filter", pill);
    x += ImGui::GetStyle().ItemSpacing.x;
    const std::string hint = pane_texts::filter_clear_hint.str();
    ImGui::GetWindowDrawList()->AddText(f, h, ImVec2(std::floor(x), std::floor(mid_y - h * 0.5f)), palette.text_muted, hint.c_str());
    x += text_width(f, hint);
    ImGui::Dummy(ImVec2(std::max(1.0f, x - start.x), row_h));
}

}  // namespace quennel
