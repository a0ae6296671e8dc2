// The Compare / Sync window's content: the title row, both roots, the options row (compare again,
// "Show identical", the scan's or the copies' progress, what could not be read), the criterion
// chips with the fingerprint progress, the table of rows with their actions, the button row with
// its status line and, under it, each failed row of the last sync with its reason. The
// criterion, the filter and the rows' actions are changed in place; everything else comes back as
// requests, which the drawing pass carries out right after the window.
#pragma once

#include <vector>

#include "tools/compare_state.h"
#include "ui/appearance.h"

namespace quennel {

inline constexpr float compare_window_width = 960.0f;
inline constexpr float compare_window_height = 560.0f;

// The default width in points: at least compare_window_width, wider when the table's columns need
// it for their texts in either language at the current zoom.
float compare_default_width();

// Draws the content into the current window.
void show_compare_window(CompareState& state, const ThemePalette& palette, CompareWindowRequests& requests);

// The result grid: one row per shown CompareRow, in order (only those in view drawn), leaving
// `below` pixels of the window to what follows it. A chosen action changes its row.
void show_compare_table(const ThemePalette& palette, CompareState& state, float below);

}  // namespace quennel
