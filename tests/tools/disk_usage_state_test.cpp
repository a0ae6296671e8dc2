// The disk-usage state without a window: the intake of the scan's messages, the current folder
// and the breadcrumbs along a zoom path, and the figures the window shows (list width, entry
// colours, shares, the tooltip, the bars of the folder outlines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "app/scoped_language.h"
#include "tools/disk_usage_state.h"

namespace quennel::test {
namespace {

DiskUsageNode node(std::string name, std::uint64_t size, bool is_folder, std::vector<DiskUsageNode> children = {}) {
    DiskUsageNode n;
    n.name = std::move(name);
    n.size = size;
    n.is_folder = is_folder;
    n.children = std::move(children);
    return n;
}

DiskUsageNode sample_tree() {
    return node("r", 60, true, {node("a", 40, true, {node("x", 40, true, {node("y.txt", 40, false)})}), node("b.jpg", 20, false)});
}

TEST(DiskUsageState, MessagesUpdateTheCountersAndDoneBringsTheTreeAndEmptiesTheZoom) {
    DiskUsageState state(*LocalPath::from_text("/r"));
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    state.receiver = DiskUsageScan{std::move(channel.receiver), 0};
    EXPECT_FALSE(take_disk_usage_messages(state));
    channel.sender.send(DiskUsageProgress{200, 5000});
    EXPECT_TRUE(take_disk_usage_messages(state));
    EXPECT_EQ(state.files_scanned, 200u);
    EXPECT_EQ(state.bytes_scanned, 5000u);
    EXPECT_TRUE(state.scanning);
    state.zoom_path = {0};
    channel.sender.send(DiskUsageProgress{400, 9000});
    channel.sender.send(DiskUsageDone{sample_tree(), {}, count_usage_nodes(sample_tree()), nullptr});
    EXPECT_TRUE(take_disk_usage_messages(state));
    EXPECT_FALSE(state.scanning);
    ASSERT_TRUE(state.tree);
    EXPECT_EQ(state.tree->size, 60u);
    EXPECT_EQ(state.node_count, 5u);
    EXPECT_EQ(state.files_scanned, 400u);
    EXPECT_TRUE(state.zoom_path.empty());
    const std::uint64_t generation = state.tree_generation;
    // A closed channel ends the intake; the receiver stays.
    channel.sender.reset();
    EXPECT_FALSE(take_disk_usage_messages(state));
    EXPECT_TRUE(state.receiver);
    EXPECT_EQ(state.tree_generation, generation);
}

// While the scan runs its shared totals are read each frame, with no message; a Done that brings
// the top of the tree laid out, painted and outlined for the window's area is drawn from those: the
// frame that takes the tree in lays nothing out and makes no paint or outline, and the root's cell
// is the state's own tree.
TEST(DiskUsageState, TheScansTotalsAndLayoutAreTakenInWithoutPassingOverTheTree) {
    DiskUsageState state(*LocalPath::from_text("/r"));
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    state.receiver = DiskUsageScan{std::move(channel.receiver), 0};
    DiskUsageShared& shared = *state.receiver->shared;
    EXPECT_FALSE(take_disk_usage_messages(state));
    shared.counters.files = 1200;
    shared.counters.bytes = 77'000;
    EXPECT_TRUE(take_disk_usage_messages(state));
    EXPECT_EQ(state.files_scanned, 1200u);
    EXPECT_EQ(state.bytes_scanned, 77'000u);
    EXPECT_FALSE(take_disk_usage_messages(state));  // nothing new

    DiskUsageDone done{sample_tree(), {}, count_usage_nodes(sample_tree()), std::make_shared<TreemapPrepared>()};
    prepare_treemap(*done.treemap, done.root, 300.0f, 200.0f, 1.5f);
    const std::vector<TreemapCell> laid_out = done.treemap->layout.cells;
    const std::vector<TreemapOutlineBar> outlined = done.treemap->bars;
    ASSERT_FALSE(outlined.empty()) << "a/ and a/x/ are outlined";
    const TreemapPaint* painted = done.treemap->paint.data();
    const TreemapOutlineBar* barred = done.treemap->bars.data();
    channel.sender.send(std::move(done));
    EXPECT_TRUE(take_disk_usage_messages(state));
    ASSERT_TRUE(state.tree);
    const std::uint64_t layouts = state.treemap.layouts;
    const std::vector<TreemapCell>& cells = treemap_cells(state.treemap, *state.tree, {}, state.tree_generation, 300.0f, 200.0f);
    EXPECT_EQ(state.treemap.layouts, layouts);  // the scan's layout, not a new one
    ASSERT_EQ(cells.size(), laid_out.size());
    EXPECT_EQ(cells.front().node, &*state.tree);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].index_path, laid_out[i].index_path);
        EXPECT_EQ(cells[i].rect, laid_out[i].rect);
    }
    // What the scan's layout read of the root's children follows the root into the state.
    EXPECT_TRUE(state.treemap.figures.contains(&*state.tree));
    EXPECT_EQ(treemap_paint_of(state, cells).data(), painted);
    EXPECT_EQ(treemap_bars_of(state, 1.5f).data(), barred);
    EXPECT_EQ(state.treemap_paint, treemap_paint(cells));
    EXPECT_EQ(state.treemap_bars, outlined);
    // At another zoom the outlines are made again; another size is laid out and painted again.
    EXPECT_EQ(treemap_bars_of(state, 2.0f), treemap_outline_bars(state.treemap_paint, 2.0f));
    const std::vector<TreemapCell>& wider = treemap_cells(state.treemap, *state.tree, {}, state.tree_generation, 310.0f, 200.0f);
    EXPECT_EQ(state.treemap.layouts, layouts + 1);
    EXPECT_EQ(treemap_paint_of(state, wider), treemap_paint(wider));
    EXPECT_EQ(treemap_bars_of(state, 2.0f), treemap_outline_bars(treemap_paint(wider), 2.0f));
}

