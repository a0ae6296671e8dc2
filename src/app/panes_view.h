// The two file panels in the main window's central area, and one panel (a pane) drawn from top to
// bottom: tab strip, toolbar, path bar, quick-filter row, then the listing or a placeholder. Each
// part draws from the pane and reports requests, applied to the App right after the part.
#pragma once

#include "settings/app_config.h"
#include "ui/appearance.h"
#include "ui/window_shell.h"

namespace quennel {

struct App;

// The dual-pane layout: the left pane in a resizable side panel (220 points at least, leaving 220
// to the right pane), the right pane in the rest. Also shows the failures the openers reported.
void show_left_pane_panel(App& app, ShellResources& resources);

// The central area's margins (points) around the panes; compact panes have none above and below.
inline constexpr ImVec2 central_margin{8.0f, 8.0f};

// The height, in pixels, the central area needs for each pane's strips above its listing and a
// list of three rows, packed (compact) or not: the bars of the main window give way before the
// panes pack, the panes pack before their lists get less.
float panes_min_height(bool compact);

// One side's pane in a frame filled with the pane background, over a fill of the colour `under`
// (the frame's own fill is not drawn again over the same colour).
void paint_pane_frame(App& app, ShellResources& resources, Side side, ImU32 under);

// One pane, applying the requests of each part right after it. Returns the screen height where the
// parts below the toolbar begin.
float show_pane(App& app, ShellResources& resources, Side side, const ThemePalette& palette, bool active_side);

}  // namespace quennel
