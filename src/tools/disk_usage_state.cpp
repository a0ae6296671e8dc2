/*
 * Brings a scan's results into the window's state and derives from that state the folder shown,
 * the breadcrumbs, the colours and the texts. Taking the messages comes first: a finished tree
 * replaces the old one together with its generation, treemap layout, paint and outline bars. The
 * paint and bars are caches stamped with a layout number and rebuilt when the stamp no longer
 * matches, bars after paint. The remaining functions only read their arguments, and the pointers
 * they return lead into the caller's tree.
 */
#include "tools/disk_usage_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/disk_usage_texts.h"

namespace quennel {

bool take_disk_usage_messages(DiskUsageState& state, std::optional<DiskUsageNode>* replaced) {
    if (!state.receiver) return false;
    bool arrived = false;
    // Reading the totals stops with the scanning state, so the counts shown stay put once Done was
    // taken.
    if (const DiskUsageShared* shared = state.receiver->shared.get(); shared && state.scanning) {
        // The totals rise while the scan runs; a Progress message may also bring them.
        const std::uint64_t files = shared->counters.files.load(std::memory_order_relaxed);
        const std::uint64_t bytes = shared->counters.bytes.load(std::memory_order_relaxed);
        arrived = files > state.files_scanned || bytes > state.bytes_scanned;
        // The maximum keeps the figures from running backwards when the shared counters and a
        // Progress message disagree. With 400 files shown, a Progress of 200 changes nothing.
        state.files_scanned = std::max(state.files_scanned, files);
        state.bytes_scanned = std::max(state.bytes_scanned, bytes);
    }
    while (std::optional<DiskUsageMessage> message = state.receiver->receiver.try_recv()) {
        arrived = true;
        if (const auto* progress = std::get_if<DiskUsageProgress>(&*message)) {
            state.files_scanned = std::max(state.files_scanned, progress->files);
            state.bytes_scanned = std::max(state.bytes_scanned, progress->bytes);
        } else if (auto* done = std::get_if<DiskUsageDone>(&*message)) {
            // The old tree must be moved out before the next line overwrites it. With a null
            // `replaced` that assignment destroys it here, on the calling thread.
            if (replaced != nullptr && state.tree) *replaced = std::move(state.tree);
            state.tree = std::move(done->root);
            state.unreadable = std::move(done->unreadable);
            state.node_count = done->nodes;
            ++state.tree_generation;
            state.scanning = false;
            // The indexes were positions in the old tree and could lead to an unrelated folder in
            // the new one.
            state.zoom_path.clear();
            if (done->treemap && done->treemap->layout.valid) {
                // The layout the scan made of the top, with its paint and outlines: the nodes below
                // the root kept their places, the root moved (its cell comes first).
                TreemapPrepared& prepared = *done->treemap;
                // Taken before the move below overwrites the treemap and its counter. Counting on
                // from the window's own number keeps the new layout from matching a stamp left by
                // the previous paint.
                const std::uint64_t layouts = state.treemap.layouts + 1;
                state.treemap = std::move(prepared.layout);
                state.treemap.tree_generation = state.tree_generation;
                state.treemap.layouts = layouts;
                // Moving a node hands over its children's buffer, so pointers to descendants stay
                // good; only the root has a new address, inside `state.tree`.
                if (!state.treemap.cells.empty() && state.treemap.cells.front().index_path.empty()) {
                    const DiskUsageNode* laid_out = state.treemap.cells.front().node;
                    state.treemap.cells.front().node = &*state.tree;
                    // The figures are keyed by node address. Extracting the entry changes its key
                    // without copying the value, and the old address serves only for the lookup;
                    // it is not dereferenced.
                    if (auto figures = state.treemap.figures.extract(laid_out)) {
                        figures.key() = &*state.tree;
                        state.treemap.figures.insert(std::move(figures));
                    }
                }
                state.treemap_paint = std::move(prepared.paint);
                // Both stamps take the new layout number, so the next calls of treemap_paint_of
                // and treemap_bars_of can reuse what the scan prepared.
                state.treemap_paint_layouts = layouts;
                state.treemap_bars = std::move(prepared.bars);
                state.treemap_bars_layouts = layouts;
                state.treemap_bars_scale = prepared.scale;
            }
        }
    }
    // Asked only after the queue was drained and nothing arrived, so a call that took a message
    // leaves this check to the next one.
    if (!arrived && state.scanning && state.receiver->receiver.disconnected()) {
        state.scanning = false;  // the task was dropped before it ran
        arrived = true;
    }
    return arrived;
}

// The node points into `root` and is valid only while that tree is neither changed nor moved. An
// empty zoom path gives the root itself.
UsageFolder current_usage_folder(const DiskUsageNode& root, std::span<const std::uint32_t> zoom_path) {
    UsageFolder folder{&root, {}};
    for (const std::uint32_t index : zoom_path) {
        if (index >= folder.node->children.size()) break;
        folder.node = &folder.node->children[index];
        folder.index_path.push_back(index);
    }
    return folder;
}

std::vector<UsageCrumb> zoom_path_crumbs(const DiskUsageNode& root, std::span<const std::uint32_t> zoom_path) {
    std::vector<UsageCrumb> crumbs{{usage_name_text(root), {}}};
    const DiskUsageNode* node = &root;
    std::vector<std::uint32_t> so_far;
    for (const std::uint32_t index : zoom_path) {
        if (index >= node->children.size()) continue;
        node = &node->children[index];
        // Holds only the indexes followed, so each crumb's path leads to its node: with three
        // children at the root, {9, 1} gives the root and then {1}.
        so_far.push_back(index);
        crumbs.push_back(UsageCrumb{usage_name_text(*node), so_far});
    }
    return crumbs;
}

const std::vector<TreemapPaint>& treemap_paint_of(DiskUsageState& state, const std::vector<TreemapCell>& cells) {
    // The size test also catches a cell list that differs in length from the stored paint under
    // the same layout number.
    if (state.treemap_paint_layouts == state.treemap.layouts && state.treemap_paint.size() == cells.size()) return state.treemap_paint;
    state.treemap_paint = treemap_paint(cells);
    state.treemap_paint_layouts = state.treemap.layouts;
    return state.treemap_paint;
}

// Works from the stored paint, so treemap_paint_of must run first in a frame; otherwise the bars
// follow the previous layout.
const std::vector<TreemapOutlineBar>& treemap_bars_of(DiskUsageState& state, float scale) {
    if (state.treemap_bars_layouts == state.treemap_paint_layouts && state.treemap_bars_scale == scale) return state.treemap_bars;
    state.treemap_bars = treemap_outline_bars(state.treemap_paint, scale);
    state.treemap_bars_layouts = state.treemap_paint_layouts;
    state.treemap_bars_scale = scale;
    return state.treemap_bars;
}

float disk_usage_list_width(float body_width) {
    // The upper bound wins over the 220 minimum: a body of 1000 gives 320, one of 400 gives 200,
    // and one of 300 gives 150.
    return std::min(std::clamp(0.32f * body_width, 220.0f, 380.0f), std::max(body_width - 200.0f, 150.0f));
}

std::string usage_extension(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    const std::size_t dot = name.rfind('.');
    // A dot in front marks a hidden name, not an extension: ".profile" gives "", while "a.tar.GZ"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return unicode_lower(utf8_lossy(name.substr(dot + 1)));
}

std::uint32_t usage_entry_rgb(std::string_view path) {
    const std::string ext = usage_extension(path);
    if (ext.empty()) return usage_no_extension_rgb;
    std::uint32_t h = 2166136261u;
    for (const char ch : ext) {
        // The cast keeps bytes above 127 from being sign-extended, which would make the colour
        // depend on the platform's char.
        h ^= static_cast<unsigned char>(ch);
        h *= 16777619u;
    }
    // The hash picks a hue in degrees, split into six sectors of 60. A remainder of 90 gives
    // sector 1.5, so i = 1 and x = 0.242, and the result is 0xA3E065.
    const float sector = static_cast<float>(h % 360u) / 60.0f;
    const int i = std::min(static_cast<int>(sector), 5);
    const float c = 0.484f;
    const float x = (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f)) * 0.484f;
    float r = 0, g = 0, b = 0;
    switch (i) {
        case 0: r = c, g = x, b = 0; break;
        case 1: r = x, g = c, b = 0; break;
        case 2: r = 0, g = c, b = x; break;
        case 3: r = 0, g = x, b = c; break;
        case 4: r = x, g = 0, b = c; break;
        default: r = c, g = 0, b = x; break;
    }
    // The added 0.396 lifts all three channels equally, so they lie between 101 and 224 and no
    // entry comes out near black or white.
    const auto channel = [](float v) { return static_cast<std::uint32_t>(std::min(255.0f, std::round((v + 0.396f) * 255.0f))); };
    return channel(r) << 16 | channel(g) << 8 | channel(b);
}

