// Drawing helpers shared by the operations views (drawing files only).
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "ops/operations_view_areas.h"
#include "ui/appearance.h"
#include "ui/theme_palette.h"
#include "ui/widgets.h"

namespace quennel {

// The last item's rectangle, recorded under the operation and control name.
inline void record_last_item(std::uint64_t operation, std::string_view control) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    record_operations_control(ControlArea{operation, std::string(control), min.x, min.y, max.x, max.y});
}

// A button of the prompts and queue controls: at least 26 points high, corners of 4, no fill, the
// label in the view's text colour. True when clicked; the button is recorded.
inline bool prompt_button(const ThemePalette& palette, std::string_view label, std::uint64_t operation, std::string_view control) {
    const bool clicked = icon_text_button(palette.clear, palette.text, "", label).clicked;
    record_last_item(operation, control);
    return clicked;
}

}  // namespace quennel
