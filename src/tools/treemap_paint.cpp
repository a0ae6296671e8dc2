#include "tools/treemap_paint.h"

#include <algorithm>

#include "tools/disk_usage_state.h"

namespace quennel {

std::vector<TreemapPaint> treemap_paint(const std::vector<TreemapCell>& cells) {
    std::vector<TreemapPaint> paint;
    paint.reserve(cells.size());
    for (const TreemapCell& cell : cells) {
        TreemapPaint p;
        p.rect = cell.rect;
        p.folder = cell.node->is_folder;
        p.filled = cell.node->children.empty();
        p.outlined = cell.depth != 0 && p.folder && !p.filled;
        if (p.filled) p.rgb = p.folder ? usage_empty_folder_rgb : usage_entry_rgb(cell.node->name);
        paint.push_back(p);
    }
    return paint;
}

namespace {

// Merges the bars that touch or overlap along one axis and have the same extent across it: first
// along `first` (x or y), then along the other one.
void merge_bars(std::vector<TreemapOutlineBar>& bars, bool along_x_first) {
    using Bar = TreemapOutlineBar;
    const auto pass = [&](bool along_x) {
        if (bars.size() < 2) return;
        const auto lo = [along_x](const Bar& b) { return along_x ? b.min_x : b.min_y; };
        const auto hi = [along_x](const Bar& b) { return along_x ? b.max_x : b.max_y; };
        const auto across_lo = [along_x](const Bar& b) { return along_x ? b.min_y : b.min_x; };
        const auto across_hi = [along_x](const Bar& b) { return along_x ? b.max_y : b.max_x; };
        std::sort(bars.begin(), bars.end(), [&](const Bar& a, const Bar& b) {
            if (across_lo(a) != across_lo(b)) return across_lo(a) < across_lo(b);
            if (across_hi(a) != across_hi(b)) return across_hi(a) < across_hi(b);
            return lo(a) < lo(b);
        });
        std::size_t kept = 0;
        for (std::size_t i = 1; i < bars.size(); ++i) {
            Bar& last = bars[kept];
            const Bar& b = bars[i];
            if (across_lo(b) == across_lo(last) && across_hi(b) == across_hi(last) && lo(b) <= hi(last)) {
                (along_x ? last.max_x : last.max_y) = std::max(hi(last), hi(b));
            } else {
                bars[++kept] = b;
            }
        }
        bars.resize(kept + 1);
    };
    pass(along_x_first);
    pass(!along_x_first);
}

}  // namespace

std::vector<TreemapOutlineBar> treemap_outline_bars(const std::vector<TreemapPaint>& paint, float scale) {
    // Each side runs the whole length of its cell (the corners belong to two sides), so that the
    // sides along one line merge whichever way the rows of the layout run.
    std::vector<TreemapOutlineBar> across;  // top and bottom sides, whole cells too small for a hole
    std::vector<TreemapOutlineBar> down;    // left and right sides
    for (const TreemapPaint& p : paint) {
        if (!p.outlined) continue;
        const float x0 = p.rect.min_x * scale, y0 = p.rect.min_y * scale;
        const float x1 = p.rect.max_x * scale, y1 = p.rect.max_y * scale;
        if (!(x1 > x0) || !(y1 > y0)) continue;
        if (x1 - x0 <= 2.0f || y1 - y0 <= 2.0f) {
            across.push_back({x0, y0, x1, y1});
            continue;
        }
        across.push_back({x0, y0, x1, y0 + 1.0f});
        across.push_back({x0, y1 - 1.0f, x1, y1});
        down.push_back({x0, y0, x0 + 1.0f, y1});
        down.push_back({x1 - 1.0f, y0, x1, y1});
    }
    merge_bars(across, true);
    merge_bars(down, false);
    across.insert(across.end(), down.begin(), down.end());
    return across;
}

void prepare_treemap(TreemapPrepared& prepared, const DiskUsageNode& root, float width, float height, float scale) {
    treemap_cells(prepared.layout, root, {}, 0, width, height);
    prepared.paint = treemap_paint(prepared.layout.cells);
    prepared.scale = scale;
    prepared.bars = treemap_outline_bars(prepared.paint, scale);
}

}  // namespace quennel
