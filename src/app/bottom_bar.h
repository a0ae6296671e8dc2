// The bottom bar's texts: the legend of function keys, the counts of the active tab and the free
// space of its drive. The bar itself is drawn by bottom_bar_panel.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "pane/tab.h"
#include "platform/drives.h"

namespace quennel {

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
