// The bottom bar: a legend of function keys on the left, the status bar on the right (status
// message, counts of the active tab, free space of its drive, version label, zoom buttons). Drawn
// from App every frame; it keeps nothing between frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/bottom_bar.h"
#include "ui/appearance.h"

namespace quennel {

struct App;
class BarRow;

// The bottom panel's content; zoom_request receives the step of a zoom button clicked this frame
// (left alone otherwise).
void show_function_key_bar_layout(App& app, const ThemePalette& palette, std::uint8_t& zoom_request);
void show_bottom_bar(BarRow& row, App& app, const ThemePalette& palette, std::uint8_t& zoom_request);
// One legend cell, 4 points right of the previous one.
void show_function_key_cell(BarRow& row, const FunctionKeyCell& cell, const ThemePalette& palette, bool first);
void show_status_bar(BarRow& row, std::uint8_t& zoom_request, const ThemePalette& palette, float scale, const std::vector<DriveInfo>& drives,
                     std::optional<std::string_view> status_message, const Tab& tab, const TabCounts& counts);

}  // namespace quennel
