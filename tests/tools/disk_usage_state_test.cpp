// The disk-usage state without a window: the intake of the scan's messages, the current folder
// and the breadcrumbs along a zoom path, and the figures the window shows (list width, entry
// colours, shares, the tooltip).
#include <gtest/gtest.h>

#include "app/scoped_language.h"
#include "tools/disk_usage_state.h"

namespace quennel::test {
namespace {

DiskUsageNode node(std::string name, std::uint64_t size, bool is_folder, std::vector<DiskUsageNode> children = {}) {
    DiskUsageNode n;
    n.path = "/r/" + name;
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
    state.receiver = DiskUsageScan{std::move(channel.receiver), std::make_shared<std::atomic<bool>>(false), 0};
    EXPECT_FALSE(take_disk_usage_messages(state));
    channel.sender.send(DiskUsageProgress{200, 5000});
    EXPECT_TRUE(take_disk_usage_messages(state));
    EXPECT_EQ(state.files_scanned, 200u);
    EXPECT_EQ(state.bytes_scanned, 5000u);
    EXPECT_TRUE(state.scanning);
    state.zoom_path = {0};
    channel.sender.send(DiskUsageProgress{400, 9000});
    channel.sender.send(DiskUsageDone{sample_tree()});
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
    EXPECT_EQ(usage_tooltip_text(quarter, 6144), "photo.raw\n1.50 kB (25.0 %)\n/r/photo.raw");
    EXPECT_EQ(usage_tooltip_text(quarter, 0), "photo.raw\n1.50 kB (0.0 %)\n/r/photo.raw");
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
