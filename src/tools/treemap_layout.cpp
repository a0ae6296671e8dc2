#include "tools/treemap_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quennel {

namespace {

// Minimum and maximum where a NaN operand loses.
float min_of(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
double min_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
double max_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double worst_ratio(double row_sum, double smallest, double largest, double s2) {
    const double sum2 = row_sum * row_sum;
    return max_of(sum2 / (s2 * smallest), s2 * largest / sum2);
}

// The rows of the listed children in the rectangle: the i-th listed child (listed(i) is true for
// i = 0, 1, ... up to the end of the list) has area(i) > 0 and is placed by place(i, rect). After
// each row, stops when stop_after(end of the row) says so.
template <class Listed, class Area, class Place, class StopAfter>
void squarify_listed(const Listed& listed, const Area& area, TreemapRect rect, const Place& place, const StopAfter& stop_after) {
    std::size_t start = 0;
    while (listed(start)) {
        const float width = rect.max_x - rect.min_x;
        const float height = rect.max_y - rect.min_y;
        if (!(width > 0.0f) || !(height > 0.0f)) return;
        const double s = static_cast<double>(min_of(width, height));
        const double s2 = s * s;

        // The row: the next children as long as they do not make its worst aspect ratio worse.
        std::size_t end = start + 1;
        double row_sum = area(start);
        double smallest = row_sum, largest = row_sum;
        while (listed(end)) {
            const double a = area(end);
            const double current = worst_ratio(row_sum, smallest, largest, s2);
            const double with = worst_ratio(row_sum + a, min_of(smallest, a), max_of(largest, a), s2);
            if (!(current >= with)) break;  // a NaN closes the row too
            row_sum += a;
            smallest = min_of(smallest, a);
            largest = max_of(largest, a);
            ++end;
        }

        const float thickness = static_cast<float>(row_sum / s);
        if (width <= height) {
            // A strip across the full width at the top.
            const float strip = std::clamp(thickness, 0.0f, height);
            float x = rect.min_x;
            for (std::size_t i = start; i < end; ++i) {
                const float w = width * static_cast<float>(area(i) / row_sum);
                place(i, TreemapRect{x, rect.min_y, x + w, rect.min_y + strip});
                x += w;
            }
            rect.min_y += strip;
        } else {
            // A strip down the full height at the left.
            const float strip = std::clamp(thickness, 0.0f, width);
            float y = rect.min_y;
            for (std::size_t i = start; i < end; ++i) {
                const float h = height * static_cast<float>(area(i) / row_sum);
                place(i, TreemapRect{rect.min_x, y, rect.min_x + strip, y + h});
                y += h;
            }
            rect.min_x += strip;
        }
        if (stop_after(end)) return;
        start = end;
    }
}

// A rectangle's sides are both at least the minimum only when its area is at least the minimum's
// square (a row's cells share its thickness, which the rectangle's side caps); the margin keeps a
// child whose rounded sides could still pass.
constexpr double least_cell_area = static_cast<double>(treemap_min_side) * static_cast<double>(treemap_min_side) * (1.0 - 1e-4);

// What a layout keeps besides its cells: the figures of the folders, and the count of the children
// it looked at.
struct LayoutWork {
    TreemapFigures* figures = nullptr;  // none: found again for each folder
    std::uint64_t children_read = 0;
};

// The figures of a folder's children: the kept ones, else found (and kept).
TreemapFolderFigures figures_of(const DiskUsageNode& node, LayoutWork& work) {
    if (work.figures != nullptr) {
        if (const auto found = work.figures->find(&node); found != work.figures->end()) return found->second;
    }
    TreemapFolderFigures figures;
    for (std::size_t k = 0; k < node.children.size(); ++k) {
        figures.total += static_cast<double>(node.children[k].size);
        if (k > 0 && node.children[k].size > node.children[k - 1].size) figures.largest_first = false;
    }
    work.children_read += node.children.size();
    if (work.figures != nullptr) work.figures->emplace(&node, figures);
    return figures;
}

// The rectangles of the children of a folder laid out in `rect` (its inset rectangle) with that
// scale, indexed by child; the children it leaves out may be missing at its end. `read` counts the
// children looked at.
std::vector<TreemapRect> place_children(const DiskUsageNode& node, const TreemapRect& rect, double scale, bool largest_first,
                                        std::uint64_t& read) {
    const std::size_t count = node.children.size();
    const auto area_of = [&](std::size_t k) { return static_cast<double>(node.children[k].size) * scale; };
    std::vector<TreemapRect> placed;
    if (largest_first) {
        // With no child large enough, none gets a cell. From the first too small child on none
        // does, and only the row it joins still places larger ones (a row it opens holds none):
        // the children after it are not looked at. Those of size 0 (the last ones) are not listed.
        if (!(area_of(0) >= least_cell_area)) return placed;
        std::size_t small_from = SIZE_MAX;
        std::size_t looked = 1;
        const auto listed = [&](std::size_t k) {
            if (k >= count) return false;
            looked = std::max(looked, k + 1);
            const double a = area_of(k);
            if (a < least_cell_area) small_from = std::min(small_from, k);
            return a > 0.0;
        };
        const auto place = [&](std::size_t k, const TreemapRect& r) {
            if (placed.size() <= k) placed.resize(k + 1, TreemapRect{rect.min_x, rect.min_y, rect.min_x, rect.min_y});
            placed[k] = r;
        };
        squarify_listed(listed, area_of, rect, place, [&](std::size_t end) { return small_from <= end; });
        read += looked;
        return placed;
    }
    read += count;
    double largest = 0.0;
    for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, area_of(k));
    if (!(largest >= least_cell_area)) return placed;
    placed.assign(count, TreemapRect{rect.min_x, rect.min_y, rect.min_x, rect.min_y});
    std::vector<double> areas(count);
    std::vector<std::size_t> listed;
    listed.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        areas[k] = area_of(k);
        if (areas[k] > 0.0) listed.push_back(k);
    }
    squarify_row(listed, areas, rect, placed);
    return placed;
}

