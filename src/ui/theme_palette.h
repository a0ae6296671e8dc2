// ThemePalette: the sixteen colours every window and panel draws with, chosen by the dark-mode
// flag of the installed visuals. A value, rebuilt at the top of each window or panel.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace quennel {

// An opaque colour from 0xRRGGBB, and one with alpha from 0xRRGGBBAA.
constexpr ImU32 rgb(std::uint32_t hex) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}
constexpr ImU32 rgba(std::uint32_t hex) {
    return IM_COL32((hex >> 24) & 0xFF, (hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF);
}
inline constexpr ImU32 transparent_colour = 0;

struct ThemePalette {
    ImU32 panel;             // panel background
    ImU32 window;            // window background
    ImU32 control_fill;      // fill of ordinary buttons and boxes (transparent)
    ImU32 hover;             // background of a hovered element
    ImU32 field;             // background of text fields and wells
    ImU32 border;            // borders and separators
    ImU32 text;              // main text, window titles
    ImU32 text_muted;        // secondary text, captions, unselected choices
    ImU32 primary;           // links, focus, fill of primary buttons
    ImU32 on_primary;        // label and icon colour on a primary fill
    ImU32 selection;         // background of selected or chosen items
    ImU32 selection_strong;  // a stronger tint of the selection colour
    ImU32 clear;             // fully transparent: "no fill" where a colour is required
    ImU32 accent;            // amber: warnings and highlights
    ImU32 danger;            // destructive actions, error and alert icons
    ImU32 success;           // success states

    bool operator==(const ThemePalette&) const = default;
};

ThemePalette theme_palette(bool dark);

// The palette of the visuals installed in the current GUI context (appearance.h).
ThemePalette current_theme_palette();

}  // namespace quennel