TEST(DiskUsageState, TheZoomPathGivesTheFolderAndTheCrumbs) {
    const DiskUsageNode tree = sample_tree();
    struct Case {
        std::vector<std::uint32_t> zoom;
        std::vector<std::string> crumbs;
        std::vector<std::uint32_t> followed;
    };
    const Case cases[] = {
        {{}, {"r"}, {}},
        {{0}, {"r", "a"}, {0}},
        {{0, 0}, {"r", "a", "x"}, {0, 0}},
        {{0, 5, 0}, {"r", "a", "x"}, {0}},  // an index out of range is skipped by the crumbs, ends the walk
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const UsageCrumb& crumb : zoom_path_crumbs(tree, c.zoom)) names.push_back(crumb.name);
        EXPECT_EQ(names, c.crumbs);
        EXPECT_EQ(current_usage_folder(tree, c.zoom).index_path, c.followed);
    }
    const std::vector<UsageCrumb> crumbs = zoom_path_crumbs(tree, std::vector<std::uint32_t>{0, 0});
    EXPECT_EQ(crumbs[1].index_path, std::vector<std::uint32_t>{0});
    EXPECT_EQ(crumbs[2].index_path, (std::vector<std::uint32_t>{0, 0}));
}

TEST(DiskUsageFigures, TheListWidthFollowsTheBodyWidth) {
    const std::pair<float, float> cases[] = {{1000, 320}, {500, 220}, {380, 180}, {2000, 380}, {300, 150}};
    for (const auto& [body, width] : cases) EXPECT_FLOAT_EQ(disk_usage_list_width(body), width) << body;
}

TEST(DiskUsageFigures, FileColoursComeFromTheLowerCaseExtension) {
    EXPECT_EQ(usage_entry_rgb("/p/a.JPG"), usage_entry_rgb("/p/b.jpg"));
    EXPECT_NE(usage_entry_rgb("/p/a.jpg"), usage_entry_rgb("/p/a.txt"));
    for (const char* path : {"/home/.profile", "/p/README", "/p/..", "/p/trailing."}) EXPECT_EQ(usage_entry_rgb(path), 0x82848Cu) << path;
    EXPECT_EQ(usage_extension("/p/Photo.ÉTÉ"), "été");
    for (const char* path : {"/a.jpg", "/a.png", "/a.mp4", "/a.tar.gz", "/a.cpp", "/a.h", "/a.pdf", "/a.x", "/a.zip", "/a.docx"}) {
        const std::uint32_t rgb = usage_entry_rgb(path);
        for (const int shift : {16, 8, 0}) {
            const std::uint32_t channel = (rgb >> shift) & 0xFF;
            EXPECT_GE(channel, 101u) << path;
            EXPECT_LE(channel, 224u) << path;
        }
    }
}

