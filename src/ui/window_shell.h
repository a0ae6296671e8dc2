// The window shell: the frame handler it drives, the window's run, and the textures its drawing
// keeps besides the App.
//
// Index of this file:
// [SECTION] The frame handler and the window's run
// [SECTION] Shell resources
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "core/task_service.h"
#include "platform/window_host.h"
#include "ui/file_type_icons.h"
#include "ui/picture_textures.h"
#include "ui/texture_factory.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The frame handler and the window's run
//-----------------------------------------------------------------------------

// What the application does with the window, called on the UI thread.
class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // Once, after the window and the GUI context exist and before the first frame.
    virtual void on_start(WindowHost& host) { (void)host; }
    // Every frame, between the toolkit's NewFrame and Render.
    virtual void on_frame(WindowHost& host) = 0;
    // The window was asked to close (by the window manager or request_close): false keeps it open.
    virtual bool on_close_request(WindowHost& host) {
        (void)host;
        return true;
    }
    // The window is closing; last chance to save.
    virtual void on_exit(WindowHost& host) { (void)host; }
    // The service the shell's own background work runs on, after on_start (none: the shell runs none).
    virtual TaskService* task_service() { return nullptr; }
};

// The margin a window fitted to the screen keeps inside its work area, in pixels.
inline constexpr float window_fit_margin = 16.0f;

// One side of the window as it is made: value (a side of the size asked for) clamped to
// [minimum, work_area - margin], at most 16384; the minimum for a value that is not a number. A
// work area of 0 or less (none known) does not bound it.
int fitted_window_extent(float value, int minimum, int work_area);

// When the frame after one that began at `began` and was swapped at `swapped` may begin at the
// earliest; none after a frame no slower than a display refresh. A slower one (a software renderer
// drawing on the processors the work runs on) holds the next for twice as long, but lets it begin
// at most 80 ms after it began, and sooner where the next, taking twice as long, would otherwise
// swap more than 95 ms after it; within those 80 ms, never sooner than one and a half times what
// it took, so that drawing keeps at most 40 % of the time. So frames stay under 100 ms apart
// while the work shares the processors, even when one takes twice as long as the last.
std::optional<std::chrono::steady_clock::time_point> next_frame_floor(std::chrono::steady_clock::time_point began,
                                                                      std::chrono::steady_clock::time_point swapped,
                                                                      std::chrono::steady_clock::duration refresh_period);

// Opens the window and runs the frame loop until it closes. Returns 0 after a normal close; when
// no window can be made, prints "Error: {description}" to the standard error stream and returns 1.
int run_window(const WindowOptions& options, FrameHandler& handler);

//-----------------------------------------------------------------------------
// [SECTION] Shell resources
//-----------------------------------------------------------------------------

// What the window shell's drawing keeps besides the App: the textures made through the renderer.
// The frame handler owns them and hands them to the drawing passes, so the App holds no GUI object.
struct ShellResources {
    Texture app_icon;  // the toolbar's application icon (no id when it could not be made)
    // The About window's logo of the publisher's other product, made the first time the window is
    // drawn (a 1 x 1 pixel picture when its PNG cannot be decoded) and kept for the rest of the run.
    std::optional<Texture> about_logo;
    std::unique_ptr<FileIconTextures> file_icon_textures;  // the desktop theme's file-type icons
    std::unique_ptr<PictureTextures> pictures;             // thumbnails and the quick view's picture
};

// The application icon made from its pixels (none: no icon), an empty cache of the theme's
// file-type icons and no picture textures yet, all through the renderer's factory.
ShellResources make_shell_resources(TextureFactory& textures, const std::optional<WindowIcon>& app_icon);

}  // namespace quennel
