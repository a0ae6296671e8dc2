/*
 * Builds the full set of interface colours for the dark or the light look. One flag decides:
 * callers pass it themselves or let current_theme_palette read it from the installed visuals. Each
 * call returns a fresh value, so a palette held across a theme switch keeps the old colours.
 */
#include "ui/theme_palette.h"

#include "ui/appearance.h"

namespace quennel {

ThemePalette theme_palette(bool dark) {
    if (dark) {
        // Designated initialisers must follow the member order of ThemePalette, and one left out
        // becomes 0, which is fully transparent.
        return ThemePalette{
            .panel = rgb(0x0C0E14),
            .window = rgb(0x12141C),
            .control_fill = transparent_colour,
            .hover = rgb(0x171923),
            .field = rgb(0x10121A),
            .border = rgb(0x1E212B),
            .text = rgb(0xF1F3F7),
            .text_muted = rgb(0x7D8394),
            .primary = rgb(0x5B84E8),
            .on_primary = rgb(0x0C0E14),
            .selection = rgb(0x16203A),
            .selection_strong = rgb(0x1D2C50),
            .clear = transparent_colour,
            .accent = rgb(0xD9A63C),
            .danger = rgb(0xE85147),
            .success = rgb(0x3E9E6C),
        };
    }
    return ThemePalette{
        .panel = rgb(0xFDFCFA),
        .window = rgb(0xF7F5F0),
        .control_fill = transparent_colour,
        .hover = rgb(0xF1F3F7),
        .field = rgb(0xFFFFFF),
        .border = rgb(0xDDE1EB),
        .text = rgb(0x0C0E14),
        .text_muted = rgb(0x5A6072),
        .primary = rgb(0x1E3A8A),
        .on_primary = rgb(0xFDFCFA),
        .selection = rgb(0xEDF1FA),
        .selection_strong = rgb(0xD9E1F5),
        .clear = transparent_colour,
        .accent = rgb(0xC98A00),
        .danger = rgb(0xC8322A),
        .success = rgb(0x137A4E),
    };
}

ThemePalette current_theme_palette() { return theme_palette(visuals_dark()); }

}  // namespace quennel