TEST(DiskUsageFigures, SharesAndTheTooltip) {
    EXPECT_EQ(usage_share_text(usage_share(1, 8)), "12.5%");
    EXPECT_EQ(usage_share(5, 0), 0.0f);
    EXPECT_EQ(usage_share_text(usage_share(5, 0)), "0.0%");
    DiskUsageNode quarter = node("photo.raw", 1536, false);
    EXPECT_EQ(usage_tooltip_text(quarter, 6144, "/r/photo.raw"), "photo.raw\n1.50 kB (25.0 %)\n/r/photo.raw");
    EXPECT_EQ(usage_tooltip_text(quarter, 0, "/r/photo.raw"), "photo.raw\n1.50 kB (0.0 %)\n/r/photo.raw");
    // The path of a node from the root's path and the names on the way.
    const DiskUsageNode tree = sample_tree();
    const LocalPath root = *LocalPath::from_text("/srv/r");
    EXPECT_EQ(usage_node_path(root, tree, std::vector<std::uint32_t>{0, 0, 0}), "/srv/r/a/x/y.txt");
    EXPECT_EQ(usage_node_path(root, tree, std::vector<std::uint32_t>{}), "/srv/r");
}

// A name holding a newline or another control character is drawn on one line, the character as
// its picture, in the list, the crumbs and the tooltips alike.
TEST(DiskUsageFigures, NamesWithControlCharactersStayOnOneLine) {
    ScopedLanguage english(true);
    struct Case {
        std::string name, shown;
    };
    for (const Case& c : {Case{"two\nlines", "two\u240Alines"}, Case{"tab\there", "tab\u2409here"}, Case{"cr\r", "cr\u240D"},
                          Case{"plain \u65E5\u672C", "plain \u65E5\u672C"}}) {
        SCOPED_TRACE(c.shown);
        DiskUsageNode child = node(c.name, 1024, false);
        DiskUsageNode root = node("r", 1024, true);
        root.children.push_back(child);
        EXPECT_EQ(usage_name_text(child), c.shown);
        EXPECT_EQ(usage_entry_tooltip_text(child).substr(0, c.shown.size() + 1), c.shown + "\n");
        EXPECT_EQ(usage_tooltip_text(child, 1024, "/r/" + c.name), c.shown + "\n1 kB (100.0 %)\n/r/" + c.shown);
        std::vector<std::string> crumbs;
        for (const UsageCrumb& crumb : zoom_path_crumbs(root, std::vector<std::uint32_t>{0})) crumbs.push_back(crumb.name);
        EXPECT_EQ(crumbs, (std::vector<std::string>{"r", c.shown}));
    }
}

// The pixels (by their centres) that the bars cover, and those that a 1-pixel outline along the
// inside of every outlined cell covers.
using Pixels = std::set<std::pair<int, int>>;

void cover(Pixels& pixels, float x0, float y0, float x1, float y1) {
    for (int y = static_cast<int>(std::floor(y0)); static_cast<float>(y) < y1; ++y) {
        for (int x = static_cast<int>(std::floor(x0)); static_cast<float>(x) < x1; ++x) {
            const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
            if (cx >= x0 && cx < x1 && cy >= y0 && cy < y1) pixels.insert({x, y});
        }
    }
}

Pixels covered_by(const std::vector<TreemapOutlineBar>& bars) {
    Pixels pixels;
    for (const TreemapOutlineBar& b : bars) cover(pixels, b.min_x, b.min_y, b.max_x, b.max_y);
    return pixels;
}

Pixels outlines_of(const std::vector<TreemapPaint>& paint, float scale) {
    Pixels pixels;
    for (const TreemapPaint& p : paint) {
        if (!p.outlined) continue;
        const float x0 = p.rect.min_x * scale, y0 = p.rect.min_y * scale, x1 = p.rect.max_x * scale, y1 = p.rect.max_y * scale;
        cover(pixels, x0, y0, x1, y0 + 1.0f);
        cover(pixels, x0, y1 - 1.0f, x1, y1);
        cover(pixels, x0, y0, x0 + 1.0f, y1);
        cover(pixels, x1 - 1.0f, y0, x1, y1);
    }
    return pixels;
}

