// The disk-usage window's content: title row, header (progress or totals), breadcrumbs, and the
// entry list beside the treemap of the folder shown. It reads the state (the treemap's cache is
// the only thing it updates) and hands back the frame's requests.
#pragma once

#include <string_view>

#include "tools/disk_usage_state.h"
#include "ui/appearance.h"

namespace quennel {

// The window's identity and sizes (points).
inline constexpr const char* disk_usage_window_identity = "disk_usage_window";

void show_disk_usage_window(DiskUsageState& state, std::string_view title, const ThemePalette& palette, DiskUsageRequests& requests);

void show_disk_usage_header(const DiskUsageState& state, const ThemePalette& palette, DiskUsageRequests& requests);
void show_disk_usage_breadcrumbs(const DiskUsageState& state, const ThemePalette& palette, DiskUsageRequests& requests);
// The entry list and the treemap of the folder (at index_path) in a body of that size.
void show_disk_usage_treemap(DiskUsageState& state, const UsageFolder& folder, ImVec2 body, const ThemePalette& palette,
                             DiskUsageRequests& requests);

}  // namespace quennel