float usage_share(std::uint64_t size, std::uint64_t folder_size) {
    if (folder_size == 0) return 0.0f;
    // Divided as doubles, since a float would round large byte counts before the division.
    return static_cast<float>(static_cast<double>(size) / static_cast<double>(folder_size));
}

std::string usage_share_text(float share) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", static_cast<double>(share) * 100.0);
    return buffer;
}

std::string usage_tooltip_text(const DiskUsageNode& node, std::uint64_t folder_size, std::string_view path) {
    const double percent = folder_size == 0 ? 0.0 : static_cast<double>(node.size) / static_cast<double>(folder_size) * 100.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", percent);
    // The path is put on one line too, as a newline in a file name would otherwise add lines to
    // the tooltip.
    return usage_name_text(node) + "\n" + format_size(node.size) + " (" + buffer + " %)\n" + single_line_text(path);
}

std::string usage_name_text(const DiskUsageNode& node) { return needs_single_line_text(node.name) ? single_line_text(node.name) : node.name; }

std::string usage_entry_tooltip_text(const DiskUsageNode& node) {
    return usage_name_text(node) + "\n" + fill(tr(disk_usage_texts::entry_sizes), {format_size(node.size), format_size(node.apparent_size)});
}

std::string usage_unreadable_text(const UsageUnreadable& unreadable) {
    if (unreadable.count == 0) return {};
    return fill(tr(disk_usage_texts::unreadable_items), {std::to_string(unreadable.count)});
}

std::string usage_unreadable_tooltip(const UsageUnreadable& unreadable) {
    std::string text;
    for (const PathString& path : unreadable.first_paths) {
        if (!text.empty()) text.push_back('\n');
        text += single_line_text(path);
    }
    // The count goes on after the path list is full: 7 unreadable items with 5 paths kept show
    // five lines and then the dots.
    if (unreadable.count > unreadable.first_paths.size()) text += "\n...";
    return text;
}

std::string disk_usage_title(const DiskUsageState& state) {
    return fill(tr(disk_usage_texts::window_title), {single_line_text(state.root_path.str())});
}

}  // namespace quennel
