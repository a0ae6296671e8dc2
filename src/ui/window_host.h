// The window shell's side of the window: the frame handler it drives and the window's run.
#pragma once

#include "platform/window_host.h"

namespace quennel {

// What the application does with the window, called on the UI thread.
class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // Once, after the window and the GUI context exist and before the first frame.
    virtual void on_start(WindowHost& host) { (void)host; }
    // Every frame, between the toolkit's NewFrame and Render.
    virtual void on_frame(WindowHost& host) = 0;
    // The window is closing; last chance to save.
    virtual void on_exit(WindowHost& host) { (void)host; }
};

// Opens the window and runs the frame loop until it closes. Returns 0 after a normal close; when
// no window can be made, prints "Error: {description}" to the standard error stream and returns 1.
int run_window(const WindowOptions& options, FrameHandler& handler);

}  // namespace quennel
