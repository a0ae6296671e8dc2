// How a treemap layout is painted: each cell's fill, outline and hit role, and the folder outlines
// as merged bars. Made once per layout: by the scan's task for the layout it sends with its tree,
// by the window after a zoom or a resize.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/treemap_layout.h"

namespace quennel {

// How a treemap cell is painted and hit, one per cell in the same order, so that a frame reads one
// small array instead of the tree.
struct TreemapPaint {
    TreemapRect rect;
    std::uint32_t rgb = 0;  // the fill (files and empty folders)
    bool filled = false;    // no children: filled, and shows a tooltip
    bool outlined = false;  // a folder with children below the top: outlined
    bool folder = false;    // a click on it zooms into it

    bool operator==(const TreemapPaint&) const = default;
};

std::vector<TreemapPaint> treemap_paint(const std::vector<TreemapCell>& cells);

// A piece of the folder outlines, in pixels relative to the treemap's origin.
struct TreemapOutlineBar {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;

    bool operator==(const TreemapOutlineBar&) const = default;
};

// The 1-pixel outlines of the outlined cells, at `scale` pixels per point, as rectangles covering
// what the outlines cover: along each side of a cell inside it, the sides that touch along one line
// (the cells of a row, two neighbours' facing sides) merged into one rectangle, so that their
// number grows with the rows of the layout more than with its cells.
std::vector<TreemapOutlineBar> treemap_outline_bars(const std::vector<TreemapPaint>& paint, float scale);

// A layout with its paint and its outline bars, all made at once off the frame.
struct TreemapPrepared {
    TreemapCache layout;
    std::vector<TreemapPaint> paint;
    float scale = 0.0f;  // pixels per point of the bars
    std::vector<TreemapOutlineBar> bars;
};

// The top of the tree (laid out as the window's first frame of it would) in a width x height area
// (points), painted and outlined at `scale`.
void prepare_treemap(TreemapPrepared& prepared, const DiskUsageNode& root, float width, float height, float scale);

}  // namespace quennel
