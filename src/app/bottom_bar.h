// The bottom bar: a legend of function keys on the left, the status bar on the right (status
// message, counts of the active tab, free space of its drive, version label, zoom buttons). Drawn
// from App every frame; it keeps nothing between frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "pane/tab.h"
#include "platform/drives.h"
#include "ui/theme_palette.h"

namespace quennel {

struct App;
class BarRow;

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

// The bottom panel's content; zoom_request receives the step of a zoom button clicked this frame
// (left alone otherwise).
void show_function_key_bar_layout(App& app, const ThemePalette& palette, std::uint8_t& zoom_request);
void show_bottom_bar(BarRow& row, App& app, const ThemePalette& palette, std::uint8_t& zoom_request);
// One legend cell, 4 points right of the previous one.
void show_function_key_cell(BarRow& row, const FunctionKeyCell& cell, const ThemePalette& palette, bool first);
void show_status_bar(BarRow& row, std::uint8_t& zoom_request, const ThemePalette& palette, float scale, const std::vector<DriveInfo>& drives,
                     std::optional<std::string_view> status_message, const Tab& tab, const TabCounts& counts);

}  // namespace quennel