void layout_node(const DiskUsageNode& node, std::vector<std::uint32_t>& index_path, TreemapRect& rect, std::vector<TreemapCell>& cells,
                 LayoutWork& work) {
    const auto depth = static_cast<std::uint32_t>(index_path.size());
    cells.push_back(TreemapCell{index_path, &node, rect, depth});
    const double area = static_cast<double>(rect.max_x - rect.min_x) * static_cast<double>(rect.max_y - rect.min_y);
    if (!node.is_folder || node.children.empty() || area < treemap_min_subdivided_area) return;
    if (depth != 0) {
        rect = TreemapRect{rect.min_x + treemap_inset, rect.min_y + treemap_inset, rect.max_x - treemap_inset, rect.max_y - treemap_inset};
    }
    const float width = rect.max_x - rect.min_x;
    const float height = rect.max_y - rect.min_y;
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const TreemapFolderFigures figures = figures_of(node, work);
    if (!(figures.total > 0.0)) return;
    const double scale = static_cast<double>(width) * static_cast<double>(height) / figures.total;
    std::vector<TreemapRect> placed = place_children(node, rect, scale, figures.largest_first, work.children_read);
    index_path.push_back(0);
    for (std::size_t k = 0; k < placed.size(); ++k) {
        TreemapRect& r = placed[k];
        if (!(r.max_x - r.min_x >= treemap_min_side) || !(r.max_y - r.min_y >= treemap_min_side)) continue;
        index_path.back() = static_cast<std::uint32_t>(k);
        layout_node(node.children[k], index_path, r, cells, work);
    }
    index_path.pop_back();
}

}  // namespace

void squarify_row(std::span<const std::size_t> positions, std::span<const double> areas, TreemapRect rect, std::vector<TreemapRect>& out) {
    squarify_listed([&](std::size_t i) { return i < positions.size(); }, [&](std::size_t i) { return areas[positions[i]]; }, rect,
                    [&](std::size_t i, const TreemapRect& r) { out[positions[i]] = r; }, [](std::size_t) { return false; });
}

void layout_treemap(const DiskUsageNode& node, std::vector<std::uint32_t> index_path, TreemapRect& rect, std::vector<TreemapCell>& cells) {
    LayoutWork work;
    layout_node(node, index_path, rect, cells, work);
}

const std::vector<TreemapCell>& treemap_cells(TreemapCache& cache, const DiskUsageNode& folder, std::span<const std::uint32_t> index_path,
                                              std::uint64_t tree_generation, float width, float height) {
    const bool same = cache.valid && cache.tree_generation == tree_generation && cache.width == width && cache.height == height &&
                      std::equal(cache.index_path.begin(), cache.index_path.end(), index_path.begin(), index_path.end());
    if (same) return cache.cells;
    cache.cells.clear();
    if (cache.tree_generation != tree_generation) cache.figures.clear();
    cache.tree_generation = tree_generation;
    cache.index_path.assign(index_path.begin(), index_path.end());
    cache.width = width;
    cache.height = height;
    cache.valid = true;
    ++cache.layouts;
    TreemapRect rect{0.0f, 0.0f, width, height};
    std::vector<std::uint32_t> path = cache.index_path;
    LayoutWork work{&cache.figures};
    layout_node(folder, path, rect, cache.cells, work);
    cache.children_read += work.children_read;
    return cache.cells;
}

}  // namespace quennel
