// The zoom `scale` of the settings as the program applies it.
#pragma once

#include <algorithm>
#include <cmath>

namespace quennel {

inline constexpr float min_zoom_scale = 0.5f;
inline constexpr float max_zoom_scale = 2.0f;

// NaN and infinities give 1.0, other values are clamped to [0.5, 2].
inline float usable_scale(float scale) { return std::isfinite(scale) ? std::clamp(scale, min_zoom_scale, max_zoom_scale) : 1.0f; }

}  // namespace quennel
