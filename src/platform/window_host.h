// What the application sees of the window it runs in: repaint requests, the window's state and
// its viewport commands, and what a window is opened with. The window shell (src/ui) implements
// it; the headless test harness does too.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"

namespace quennel {

// A window's outer rectangle (frame included), in logical pixels of the desktop.
struct WindowRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Draw the next frame at once / after the given delay (the earliest request wins).
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    // A repaint request usable from any thread (watcher and worker threads), valid for as long as
    // the holder keeps it, even after the window has closed (it then asks for nothing).
    virtual RepaintHandle repaint_handle() = 0;

    virtual bool is_minimized() const = 0;
    virtual bool is_occluded() const = 0;
    // The window has the keyboard focus.
    virtual bool is_focused() const = 0;

    // The native window handle (the X11 window id), 0 when there is none.
    virtual std::uint64_t native_handle() const = 0;

    // Size of the monitor the window is on, in logical pixels; 0 x 0 while unknown.
    virtual void monitor_size(float& width, float& height) const = 0;
    // The window's outer rectangle; none while unknown.
    virtual std::optional<WindowRect> outer_rect() const = 0;
    virtual void set_inner_size(float width, float height) = 0;
    virtual void set_outer_position(float x, float y) = 0;

    // Files dropped onto the window since the last call.
    virtual std::vector<std::string> take_dropped_files() = 0;

    // Closes the window after the current frame.
    virtual void request_close() = 0;
};

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct WindowOptions {
    std::string title;
    std::string app_id;  // the X11 class name; the instance name is its lower-case form
    float width = 1440.0f;
    float height = 880.0f;
    int min_width = 760;
    int min_height = 480;
    std::vector<WindowIcon> icons;
};

}  // namespace quennel
