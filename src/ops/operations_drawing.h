// Drawing helpers shared by the operations views (drawing files only).
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

// A button of the prompts and queue controls: at least 26 points high, corners of 4, no fill, the
// label in the view's text colour. True when clicked.
inline bool prompt_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.clear, palette.text, "", label).clicked;
}

}  // namespace quennel
