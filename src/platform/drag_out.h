// Dragging files out of the window to other X11 applications: an XDND (version 5) drag source.
// The files are offered as text/uri-list with the copy action only. The drag runs on a connection of
// its own with a hidden window of its own (the source window of the protocol and the owner of
// XdndSelection), so the toolkit's event queue is left alone; it blocks the calling thread until the
// drag is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/path_text.h"
#include "core/result.h"

struct _XDisplay;  // Xlib's Display

namespace quennel {

// Where a drag ended.
enum class DropPlace : std::uint8_t {
    Nothing,    // canceled (Escape, time limit): nothing dropped anywhere
    Outside,    // released outside our window: over another application (see `delivered`) or over
                // a window that takes no XDND drops, where nothing is delivered
    OwnWindow,  // released over our own window (no XDND message is sent to it)
};

struct DragOutResult {
    DropPlace place = DropPlace::Nothing;
    // The pointer when the drag ended, in physical pixels: on the root window and relative to our
    // own window's top-left corner.
    std::int32_t root_x = 0;
    std::int32_t root_y = 0;
    std::int32_t window_x = 0;
    std::int32_t window_y = 0;
    // An XDND application took the drop and reported it done and accepted (XdndFinished).
    bool delivered = false;
};

struct DragOutOptions {
    // The mouse button held since the drag began; its release drops.
    unsigned int button = 1;
    // Safeguard: a drag still running after this long is canceled, so the window never stays frozen.
    std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
    // At the release, how long to wait for the target's answer to the last position.
    std::chrono::milliseconds status_timeout{std::chrono::seconds(2)};
    // After XdndDrop, how long to serve the files and wait for XdndFinished.
    std::chrono::milliseconds finish_timeout{std::chrono::seconds(5)};
};

// Runs a drag of the files from our window `window` (the X11 window id) whose toolkit talks to the
// X server through `display` (glfwGetX11Display()); call it while the button is held. The toolkit's
// implicit pointer grab is released and the pointer taken over until the button is released or
// Escape is pressed. The toolkit never sees that release: tell it afterwards
// (ImGui: io.AddMouseButtonEvent(button - 1, false)).
// Fails, with a text for the user, when the display or window is missing ("unsupported window
// handle"), there is no path or one is not absolute, or the pointer cannot be taken.
Result<DragOutResult> run_drag_out(_XDisplay* display, unsigned long window, const std::vector<PathString>& paths,
                                   const DragOutOptions& options = {});

}  // namespace quennel
