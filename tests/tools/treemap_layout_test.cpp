// The squarified layout as tables of rectangles: the seven-child example, the inset below the top,
// the area and side thresholds, zero sizes, files, a single child; and the cache that lays a tree
// out once per (tree, zoom, size) and again from what it read of its folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/treemap_layout.h"

namespace quennel::test {
namespace {

// Leaves children empty, so a node made here counts as a file in the layouts below, whatever its
// size.
DiskUsageNode file(std::uint64_t size, std::string name = "f") {
    DiskUsageNode n;
    n.name = std::move(name);
    n.size = size;
    return n;
}

// Adds up the sizes before the children are moved away; after the move there would be nothing left
// to sum. A folder's size is therefore exactly that of its children, and their areas fill its
// rectangle with no remainder.
DiskUsageNode folder(std::vector<DiskUsageNode> children) {
    DiskUsageNode n;
    n.name = "d";
    n.is_folder = true;
    for (const DiskUsageNode& c : children) n.size += c.size;
    n.children = std::move(children);
    return n;
}

// The sizes add up to 2400, the area of the 60 x 40 rectangle used below, so at the top one unit
// of size is one square point and the expected rectangles can be worked out by hand.
DiskUsageNode seven_children() {
    std::vector<DiskUsageNode> children;
    for (std::uint64_t s : {600, 600, 400, 300, 200, 200, 100}) children.push_back(file(s));
    return folder(std::move(children));
}

// The node handed in is already the one to show: path is not followed from it, but becomes the
// start of the index_path of each cell. Only whether it is empty (the top) or not decides about
// the inset.
std::vector<TreemapCell> layout(const DiskUsageNode& node, std::vector<std::uint32_t> path, TreemapRect rect) {
    std::vector<TreemapCell> cells;
    layout_treemap(node, std::move(path), rect, cells);
    return cells;
}

// The tolerance takes up the rounding of sides such as 23.333, which have no exact float.
void expect_rect(const TreemapRect& got, const TreemapRect& want, const std::string& what) {
    EXPECT_NEAR(got.min_x, want.min_x, 1e-3) << what;
    EXPECT_NEAR(got.min_y, want.min_y, 1e-3) << what;
    EXPECT_NEAR(got.max_x, want.max_x, 1e-3) << what;
    EXPECT_NEAR(got.max_y, want.max_y, 1e-3) << what;
}

TEST(TreemapLayout, SevenChildrenAtTheTopFillTheAreaInSquarifiedRows) {
    const DiskUsageNode root = seven_children();
    const std::vector<TreemapCell> cells = layout(root, {}, {0, 0, 60, 40});
    // 600 + 600 = 1200 over the height of 40 gives a column 30 wide, each half 20 high. In the 30
    // x 40 left, 400 + 300 = 700 takes a height of 23.333, with 400 / 23.333 = 17.143 of the
    // width. The last 16.667 of height holds 200, 200 and 100 at widths 12, 12 and 6.
    const TreemapRect want[] = {
        {0, 0, 30, 20},        {0, 20, 30, 40},       {30, 0, 47.143f, 23.333f}, {47.143f, 0, 60, 23.333f},
        {30, 23.333f, 42, 40}, {42, 23.333f, 54, 40}, {54, 23.333f, 60, 40},
    };
    // Stops the test on a wrong count, since the loop below indexes eight cells.
    ASSERT_EQ(cells.size(), 8u);
    // Cells point at the nodes of the tree and hold no copy of them, so the tree has to outlive
    // its cells.
    EXPECT_EQ(cells[0].node, &root);
    EXPECT_EQ(cells[0].depth, 0u);
    expect_rect(cells[0].rect, {0, 0, 60, 40}, "root");
    for (std::uint32_t k = 0; k < 7; ++k) {
        const TreemapCell& c = cells[k + 1];
        EXPECT_EQ(c.node, &root.children[k]);
        EXPECT_EQ(c.index_path, std::vector<std::uint32_t>{k});
        EXPECT_EQ(c.depth, 1u);
        expect_rect(c.rect, want[k], "child " + std::to_string(k));
    }
}

TEST(TreemapLayout, BelowTheTopAFolderInsetsItsChildren) {
    const DiskUsageNode root = seven_children();
    // The path {4} makes the node count as lying below the top. The root has no grandchildren, so
    // 4 is only a prefix: the cells get {4, 0}, {4, 1} and so on, and their depth is the length of
    // that path.
    const std::vector<TreemapCell> cells = layout(root, {4}, {0, 0, 60, 40});
    ASSERT_EQ(cells.size(), 8u);
    expect_rect(cells[0].rect, {0, 0, 60, 40}, "the folder keeps its rectangle");
    EXPECT_EQ(cells[1].index_path, (std::vector<std::uint32_t>{4, 0}));
    EXPECT_EQ(cells[1].depth, 2u);
    // Starts inside out, so that the first child replaces all four sides.
    TreemapRect bounds{1e9f, 1e9f, -1e9f, -1e9f};
    double area = 0;
    for (std::size_t i = 1; i < cells.size(); ++i) {
        const TreemapRect& r = cells[i].rect;
        bounds = {std::min(bounds.min_x, r.min_x), std::min(bounds.min_y, r.min_y), std::max(bounds.max_x, r.max_x),
                  std::max(bounds.max_y, r.max_y)};
        area += double(r.max_x - r.min_x) * double(r.max_y - r.min_y);
    }
    // The inset is 1.5 on each side: 60 - 3 = 57 by 40 - 3 = 37. The bounds alone would also pass
    // with holes between the children; the sum of the areas shows a hole, or an overlap that no
    // hole makes up for.
    expect_rect(bounds, {1.5f, 1.5f, 58.5f, 38.5f}, "children tile the inset rectangle");
    EXPECT_NEAR(area, 57.0 * 37.0, 1e-2);
}

// Each expected count includes the cell of the node itself, so 1 means that no child got one. All
// paths are empty, so no inset reduces the areas being compared with the thresholds.
TEST(TreemapLayout, ThresholdsDecideWhichNodesGetCells) {
    struct Case {
        const char* what;
        DiskUsageNode node;
        std::vector<std::uint32_t> path;
        TreemapRect rect;
        std::size_t cells;
    };
    // The total is 1008, so the small file gets 8 / 1008 of the width of 100, about 0.79, although
    // its height is the full 10.
    std::vector<DiskUsageNode> tiny_last;
    tiny_last.push_back(file(1000));
    tiny_last.push_back(file(8));  // 0.8 points wide in 100 x 10
    // With a total of 0 there is no share of the area to compute, and the folder has to come out
    // as a lone cell.
    std::vector<DiskUsageNode> zeros;
    zeros.push_back(file(0));
    zeros.push_back(file(0));
    std::vector<DiskUsageNode> one_zero;
    one_zero.push_back(file(5));
    one_zero.push_back(file(0));
    DiskUsageNode big_file = file(1'000'000);
    // The first two rows stand on either side of the area threshold: 49 is too little and 50 is
    // already enough. In the second, two equal files split 10 x 5 into squares of side 5, hence 1
    // + 2 cells.
    const Case cases[] = {
        {"7 x 7 = 49: not subdivided", seven_children(), {}, {0, 0, 7, 7}, 1},
        {"10 x 5 = 50: subdivided", folder({file(1), file(1)}), {}, {0, 0, 10, 5}, 3},
        {"a child of size 0 gets no cell", folder(std::move(one_zero)), {}, {0, 0, 20, 20}, 2},
        {"children all of size 0: the folder alone", folder(std::move(zeros)), {}, {0, 0, 20, 20}, 1},
        {"a child 0.8 points wide: none", folder(std::move(tiny_last)), {}, {0, 0, 100, 10}, 2},
        {"a file never subdivides", big_file, {}, {0, 0, 500, 500}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(layout(c.node, c.path, c.rect).size(), c.cells) << c.what;
}

// The rectangle does not start at the origin, so an inset measured from 0 would show: 10 + 1.5 =
// 11.5 on the left and 110 - 1.5 = 108.5 on the right.
TEST(TreemapLayout, ASingleChildFillsItsParentsInsetRectangle) {
    const DiskUsageNode root = folder({file(42)});
    const std::vector<TreemapCell> cells = layout(root, {1}, {10, 20, 110, 70});
    ASSERT_EQ(cells.size(), 2u);
    expect_rect(cells[1].rect, {11.5f, 21.5f, 108.5f, 68.5f}, "single child");
}

// Both children have size 40 and get a 40 x 40 half, so the inner folder has ample room to
// subdivide. Its own children must come directly after it and before its sibling {1}.
TEST(TreemapLayout, NestedFoldersComeInPreOrder) {
    DiskUsageNode inner = folder({file(30, "a"), file(10, "b")});
    inner.name = "inner";
    const DiskUsageNode root = folder({std::move(inner), file(40, "c")});
    const std::vector<TreemapCell> cells = layout(root, {}, {0, 0, 80, 40});
    std::vector<std::vector<std::uint32_t>> order;
    for (const TreemapCell& c : cells) order.push_back(c.index_path);
    const std::vector<std::vector<std::uint32_t>> want{{}, {0}, {0, 0}, {0, 1}, {1}};
    EXPECT_EQ(order, want);
}

// Results go to the slot of the child's own index, not to its position in the list: the second
// listed child is number 2 and lands in out[2]. The caller sizes out beforehand, and slots not
// listed keep what they held.
TEST(TreemapLayout, SquarifyRowLeavesUnlistedChildrenAlone) {
    const double areas[] = {100, 0, 100};
    const std::size_t listed[] = {0, 2};
    const TreemapRect untouched{7, 7, 7, 7};
    std::vector<TreemapRect> out(3, untouched);
    squarify_row(listed, areas, {0, 0, 20, 10}, out);
    expect_rect(out[0], {0, 0, 10, 10}, "first");
    EXPECT_EQ(out[1], untouched);
    expect_rect(out[2], {10, 0, 20, 10}, "third");
}

// Children too small for a cell are passed over without placing them, with the same cells as when
// every child is placed: none large enough, larger ones then many small ones in order (the row the
// first small one joins still places the larger ones in it), and children out of order.
TEST(TreemapLayout, ChildrenTooSmallForACellGiveTheCellsOfAFullLayout) {
    struct Shape {
        const char* what;
        std::vector<std::uint64_t> sizes;
    };
    std::vector<Shape> shapes;
    // Each gets 2400 / 5000 = 0.48 square points, too little for a cell, so only the folder's own
    // cell is expected.
    shapes.push_back({"many equal small ones", std::vector<std::uint64_t>(5000, 7)});
    {
        std::vector<std::uint64_t> sizes{90'000, 50'000, 20'000, 9'000, 3'000};
        sizes.insert(sizes.end(), 2000, 3);
        shapes.push_back({"large ones, then many small ones", sizes});
    }
    {
        // The first two small ones close the row of the last larger one, which still gets a cell.
        std::vector<std::uint64_t> sizes{1'674'522, 460'843, 304'304, 73'676, 7'043};
        // The total is 2,545,196, so in 2400 square points the file of 7,043 gets about 6.64 and
        // each of 886 about 0.84.
        sizes.insert(sizes.end(), 28, 886);
        shapes.push_back({"a small one joins the row of a larger one", sizes});
    }
    {
        // Stopping at the first child that is too small would lose the two large ones at the end.
        std::vector<std::uint64_t> sizes(500, 3);
        sizes.push_back(90'000);
        sizes.push_back(40'000);
        shapes.push_back({"small ones first", sizes});
    }
    shapes.push_back({"all large", {600, 600, 400, 300, 200, 200, 100}});
    const TreemapRect area{0, 0, 60, 40};
    for (const Shape& shape : shapes) {
        std::vector<DiskUsageNode> children;
        for (const std::uint64_t size : shape.sizes) children.push_back(file(size));
        const DiskUsageNode top = folder(std::move(children));
        // Every child placed, then those with both sides at the minimum kept.
        std::vector<double> areas;
        std::vector<std::size_t> listed;
        for (std::size_t k = 0; k < top.children.size(); ++k) {
            // Scales sizes to square points as for a folder at the top, where there is no inset.
            // With a path that is not empty the layout would work in 57 x 37 and the two sides
            // could not be compared.
            areas.push_back(static_cast<double>(top.children[k].size) * 60.0 * 40.0 / static_cast<double>(top.size));
            listed.push_back(k);
        }
        std::vector<TreemapRect> placed(top.children.size());
        squarify_row(listed, areas, area, placed);
        std::vector<std::pair<std::uint32_t, TreemapRect>> want;
        for (std::size_t k = 0; k < placed.size(); ++k) {
            const TreemapRect& r = placed[k];
            // The index is kept with the rectangle because the cells are matched to children by
            // index_path, and the skipped ones leave gaps in the numbering.
            if (r.max_x - r.min_x >= treemap_min_side && r.max_y - r.min_y >= treemap_min_side)
                want.emplace_back(static_cast<std::uint32_t>(k), r);
        }
        const std::vector<TreemapCell> cells = layout(top, {}, TreemapRect(area));
        ASSERT_EQ(cells.size(), want.size() + 1) << shape.what;
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(cells[i + 1].index_path, std::vector<std::uint32_t>{want[i].first}) << shape.what;
            expect_rect(cells[i + 1].rect, want[i].second, shape.what);
        }
    }
}

TEST(TreemapCacheTest, LaysOutOncePerTreeZoomAndSize) {
    const DiskUsageNode root = seven_children();
    TreemapCache cache;
    // Named variables, since the steps below hold pointers to these paths.
    const std::vector<std::uint32_t> top;
    const std::vector<std::uint32_t> zoomed{0};
    treemap_cells(cache, root, top, 1, 60, 40);
    treemap_cells(cache, root, top, 1, 60, 40);
    EXPECT_EQ(cache.layouts, 1u);
    struct Step {
        const char* what;
        std::uint64_t generation;
        const std::vector<std::uint32_t>* path;
        float w, h;
    };
    // Each step changes one part of the key and keeps the others from the step before, so each
    // count shows that this part alone causes a new layout. The "other tree" is the same root with
    // a new generation number.
    const Step steps[] = {{"another size", 1, &top, 61, 40}, {"another tree", 2, &top, 61, 40}, {"another zoom", 2, &zoomed, 61, 40}};
    std::uint64_t expected = 1;
    for (const Step& s : steps) {
        const std::vector<TreemapCell>& cells = treemap_cells(cache, root, *s.path, s.generation, s.w, s.h);
        EXPECT_EQ(cache.layouts, ++expected) << s.what;
        EXPECT_EQ(cells.front().index_path, *s.path) << s.what;
        treemap_cells(cache, root, *s.path, s.generation, s.w, s.h);
        EXPECT_EQ(cache.layouts, expected) << s.what << ", again";
    }
}

// Laid out again through its cache (another size, a zoom, back, a thin strip), with what the cache
// read of the folders the first time, a tree gives the cells of a fresh layout: folders whose
// children are in order or not, all too small for cells or only in part.
TEST(TreemapCacheTest, LayingOutAgainGivesTheCellsOfAFreshLayout) {
    const auto files = [](std::size_t n, std::uint64_t size) {
        std::vector<DiskUsageNode> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(file(size));
        return out;
    };
    std::vector<DiskUsageNode> mixed{file(40'000), file(25'000), file(9'000)};
    for (DiskUsageNode& f : files(400, 2)) mixed.push_back(std::move(f));
    // Here the largest child comes last, so what the cache keeps about a folder cannot rely on
    // descending sizes.
    std::vector<DiskUsageNode> out_of_order = files(300, 3);
    out_of_order.push_back(file(30'000));
    std::vector<DiskUsageNode> top;
    top.push_back(folder(std::move(mixed)));
    top.push_back(folder(files(2000, 20)));
    top.push_back(folder(std::move(out_of_order)));
    top.push_back(folder({folder(files(50, 100)), file(4'000)}));
    top.push_back(file(3'000));
    // The sizes are 74,800, 40,000, 30,900, 9,000 and 3,000, so path {0} below is the mixed folder
    // and {3} the one with a folder inside.
    std::stable_sort(top.begin(), top.end(), [](const DiskUsageNode& a, const DiskUsageNode& b) { return a.size > b.size; });
    const DiskUsageNode root = folder(std::move(top));

    struct Step {
        std::vector<std::uint32_t> path;
        float width, height;
    };
    // No step repeats the one just before it, so each one lays out. The last returns to the size
    // of the first and still counts, as the layout held by then is another.
    const Step steps[] = {{{}, 300, 200}, {{}, 340, 180}, {{0}, 340, 180}, {{}, 340, 180}, {{}, 90, 600}, {{3}, 90, 600}, {{}, 300, 200}};
    TreemapCache cache;
    for (const Step& step : steps) {
        const DiskUsageNode* shown = &root;
        for (const std::uint32_t k : step.path) shown = &shown->children[k];
        const std::vector<TreemapCell> fresh = layout(*shown, step.path, {0, 0, step.width, step.height});
        const std::vector<TreemapCell>& cells = treemap_cells(cache, *shown, step.path, 1, step.width, step.height);
        ASSERT_EQ(cells.size(), fresh.size()) << step.width << " x " << step.height;
        // Keeps the comparison from passing on next to nothing.
        ASSERT_GT(cells.size(), 4u);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].index_path, fresh[i].index_path);
            EXPECT_EQ(cells[i].node, fresh[i].node);
            // Exact equality, without a tolerance: what the cache kept must lead to the same
            // arithmetic as reading the folder anew.
            EXPECT_EQ(cells[i].rect, fresh[i].rect);
        }
    }
    EXPECT_EQ(cache.layouts, std::size(steps));
}

// Through its cache a tree is read whole once; laid out again, of each folder only the children
// that get cells and the few that close their rows are looked at: here 40 folders of 5,000 files
// each too small for a cell, and one of three large files and 5,000 small ones.
TEST(TreemapCacheTest, ALayoutAgainReadsOnlyTheChildrenThatGetCells) {
    const auto files = [](std::size_t n, std::uint64_t size) {
        std::vector<DiskUsageNode> out(n, file(size));
        return out;
    };
    std::vector<DiskUsageNode> top;
    for (std::uint64_t d = 0; d < 40; ++d) top.push_back(folder(files(5000, 10 + d)));
    std::vector<DiskUsageNode> mixed{file(2'000'000), file(1'000'000), file(500'000)};
    for (DiskUsageNode& f : files(5000, 1)) mixed.push_back(std::move(f));
    top.push_back(folder(std::move(mixed)));
    std::stable_sort(top.begin(), top.end(), [](const DiskUsageNode& a, const DiskUsageNode& b) { return a.size > b.size; });
    const DiskUsageNode root = folder(std::move(top));

    TreemapCache cache;
    treemap_cells(cache, root, {}, 1, 400, 300);
    const std::uint64_t first = cache.children_read;
    // The 41 folders, the 40 x 5000 small files and the 5003 files of the mixed folder: 205,044
    // nodes, each read at least once.
    EXPECT_GE(first, 41u + 40u * 5000u + 5003u);
    // Both sizes differ from the first one and from each other, so no call is answered by the
    // layout already held. The counter only runs on, hence the difference from before.
    for (const auto& [width, height] : {std::pair{420.0f, 280.0f}, std::pair{300.0f, 300.0f}}) {
        const std::uint64_t before = cache.children_read;
        const std::vector<TreemapCell>& cells = treemap_cells(cache, root, {}, 1, width, height);
        ASSERT_GE(cells.size(), 1u + 41u + 3u);
        // At the least count of 45 cells (the root, 41 folders, three large files) this allows 90
        // reads. The factor of two leaves room for the children that close a row without getting a
        // cell.
        EXPECT_LE(cache.children_read - before, 2 * cells.size()) << width << " x " << height;
    }
}

}  // namespace
}  // namespace quennel::test
