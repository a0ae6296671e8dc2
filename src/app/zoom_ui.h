// The zoom's controls and its application to the GUI context (zoom.h holds the steps).
#pragma once

#include <imgui.h>

#include <cstdint>

#include "ui/appearance.h"

namespace quennel {

struct App;

// step_zoom, then a changed appearance applied to the context.
void step_zoom(App& app, ImGuiContext* context, std::uint8_t mode);

// Applies the settings' theme, font size and scale to the context when the App marked them
// changed, and clears the mark.
void apply_changed_appearance(App& app, ImGuiContext* context);

// The three zoom controls in a row (in, percentage, out); the control clicked in this frame
// writes its step code into request, which is left alone otherwise.
void show_zoom_buttons(float scale, const ThemePalette& palette, std::uint8_t& request);
// The size the three controls take, for placing them before they are drawn.
ImVec2 zoom_buttons_size(float scale);
// One icon button each; disabled at the end of the range.
bool show_zoom_in_button(bool enabled, const ThemePalette& palette);
bool show_zoom_out_button(bool enabled, const ThemePalette& palette);

}  // namespace quennel
