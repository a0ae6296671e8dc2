// The interface zoom: the setting `scale`, in fixed steps from 50 % to 200 %, changed by the zoom
// keys, the status bar's zoom buttons and the command palette. The buttons and the keys are the
// drawing pass's (zoom_ui.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

// Stores the next scale; when it differs by more than 0.001, marks the appearance for re-applying
// (App::appearance_changed) and saves the settings.
void step_zoom(App& app, std::uint8_t mode);

// "125%" in English, "125 %" with a no-break space in French.
std::string zoom_percent_text(float scale);

}  // namespace quennel
