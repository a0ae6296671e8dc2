#include "tools/treemap_layout.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

void squarify_row(std::span<const std::size_t> positions, std::span<const double> areas, TreemapRect rect, std::vector<TreemapRect>& out,
                  std::size_t last_row_with) {
    std::size_t start = 0;
    while (start < positions.size()) {
        const float width = rect.max_x - rect.min_x;
        const float height = rect.max_y - rect.min_y;
        if (!(width > 0.0f) || !(height > 0.0f)) return;
        const double s = static_cast<double>(min_of(width, height));
        const double s2 = s * s;

        // The row: the next positions as long as they do not make its worst aspect ratio worse.
        std::size_t end = start + 1;
        double row_sum = areas[positions[start]];
        double smallest = row_sum, largest = row_sum;
        while (end < positions.size()) {
            const double a = areas[positions[end]];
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
                const float w = width * static_cast<float>(areas[positions[i]] / row_sum);
                out[positions[i]] = TreemapRect{x, rect.min_y, x + w, rect.min_y + strip};
                x += w;
            }
            rect.min_y += strip;
        } else {
            // A strip down the full height at the left.
            const float strip = std::clamp(thickness, 0.0f, width);
            float y = rect.min_y;
            for (std::size_t i = start; i < end; ++i) {
                const float h = height * static_cast<float>(areas[positions[i]] / row_sum);
                out[positions[i]] = TreemapRect{rect.min_x, y, rect.min_x + strip, y + h};
                y += h;
            }
            rect.min_x += strip;
        }
        if (last_row_with < end) return;
        start = end;
    }
}

void layout_treemap(const DiskUsageNode& node, std::vector<std::uint32_t> index_path, TreemapRect& rect, std::vector<TreemapCell>& cells) {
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
    double total = 0.0;
    for (const DiskUsageNode& c : node.children) total += static_cast<double>(c.size);
    if (!(total > 0.0)) return;
    const double scale = static_cast<double>(width) * static_cast<double>(height) / total;
    // A rectangle's sides are both at least the minimum only when its area is at least the
    // minimum's square (a row's cells share its thickness, which the rectangle's side caps; the
    // margin keeps a child whose rounded sides could still pass). With no child that large, none
    // gets a cell. Children largest first (as a scan makes them): from the first too small one on
    // none does, and only the row it opens or joins still places larger ones.
    const double least_area = static_cast<double>(treemap_min_side) * static_cast<double>(treemap_min_side) * (1.0 - 1e-4);
    const std::size_t count = node.children.size();
    std::size_t small_from = count;  // the first too small child, when the children are in order
    bool largest_first = true;
    double largest = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double a = static_cast<double>(node.children[k].size) * scale;
        largest = std::max(largest, a);
        if (k > 0 && node.children[k].size > node.children[k - 1].size) largest_first = false;
        if (a < least_area && small_from == count) small_from = k;
    }
    if (!(largest >= least_area)) return;
    std::vector<TreemapRect> placed(count, TreemapRect{rect.min_x, rect.min_y, rect.min_x, rect.min_y});
    std::vector<double> areas(count);
    std::vector<std::size_t> listed;
    listed.reserve(count);
    std::size_t last_row_with = SIZE_MAX;
    for (std::size_t k = 0; k < count; ++k) {
        areas[k] = static_cast<double>(node.children[k].size) * scale;
        if (!(areas[k] > 0.0)) continue;
        if (largest_first && k >= small_from && last_row_with == SIZE_MAX) last_row_with = listed.size();
        listed.push_back(k);
    }
    squarify_row(listed, areas, rect, placed, last_row_with);
    index_path.push_back(0);
    for (std::size_t k = 0; k < count; ++k) {
        TreemapRect& r = placed[k];
        if (!(r.max_x - r.min_x >= treemap_min_side) || !(r.max_y - r.min_y >= treemap_min_side)) continue;
        index_path.back() = static_cast<std::uint32_t>(k);
        layout_treemap(node.children[k], index_path, r, cells);
    }
}

const std::vector<TreemapCell>& treemap_cells(TreemapCache& cache, const DiskUsageNode& folder, std::span<const std::uint32_t> index_path,
                                              std::uint64_t tree_generation, float width, float height) {
    const bool same = cache.valid && cache.tree_generation == tree_generation && cache.width == width && cache.height == height &&
                      std::equal(cache.index_path.begin(), cache.index_path.end(), index_path.begin(), index_path.end());
    if (same) return cache.cells;
    cache.cells.clear();
    cache.tree_generation = tree_generation;
    cache.index_path.assign(index_path.begin(), index_path.end());
    cache.width = width;
    cache.height = height;
    cache.valid = true;
    ++cache.layouts;
    TreemapRect rect{0.0f, 0.0f, width, height};
    layout_treemap(folder, cache.index_path, rect, cache.cells);
    return cache.cells;
}

}  // namespace quennel
