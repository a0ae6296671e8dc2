// Program start-up: the settings, the interface language, the start path from the command line and
// the main window's options, then the window's run, which drives the App until the window closes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "settings/app_config.h"
#include "platform/window_host.h"

namespace quennel {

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

// The PNG decoded to 8-bit RGBA rows; none when it cannot be decoded.
std::optional<WindowIcon> decode_window_icon(std::span<const std::uint8_t> png);

// Title "Quennel Zidov", application id "Quennel", the stored size, the minimum size, the icon.
WindowOptions main_window_options(const AppConfig& config);

// The entry point: returns the process's exit status (0 after a normal close, 1 with "Error: ..."
// on the standard error stream when the window cannot be made). It runs the window, so it is
// defined with the App's frame handler (app_window.cpp).
int start_program(int argc, char** argv);

}  // namespace quennel
