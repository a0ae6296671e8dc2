/*
 * Moves app.config.scale along the fixed zoom levels and formats it for display; a real change is
 * marked and saved by step_zoom.
 */
#include "app/zoom.h"

#include <cmath>

#include "app/app.h"
#include "core/text.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

constexpr float zoom_epsilon = 0.001f;

}  // namespace

float next_zoom_scale(float scale, std::uint8_t mode) {
    if (mode == zoom_in_step) {
        for (const float level : zoom_levels) {
            // The margin keeps a scale just short of a level from stepping onto that level: 1.0995
            // goes to 1.25, not 1.1.
            if (level > scale + zoom_epsilon) return level;
        }
        return zoom_levels.back();
    }
    if (mode == zoom_out_step) {
        for (auto it = zoom_levels.rbegin(); it != zoom_levels.rend(); ++it) {
            if (*it < scale - zoom_epsilon) return *it;
        }
        return zoom_levels.front();
    }
    return 1.0f;
}

void step_zoom(App& app, std::uint8_t mode) {
    const float previous = app.config.scale;
    const float next = next_zoom_scale(previous, mode);
    app.config.scale = next;
    // A scale that is not a number compares as changed, so it is replaced, applied and saved.
    if (!(std::fabs(next - previous) <= zoom_epsilon)) {
        app.appearance_changed = true;
        save_config(app.config);
    }
}

std::string zoom_percent_text(float scale) {
    // Rounded, not cut: 0.9 as a float is slightly below 0.9, and cutting would show 89.
    const long percent = std::lround(static_cast<double>(scale) * 100.0);
    return std::to_string(percent) + std::string(tr("\u00A0%", "%"));
}

}  // namespace quennel
