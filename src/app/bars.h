// What the main window's bars show and change, without drawing: the toolbar's switches of the
// settings (each saved at once with the whole settings file), the interface zoom's steps, and the
// bottom bar's legend of function keys, counts of the active tab and free space of its drive. The
// bars are drawn by bars_panel.h.
//
// Index of this file:
// [SECTION] Toolbar switches
// [SECTION] Zoom steps
// [SECTION] Bottom bar texts
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "pane/tab.h"
#include "platform/drives.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Toolbar switches
//-----------------------------------------------------------------------------

// Dark <-> Zidov, marked for the drawing pass to apply (from the next frame on), saved.
void toggle_theme(App& app);
// Fr <-> En: both language flags (the interface's and the file-operations library's), saved.
void toggle_language(App& app);
// The view mode of both panes, saved even when unchanged.
void set_view_mode(App& app, ViewMode mode);
void toggle_verify_after_copy(App& app);
// Ctrl+H, the toolbar's and the palette's hidden-files switch: inverted, every tab reloaded, saved.
void toggle_show_hidden(App& app);

//-----------------------------------------------------------------------------
// [SECTION] Zoom steps
//-----------------------------------------------------------------------------

// The interface zoom: the setting `scale`, in fixed steps from 50 % to 200 %, changed by the zoom
// keys, the status bar's zoom buttons and the command palette.
inline constexpr std::array<float, 11> zoom_levels{0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f, 1.75f, 2.0f};

// Step codes of a zoom request; no_zoom_request means none in the frame.
inline constexpr std::uint8_t zoom_in_step = 0;
inline constexpr std::uint8_t zoom_out_step = 1;
inline constexpr std::uint8_t zoom_reset_step = 2;
inline constexpr std::uint8_t no_zoom_request = 255;

// The scale one step from `scale`: in, the first level above scale + 0.001 (else 2); out, the
// first level below scale - 0.001 (else 0.5); any other mode, 1.
float next_zoom_scale(float scale, std::uint8_t mode);

// Stores the next scale; when it differs by more than 0.001, marks the appearance for re-applying
// (App::appearance_changed) and saves the settings.
void step_zoom(App& app, std::uint8_t mode);

// "125%" in English, "125 %" with a no-break space in French.
std::string zoom_percent_text(float scale);

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar texts
//-----------------------------------------------------------------------------

// One cell of the legend: a key text and its caption. Not clickable.
struct FunctionKeyCell {
    std::string_view key;
    TextPair caption;
};

// The legend's cells in order; a key joins the legend with the subsystem that handles it.
std::span<const FunctionKeyCell> function_key_cells();

// The counts of a tab: items (".." never counted); the selected entries and their size (folders
// with the size their entry holds); the size of the files when nothing is selected.
struct TabCounts {
    std::size_t items = 0;
    std::size_t selected = 0;
    std::uint64_t selected_size = 0;
    std::uint64_t files_size = 0;
};
TabCounts tab_counts(const Tab& tab);

// "{n} / {m} selected - {size}" with a selection, else "{m} item(s) - {size}".
std::string tab_counts_text(const TabCounts& counts);

// The drive that holds the path: the longest root that is a leading part of it, compared component
// by component (the later one among equals); none when no root is.
const DriveInfo* drive_of_path(const std::vector<DriveInfo>& drives, std::string_view path);

// "{free} free of {total}".
std::string free_space_text(const DriveInfo& drive);

}  // namespace quennel