TreemapPaint outlined(float x0, float y0, float x1, float y1) {
    TreemapPaint p;
    p.rect = TreemapRect{x0, y0, x1, y1};
    p.outlined = p.folder = true;
    return p;
}

TEST(DiskUsageFigures, OutlineBarsCoverTheOutlinesAndMergeTheSidesAlongALine) {
    struct Case {
        const char* name;
        std::vector<TreemapPaint> paint;
        float scale;
        std::size_t bars;  // 0: not checked
    };
    TreemapPaint file;
    file.rect = TreemapRect{0, 0, 10, 10};
    file.filled = true;
    const Case cases[] = {
        // Tops and bottoms become one bar each, the facing sides of neighbours one bar each.
        {"a row", {outlined(0, 0, 10, 10), outlined(10, 0, 20, 10), outlined(20, 0, 30, 10)}, 1.0f, 6},
        {"a column", {outlined(0, 0, 10, 10), outlined(0, 10, 10, 20), outlined(0, 20, 10, 30)}, 1.0f, 6},
        {"rows of a layout and a folder inside one",
         {outlined(0, 0, 12.5f, 8), outlined(12.5f, 0, 30, 8), outlined(0, 8, 30, 20), outlined(1.5f, 9.5f, 28.5f, 18.5f)},
         2.0f,
         0},
        {"at half size",
         {outlined(0, 0, 12.5f, 8), outlined(12.5f, 0, 30, 8), outlined(0, 8, 30, 20), outlined(1.5f, 9.5f, 28.5f, 18.5f)},
         0.5f,
         0},
        {"a cell too small for a hole", {outlined(3, 3, 5, 4.5f)}, 1.0f, 1},
        {"cells that are not outlined", {file}, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TreemapOutlineBar> bars = treemap_outline_bars(c.paint, c.scale);
        EXPECT_EQ(covered_by(bars), outlines_of(c.paint, c.scale));
        if (c.bars != 0) {
            EXPECT_EQ(bars.size(), c.bars);
        }
    }
    EXPECT_TRUE(treemap_outline_bars({file}, 1.0f).empty());
    EXPECT_EQ(treemap_outline_bars({outlined(3, 3, 5, 4.5f)}, 1.0f), (std::vector<TreemapOutlineBar>{{3, 3, 5, 4.5f}}));
}

TEST(DiskUsageFigures, TheOutlinesOfALaidOutTreeNeedFewerBarsThanSides) {
    // 400 folders of nearly equal sizes, each holding files too small for cells: outlines only.
    std::vector<DiskUsageNode> folders;
    std::uint64_t total = 0;
    for (int i = 0; i < 400; ++i) {
        std::vector<DiskUsageNode> files;
        for (int f = 0; f < 50; ++f) files.push_back(node("f" + std::to_string(f), 10, false));
        folders.push_back(node("d" + std::to_string(i), 500 + static_cast<std::uint64_t>(400 - i), true, std::move(files)));
        total += folders.back().size;
    }
    const DiskUsageNode root = node("r", total, true, std::move(folders));
    DiskUsageState state(*LocalPath::from_text("/r"));
    const std::vector<TreemapCell>& cells = treemap_cells(state.treemap, root, {}, 1, 600.0f, 500.0f);
    const std::vector<TreemapPaint>& paint = treemap_paint_of(state, cells);
    const std::size_t outlined_cells =
        static_cast<std::size_t>(std::count_if(paint.begin(), paint.end(), [](const TreemapPaint& p) { return p.outlined; }));
    ASSERT_EQ(outlined_cells, 400u);
    for (const float scale : {1.0f, 1.5f}) {
        const std::vector<TreemapOutlineBar> bars = treemap_outline_bars(paint, scale);
        EXPECT_EQ(covered_by(bars), outlines_of(paint, scale)) << scale;
        EXPECT_LT(bars.size(), 2 * outlined_cells) << scale;  // four sides a cell without merging
    }
}

TEST(DiskUsageFigures, TheTitleInBothLanguages) {
    const DiskUsageState state(*LocalPath::from_text("/srv/data"));
    {
        ScopedLanguage en(true);
        EXPECT_EQ(disk_usage_title(state), "Disk usage - /srv/data");
    }
    ScopedLanguage fr(false);
    EXPECT_EQ(disk_usage_title(state), "Espace disque - /srv/data");
}

}  // namespace
}  // namespace quennel::test
