// The squarified treemap of a size tree: a flat list of cells, one per node large enough to show,
// in pre-order (a folder's cell before the cells inside it), each child's area proportional to its
// size. Pure computation; TreemapCache keeps the last layout so that a window lays out a tree once
// per (tree, zoom, size) and not every frame, and what it read of the folders it subdivided, so
// that laying the tree out again looks at the children that get cells and not at the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "tools/disk_usage_scan.h"

namespace quennel {

struct TreemapRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    bool operator==(const TreemapRect&) const = default;
};

struct TreemapCell {
    std::vector<std::uint32_t> index_path;  // child positions from the scan root to the node
    const DiskUsageNode* node = nullptr;    // the tree outlives the cells
    TreemapRect rect;
    std::uint32_t depth = 0;  // the length of index_path
};

// Folders below this area (square points) show their own cell only.
inline constexpr double treemap_min_subdivided_area = 50.0;
// The gutter each folder below the top leaves on every side.
inline constexpr float treemap_inset = 1.5f;
// Children narrower or lower than this get no cell.
inline constexpr float treemap_min_side = 1.0f;

// Appends the cells of the node and of its visible descendants, in pre-order. `rect` is shrunk in
// place by the inset of a folder that is subdivided.
void layout_treemap(const DiskUsageNode& node, std::vector<std::uint32_t> index_path, TreemapRect& rect, std::vector<TreemapCell>& cells);

// Places the listed children (positions, all of area > 0) in the rectangle, rows along the shorter
// side; out[position] receives each one's rectangle, the others keep theirs.
void squarify_row(std::span<const std::size_t> positions, std::span<const double> areas, TreemapRect rect, std::vector<TreemapRect>& out);

// What a layout reads of a folder's children besides those that get cells: their total size and
// whether they are largest first (as a scan makes them; then the children after the first too small
// one are not looked at).
struct TreemapFolderFigures {
    double total = 0.0;
    bool largest_first = true;
};
using TreemapFigures = std::unordered_map<const DiskUsageNode*, TreemapFolderFigures>;

// The last layout: its key and its cells, laid out in (0, 0) - (width, height).
struct TreemapCache {
    std::uint64_t tree_generation = 0;
    std::vector<std::uint32_t> index_path;
    float width = -1.0f;
    float height = -1.0f;
    bool valid = false;
    std::vector<TreemapCell> cells;
    std::uint64_t layouts = 0;        // how many times it was laid out
    TreemapFigures figures;           // of the folders of that tree laid out so far
    std::uint64_t children_read = 0;  // by its layouts: the children they looked at
};

// The cells of `folder` (at `index_path` in the tree of that generation) in a width x height area
// at the origin: the cached ones when the key is the same.
const std::vector<TreemapCell>& treemap_cells(TreemapCache& cache, const DiskUsageNode& folder, std::span<const std::uint32_t> index_path,
                                              std::uint64_t tree_generation, float width, float height);

}  // namespace quennel
