// The `font_size` of the settings as the program applies it: one rule for the text styles and for
// what is sized to hold their text.
#pragma once

#include <algorithm>
#include <cmath>

namespace quennel {

inline constexpr float default_font_size = 15.0f;
inline constexpr float min_font_size = 6.0f;
inline constexpr float max_font_size = 48.0f;

// NaN and infinities give 15, other values are clamped to [6, 48].
inline float usable_font_size(float font_size) {
    return std::isfinite(font_size) ? std::clamp(font_size, min_font_size, max_font_size) : default_font_size;
}

}  // namespace quennel
