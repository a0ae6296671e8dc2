// Program start-up and exit: the settings, the interface language, the start path from the command
// line and the main window's options with the built-in icon; then the window's run, which creates
// the App once the window and its renderer exist, drives it until the window closes and saves at
// exit.
//
// Index of this file:
// [SECTION] Command line and window options
// [SECTION] Creating the App
// [SECTION] Saving at exit
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/app.h"
#include "core/channel.h"
#include "platform/window_host.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Command line and window options
//-----------------------------------------------------------------------------

// The first argument (after the program's own path) that names an existing file or folder,
// symbolic links followed, made absolute against the current folder; none when no argument does.
// No argument is an option.
std::optional<PathString> pick_start_path(std::span<const std::string_view> arguments);

// The stored `window_size` as the window's inner size: each side clamped to [minimum, 16384], a
// side that is not a finite number taking the default (1440 x 880).
inline constexpr int main_window_min_width = 760;
inline constexpr int main_window_min_height = 480;
inline constexpr float main_window_max_side = 16384.0f;
std::array<float, 2> usable_window_size(const std::array<float, 2>& stored);

// The application's window icon, a PNG file built into the program.
std::span<const std::uint8_t> embedded_app_icon_png();
// The About window's logo of the publisher's other product (600 x 132), a PNG built in the same way.
std::span<const std::uint8_t> embedded_other_product_logo_png();

// The PNG decoded to 8-bit RGBA rows; none when it cannot be decoded.
std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png);

// Title "Quennel Zidov", application id "Quennel", the stored size, the minimum size, the icon.
WindowOptions main_window_options(const AppConfig& config);

// The entry point: returns the process's exit status (0 after a normal close, 1 with "Error: ..."
// on the standard error stream when the window cannot be made). It runs the window, so it is
// defined with the App's frame handler (main_window.cpp).
int start_program(int argc, char** argv);

//-----------------------------------------------------------------------------
// [SECTION] Creating the App
//-----------------------------------------------------------------------------

// What the window shell gives the application creator.
struct CreationContext {
    std::optional<std::uint64_t> window_handle;
    RepaintHandle repaint;        // usable from any thread
    int max_texture_side = 4096;  // the renderer's largest texture side (the quick view's pictures)
};

// Builds both panes (from the active tab session, else from `left_path` and `right_path`), opens
// the start path, lists the drives, creates the caches and the directory watcher and opens the
// About dialog unless `hide_about_on_startup` is set. Never fails. The appearance and the textures
// are the window shell's (main_window.h).
std::unique_ptr<App> create_app(const CreationContext& context, AppConfig config, std::optional<PathString> start_path);

// Opens the start path in the active tab of the active pane: a folder itself; for a file its folder,
// with the cursor on the file and the file selected. A path without a folder to open does nothing.
void open_start_path(App& app, const PathString& start_path);

//-----------------------------------------------------------------------------
// [SECTION] Saving at exit
//-----------------------------------------------------------------------------

// Copies the paths of both panes' active tabs into `left_path` and `right_path` and saves the
// settings; nothing else is written at exit.
void save_on_exit(App& app);

// Once after the load: a status message that the settings file is one that saves leave as it is.
void tell_settings_not_saved(App& app);

}  // namespace quennel
