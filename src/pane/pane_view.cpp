// The placeholder of an empty or unreadable folder, and the areas of each pane's last frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/text.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// Index 0 is the left pane and 1 the right, as areas_of maps them. The areas outlive the frame, so
// input handled between two drawings is matched against what was last recorded.
std::array<PaneHitAreas, 2> hit_areas;

PaneHitAreas& areas_of(Side side) { return hit_areas[side == Side::Left ? 0 : 1]; }

// A button of the placeholder: primary text on a transparent fill, corner radius 4, at least 26
// points high, centred horizontally.
bool centred_button(const ThemePalette& palette, std::string_view label, float width) {
    // The size is worked out by hand because centring needs the width before the button is placed.
    // The label is measured by its two ends, since a string_view need not end in a null.
    const ImVec2 size = ImVec2(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2.0f,
                               std::max(px(26.0f), ImGui::GetFrameHeight()));
    // A label wider than the pane starts at the left edge instead of moving out of it: width 200
    // and button 80 give an offset of 60, width 60 gives 0.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - size.x) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, palette.clear);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4.0f));
    // The toolkit does not display what follows "##" but counts it in the id, which keeps this
    // button apart from another one with the same label in the window.
    const std::string id = std::string(label) + "##placeholder";
    const bool clicked = ImGui::Button(id.c_str(), size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    return clicked;
}

void centred_text(ImFont* f, ImU32 colour, std::string_view text, float width) {
    // The font must be in place before the text is measured, because CalcTextSize uses the current
    // one.
    ScopedFont scoped(f);
    const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - w) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// A line of text that can be found by what it says.
void centred_named_text(ImFont* f, ImU32 colour, std::string_view text, float width) {
    centred_text(f, colour, text, width);
    // Plain text has no id in the toolkit, so a second item with an id made from the text is laid
    // over the same rectangle. It must directly follow the text, whose rectangle it reads as the
    // last item's.
    ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ImGui::GetID(text.data(), text.data() + text.size()), nullptr,
                   ImGuiItemFlags_NoNav);
}

void centred_icon(std::string_view name, ImU32 tint, float width) {
    const LucideImage icon = lucide_icon(name, tint, 22.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - icon.size) * 0.5f));
    show_lucide_image(icon);
}

}  // namespace

// The same object that last_pane_hit_areas gives out read-only, so a reader in the middle of the
// drawing sees the areas recorded so far.
PaneHitAreas& pane_hit_areas_for_drawing(Side side) { return areas_of(side); }
const PaneHitAreas& last_pane_hit_areas(Side side) { return areas_of(side); }

PlaceholderResult show_empty_folder_placeholder(const std::optional<std::string>& error_text, FailureHeading heading,
                                                const ThemePalette& palette, bool has_parent, bool archive) {
    PlaceholderResult result;
    const float width = ImGui::GetContentRegionAvail().x;
    const float free_h = ImGui::GetContentRegionAvail().y / zoom_factor();
    // Half of the height left after taking off 110 goes above the content, rounded to 1/32 of a
    // point. A height of 400 gives 145; a height of 100 falls back to 24 and gives 12.
    add_space(std::round(std::max(free_h - 110.0f, 24.0f) * 0.5f * 32.0f) / 32.0f);
    const float x0 = ImGui::GetCursorPosX();
    // The centring helpers add their offset to the current X, so each line first has to return to
    // the X where the content began.
    auto line_start = [&] { ImGui::SetCursorPosX(x0); };
    if (error_text) {
        line_start();
        const bool connection = heading == FailureHeading::ConnectionFailed;
        centred_icon(connection ? "unplug" : "shield-alert", palette.accent, width);
        add_space(8.0f);
        line_start();
        centred_named_text(text_style_font(TextStyle::Body), palette.text,
                           tr(connection ? pane_texts::connection_failed : pane_texts::access_denied), width);
        add_space(3.0f);
        line_start();
        centred_named_text(font(FontFamily::GeistMonoMedium, 11.5f), palette.text_muted, *error_text, width);
        // Without a parent folder there is no button, and back_to_parent keeps its initial value.
        if (has_parent) {
            add_space(10.0f);
            line_start();
            result.back_to_parent = centred_button(palette, tr(pane_texts::back_to_parent_folder), width);
        }
    } else {
        line_start();
        centred_icon("folder-open", palette.text_muted, width);
        add_space(8.0f);
        line_start();
        centred_text(text_style_font(TextStyle::Body), palette.text_muted, tr(pane_texts::folder_is_empty), width);
        // Archives are shown as read-only, so no button to create a folder is offered in them.
        if (!archive) {
            add_space(10.0f);
            line_start();
            result.new_folder = centred_button(palette, tr(pane_texts::new_folder), width);
        }
    }
    return result;
}

void show_loading_placeholder(const ThemePalette& palette) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float free_h = ImGui::GetContentRegionAvail().y / zoom_factor();
    add_space(std::round(std::max(free_h - 60.0f, 24.0f) * 0.5f * 32.0f) / 32.0f);
    const float x0 = ImGui::GetCursorPosX();
    const float spinner = px(22.0f);
    // Kept until the end: the item covering the whole loading state starts at this height, above
    // the spinner, and ends under the text.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::round(pos.x + (width - spinner) * 0.5f), pos.y));
    show_spinner(palette.text_muted, spinner);
    add_space(8.0f);
    ImGui::SetCursorPosX(x0);
    const ImVec2 text_min = ImGui::GetCursorScreenPos();
    centred_text(text_style_font(TextStyle::Body), palette.text_muted, tr(pane_texts::loading), width);
    // One item for the whole state, so that it can be found.
    ImGui::ItemAdd(ImRect(ImVec2(text_min.x, pos.y), ImVec2(text_min.x + width, ImGui::GetItemRectMax().y)), ImGui::GetID("##loading"));
}

}  // namespace quennel
