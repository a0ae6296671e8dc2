// The logic pass of every frame, before the drawing pass: what background work reported is taken
// in without waiting; it draws nothing, sets no status message and opens no message box.
#pragma once

#include "ui/window_host.h"

namespace quennel {

struct App;

// The last step is the watch upkeep of both panes (directory watching and background re-listing).
void run_frame_logic(App& app, WindowHost& host);

}  // namespace quennel
