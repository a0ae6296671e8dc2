// The drawing pass of every frame: the window fitted to the monitor once, the zoom keys, the panels
// of the main window in their fixed order, then the modal dialog; a changed appearance is applied
// to the GUI context at its end.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>

#include "ui/window_shell.h"

namespace quennel {

struct App;

// The viewport commands that fit a window into the monitor: shrunk to the monitor minus 16 (never
// below 400 x 300) and moved at least 8 inside it. The inner size is sent when the width or the
// height changes (then the position too), the position alone when only it changes.
struct WindowFit {
    std::optional<ImVec2> inner_size;
    std::optional<ImVec2> outer_position;
};
WindowFit fit_window_to_monitor(const WindowRect& outer, ImVec2 monitor);

// Step 2 of the pass: fits the window on the first frame that knows the monitor size and the
// window's rectangle, then never again.
void fit_window_once(App& app, WindowHost& host);

// The zoom key of this frame, consumed: Ctrl+0 (reset), else Ctrl+Plus or Ctrl+Equals (in), else
// Ctrl+Minus (out); none without one.
std::optional<std::uint8_t> take_zoom_key();

// Sizes in points of the panels that depend on counts.
float operations_panel_height(std::size_t operations);
float operations_list_height(std::size_t operations);
float journal_panel_height(std::size_t entries);

void show_main_window(App& app, ShellResources& resources, WindowHost& host);

}  // namespace quennel
