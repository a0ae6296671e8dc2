/*
 * Draws the zoom controls and brings a changed scale into the ImGui context. The controls do not
 * change the zoom themselves: show_zoom_buttons writes a step code, which step_zoom can then carry
 * out. That overload updates the settings first and then applies the appearance if it was marked
 * as changed. The size helpers are shared by zoom_buttons_size and the drawing, so the space
 * reserved matches the space used.
 */
#include "app/zoom_ui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/app.h"
#include "app/zoom.h"
#include "core/text.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// A frameless icon button, drawn faded and inert when disabled, with its hover text.
bool zoom_icon_button(const char* icon, bool enabled, const ThemePalette& palette, std::string_view hover_text) {
    ImGui::BeginDisabled(!enabled);
    // GetColorU32 applies the disabled style's transparency.
    const WidgetResponse response = show_lucide_icon(icon, ImGui::GetColorU32(palette.text_muted));
    ImGui::EndDisabled();
    // Disabled items do not normally count as hovered; the flag keeps the hover text at the ends
    // of the range.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%.*s", static_cast<int>(hover_text.size()), hover_text.data());
    return enabled && response.clicked;
}

ImVec2 percent_text_size(ImFont* percent_font, const std::string& percent) {
    // Without the font, the current one is measured; otherwise the size must be the one given to
    // AddText in show_zoom_buttons, or the text would sit off centre.
    if (percent_font == nullptr) return ImGui::CalcTextSize(percent.c_str());
    return percent_font->CalcTextSizeA(percent_font->FontSize * percent_font->Scale, FLT_MAX, 0.0f, percent.c_str());
}

ImVec2 percent_button_size(ImVec2 text_size) {
    return ImVec2(std::max(px(44.0f), std::ceil(text_size.x + ImGui::GetStyle().FramePadding.x)), std::max(px(20.0f), text_size.y));
}

// The side of the zoom-in and zoom-out buttons (show_lucide_icon).
float zoom_icon_button_side() { return std::max(px(20.0f), lucide_icon("zoom-in", 0, 13.0f).size); }

}  // namespace

ImVec2 zoom_buttons_size(float scale) {
    const ImVec2 percent = percent_button_size(percent_text_size(font(FontFamily::GeistMonoMedium, 11.0f), zoom_percent_text(scale)));
    const float side = zoom_icon_button_side();
    // No gaps are counted, because show_zoom_buttons sets the horizontal spacing to 0: 20 + 44 +
    // 20 = 84 points at the minimum sizes.
    return ImVec2(side * 2.0f + percent.x, std::max(side, percent.y));
}

void step_zoom(App& app, ImGuiContext* context, std::uint8_t mode) {
    step_zoom(app, mode);
    apply_changed_appearance(app, context);
}

void apply_changed_appearance(App& app, ImGuiContext* context) {
    // The mark may also come from toggle_theme, so a pending theme change is applied here too.
    if (!app.appearance_changed) return;
    app.appearance_changed = false;
    apply_appearance(context, app.config.theme, app.config.font_size, app.config.scale);
}

bool show_zoom_in_button(bool enabled, const ThemePalette& palette) {
    return zoom_icon_button("zoom-in", enabled, palette, tr("Agrandir l'interface (Ctrl +)", "Zoom in (Ctrl +)"));
}

bool show_zoom_out_button(bool enabled, const ThemePalette& palette) {
    return zoom_icon_button("zoom-out", enabled, palette, tr("Reduire l'interface (Ctrl \u2212)", "Zoom out (Ctrl \u2212)"));
}

void show_zoom_buttons(float scale, const ThemePalette& palette, std::uint8_t& request) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    // The limit lies just under the top level 2, so 1.75 can still grow and 2 cannot, without an
    // exact float comparison.
    if (show_zoom_in_button(scale < 1.999f, palette)) request = zoom_in_step;

    ImGui::SameLine();
    ImFont* percent_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string percent = zoom_percent_text(scale);
    const ImVec2 text_size = percent_text_size(percent_font, percent);
    const ImVec2 size = percent_button_size(text_size);
    const WidgetResponse percent_button = interactive_item(ImGui::GetID("##zoom_percent"), size);
    // Only the drawing is skipped when the item is clipped; its hover and click are still handled
    // below.
    if (ImGui::IsItemVisible()) {
        const ImVec2 pos(std::floor((percent_button.min.x + percent_button.max.x - text_size.x) * 0.5f),
                         std::floor((percent_button.min.y + percent_button.max.y - text_size.y) * 0.5f));
        ImGui::GetWindowDrawList()->AddText(percent_font, percent_font ? percent_font->FontSize * percent_font->Scale : ImGui::GetFontSize(),
                                            pos, ImGui::GetColorU32(palette.text_muted), percent.c_str());
    }
    if (percent_button.hovered) ImGui::SetTooltip("%s", std::string(tr("Taille reelle (Ctrl 0)", "Actual size (Ctrl 0)")).c_str());
    if (percent_button.clicked) request = zoom_reset_step;

    ImGui::SameLine();
    if (show_zoom_out_button(scale > 0.501f, palette)) request = zoom_out_step;
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

}  // namespace quennel
