// The disk-usage window's state while it is open: the scan's receiver, the analysed folder, the
// zoom path, the tree once it arrived and the progress totals; the intake of the scan's messages,
// the breadcrumbs, the figures the window shows (list width, entry colours, shares, tooltips) and
// the requests the window hands back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_files.h"
#include "tools/disk_usage_scan.h"
#include "tools/treemap_layout.h"
#include "tools/treemap_paint.h"

namespace quennel {

// The treemap's paint as the drawing layer's vertices, kept by the window between frames.
struct TreemapMesh;

struct DiskUsageState {
    explicit DiskUsageState(LocalPath root) : root_path(std::move(root)) {}

    std::optional<DiskUsageScan> receiver;  // from the start of a scan until the state is dropped
    LocalPath root_path;
    std::vector<std::uint32_t> zoom_path;  // child positions from the root to the folder shown
    std::optional<DiskUsageNode> tree;     // none until Done
    std::uint64_t files_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    UsageUnreadable unreadable;  // of the tree shown
    bool scanning = true;

    // Computed once per tree: its node count (the header) and its generation (the treemap's key).
    std::uint64_t node_count = 0;
    std::uint64_t tree_generation = 0;
    TreemapCache treemap;
    std::vector<TreemapPaint> treemap_paint;
    std::uint64_t treemap_paint_layouts = 0;      // the layout treemap_paint was made for
    std::vector<TreemapOutlineBar> treemap_bars;  // of treemap_paint, at treemap_bars_scale
    std::uint64_t treemap_bars_layouts = 0;
    float treemap_bars_scale = 0.0f;
    std::shared_ptr<TreemapMesh> treemap_mesh;  // made and read by the window only
};

// The paint of the cells, made again when the treemap was laid out again.
const std::vector<TreemapPaint>& treemap_paint_of(DiskUsageState& state, const std::vector<TreemapCell>& cells);
// The outline bars of that paint at `scale` pixels per point, made again for a new paint or scale.
const std::vector<TreemapOutlineBar>& treemap_bars_of(DiskUsageState& state, float scale);

// Takes every waiting message without blocking; true when one arrived. A scan whose task went
// without a Done ends the scanning state with no tree. The tree Done replaces is handed back, for
// the caller to free off the frame.
bool take_disk_usage_messages(DiskUsageState& state, std::optional<DiskUsageNode>* replaced = nullptr);

// The folder the window shows: zoom_path followed from the root up to the first index out of
// range; with the index path actually followed.
struct UsageFolder {
    const DiskUsageNode* node = nullptr;
    std::vector<std::uint32_t> index_path;
};
UsageFolder current_usage_folder(const DiskUsageNode& root, std::span<const std::uint32_t> zoom_path);

struct UsageCrumb {
    std::string name;  // on one line (usage_name_text)
    std::vector<std::uint32_t> index_path;
};
// The root, then each node along the zoom path (indexes out of range skipped).
std::vector<UsageCrumb> zoom_path_crumbs(const DiskUsageNode& root, std::span<const std::uint32_t> zoom_path);

// What the window asked for in one frame, carried out after it in this order: close (else
// cancel), rescan, else the new zoom path.
struct DiskUsageRequests {
    bool close = false;
    bool cancel = false;
    bool rescan = false;
    std::optional<std::vector<std::uint32_t>> zoom_path;
};

//-----------------------------------------------------------------------------
// Figures of the window
//-----------------------------------------------------------------------------

// Fixed colours, the same in both themes (0xRRGGBB).
inline constexpr std::uint32_t usage_background_rgb = 0x0B0C0E;
inline constexpr std::uint32_t usage_empty_folder_rgb = 0x333842;
inline constexpr std::uint32_t usage_no_extension_rgb = 0x82848C;

// The width of the entry list in a body of that width.
float disk_usage_list_width(float body_width);

// The lower-case extension of the path's last component ("" for none, a leading dot or "..").
std::string usage_extension(std::string_view path);

// The colour of a file entry (0xRRGGBB), from a hash of its lower-case extension.
std::uint32_t usage_entry_rgb(std::string_view path);

// The child's share of its folder, 0 when the folder is empty.
float usage_share(std::uint64_t size, std::uint64_t folder_size);
// "12.5%".
std::string usage_share_text(float share);

// The three lines of a treemap cell's tooltip: name, "{size} ({share} %)", path.
std::string usage_tooltip_text(const DiskUsageNode& node, std::uint64_t folder_size, std::string_view path);

// A node's name as the window draws it: on one line, each control character (a newline) as its
// picture.
std::string usage_name_text(const DiskUsageNode& node);

// The tooltip of a list entry: its name, then "{allocated} used on disk - {apparent} apparent".
std::string usage_entry_tooltip_text(const DiskUsageNode& node);

// The header's line on what could not be read ("" when everything was), and its tooltip: the
// first paths, one a line.
std::string usage_unreadable_text(const UsageUnreadable& unreadable);
std::string usage_unreadable_tooltip(const UsageUnreadable& unreadable);

// The window's title.
std::string disk_usage_title(const DiskUsageState& state);

}  // namespace quennel
