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

// start_drag_out with the App's handlers; once the drag is over, the press that began it is handed
// back to the toolkit (the item it holds lets go, the button is up from the next frame).
void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext& gui, const std::vector<RowDropTarget>& targets);

}  // namespace quennel
