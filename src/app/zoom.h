// The interface zoom: the setting `scale`, in fixed steps from 50 % to 200 %, changed by the zoom
// keys, the status bar's zoom buttons and the command palette.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>

#include "ui/theme_palette.h"

namespace quennel {

struct App;

inline constexpr std::array<float, 11> zoom_levels{0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};

// Step codes of a zoom request; no_zoom_request means none in the frame.
inline constexpr std::uint8_t zoom_in_step = 0;
inline constexpr std::uint8_t zoom_out_step = 1;
inline constexpr std::uint8_t zoom_reset_step = 2;
inline constexpr std::uint8_t no_zoom_request = 255;

// The scale one step from `scale`: in, the first level above scale + 0.001 (else 2); out, the
// first level below scale - 0.001 (else 0.5); any other mode, 1.
float next_zoom_scale(float scale, std::uint8_t mode);

// Stores the next scale; when it differs by more than 0.001, re-applies the appearance to the
// context and saves the settings.
void step_zoom(App& app, ImGuiContext* context, std::uint8_t mode);

// "125%" in English, "125 %" with a no-break space in French.
std::string zoom_percent_text(float scale);

// The three zoom controls in a row (in, percentage, out); the control clicked in this frame
// writes its step code into request, which is left alone otherwise.
void show_zoom_buttons(float scale, const ThemePalette& palette, std::uint8_t& request);
// The size the three controls take, for placing them before they are drawn.
ImVec2 zoom_buttons_size(float scale);
// One icon button each; disabled at the end of the range.
bool show_zoom_in_button(bool enabled, const ThemePalette& palette);
bool show_zoom_out_button(bool enabled, const ThemePalette& palette);

}  // namespace quennel
