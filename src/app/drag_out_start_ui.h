// The drawing pass's start of a drag out of a pane (drag_out_start.h), with the window system's
// drag unless the App holds handlers of its own (tests).
#pragma once

#include <cstddef>
#include <vector>

#include "pane/listing_items.h"
#include "settings/app_config.h"

struct ImGuiContext;

namespace quennel {

struct App;

// start_drag_out with the App's handlers.
void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext& gui, const std::vector<RowDropTarget>& targets);

// Each frame of the drawing pass: while a drag runs, the next frame is asked for at the display's
// pace; once it is over, the press that began it is handed back to the toolkit (the item it holds
// lets go, the button is up from the next frame) and its end is taken (take_drag_out_end).
void continue_drag_out(App& app, ImGuiContext& gui);

}  // namespace quennel
