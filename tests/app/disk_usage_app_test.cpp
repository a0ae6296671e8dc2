// Disk usage on the whole App with headless frames: Ctrl+Shift+D and the palette on the drive of
// the active tab (nothing for an archive tab), the sidebar's drive menu, the window through its
// scan, list, treemap, breadcrumbs, Rescan and Cancel, closing while scanning, a new analysis
// stopping the old one, and Ctrl+K kept from the palette while the window is open.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/app_fixture.h"
#include "app/disk_usage_actions.h"
#include "app/palette.h"
#include "archive/archive_index.h"
#include "pane/tab.h"
#include "platform/mounts.h"
#include "support/tool_trees.h"
#include "tools/disk_usage_window.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DiskUsageApp : public AppFixture {
protected:
    // big/ holds 3 files of 3,000 bytes, small/ one of 500, empty/ nothing, top.txt 100 bytes.
    App& start_on_tree() {
        for (int i = 0; i < 3; ++i) write_file(tree_ / "big" / ("part" + std::to_string(i) + ".bin"), std::string(3000, 'x'));
        write_file(tree_ / "small/notes.txt", std::string(500, 'x'));
        fs::create_directories(tree_ / "empty");
        write_file(tree_ / "top.txt", std::string(100, 'x'));
        AppConfig config = base_config();
        config.left_path = tree_.string();
        config.lang = UiLanguage::En;
        set_ui_language_flag(1);
        return start(config, std::nullopt, 2);
    }

    bool frames_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frames(1);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    bool scanned() { return app().disk_usage && !app().disk_usage->scanning; }

    void open_on_tree() {
        open_disk_usage(app(), *LocalPath::from_text(tree_.string()));
        ASSERT_TRUE(frames_until([&] { return scanned(); }));
        frames(2);
    }

    void close_window() {
        DiskUsageRequests requests;
        requests.close = true;
        carry_out_disk_usage_requests(app(), requests);
    }

    static ItemQuery in_usage(std::string path) { return in_window(disk_usage_window_identity, std::move(path)); }

    // The middle of the treemap cell of the node at that index path, in screen pixels.
    std::optional<ImVec2> cell_centre(const std::vector<std::uint32_t>& index_path) {
        const std::optional<RecordedItem> area = find_item(in_usage("##usage_treemap"));
        if (!area) return std::nullopt;
        for (const TreemapCell& cell : app().disk_usage->treemap.cells) {
            if (cell.index_path == index_path) {
                return ImVec2(area->min.x + (cell.rect.min_x + cell.rect.max_x) * 0.5f,
                              area->min.y + (cell.rect.min_y + cell.rect.max_y) * 0.5f);
            }
        }
        return std::nullopt;
    }

    // A task of the App's service that ends when canceled, setting the flag.
    TaskId task_waiting_for_cancel(std::shared_ptr<std::atomic<bool>> canceled) {
        TaskStart start;
        start.name = "waits for its cancel";
        start.body = [canceled](TaskContext& task) {
            while (!task.canceled()) std::this_thread::sleep_for(2ms);
            canceled->store(true);
        };
        return app().tasks.start(std::move(start));
    }

    std::uint32_t position_of(std::string_view name) {
        const DiskUsageNode& root = *app().disk_usage->tree;
        for (std::uint32_t i = 0; i < root.children.size(); ++i) {
            if (root.children[i].name == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }

    fs::path tree_ = dir_.path() / "tree";
};

TEST_F(DiskUsageApp, TheWindowShowsTheTreeAndZoomsThroughListTreemapAndCrumbs) {
    start_on_tree();
    open_on_tree();
    DiskUsageState& state = *app().disk_usage;
    ASSERT_TRUE(state.tree);
    EXPECT_EQ(state.tree->size, du_bytes(tree_));
    EXPECT_EQ(state.tree->apparent_size, du_bytes(tree_, true));
    EXPECT_EQ(state.node_count, 9u);
    EXPECT_TRUE(find_item(in_usage("Rescan")));
    EXPECT_FALSE(find_item(in_usage("Cancel")));
    EXPECT_EQ(position_of("big"), 0u);

    // A folder row zooms into it (largest first: big/, small/, top.txt, empty/); a file row does
    // nothing.
    ASSERT_EQ(position_of("small"), 1u);
    ASSERT_TRUE(click_item(in_usage("usage_list/$$1/##usage_row")));
    frames(1);
    const std::uint32_t top = position_of("top.txt");
    EXPECT_EQ(state.zoom_path, std::vector<std::uint32_t>{1});
    // Back through the root's crumb.
    ASSERT_TRUE(click_item(in_usage(state.tree->name)));
    frames(1);
    EXPECT_TRUE(state.zoom_path.empty());
    ASSERT_TRUE(click_item(in_usage("usage_list/$$" + std::to_string(top) + "/##usage_row")));
    frames(1);
    EXPECT_TRUE(state.zoom_path.empty());

    // A click on a file of big/ in the treemap zooms into big/, the deepest folder under it.
    const std::optional<ImVec2> part = cell_centre({0, 0});
    ASSERT_TRUE(part);
    click(*part);
    frames(1);
    EXPECT_EQ(state.zoom_path, std::vector<std::uint32_t>{0});
    EXPECT_EQ(state.treemap.cells.front().index_path, std::vector<std::uint32_t>{0});
    EXPECT_EQ(state.treemap.cells.size(), 4u) << "big/ and its three files";

    // The empty folder's cell zooms into a folder with nothing to show; its crumb row stays.
    ASSERT_TRUE(click_item(in_usage(state.tree->name)));
    frames(1);
    const std::uint32_t empty = position_of("empty");
    ASSERT_TRUE(click_item(in_usage("usage_list/$$" + std::to_string(empty) + "/##usage_row")));
    frames(1);
    EXPECT_EQ(state.zoom_path, std::vector<std::uint32_t>{empty});
    EXPECT_FALSE(find_item(in_usage("##usage_treemap")));
    EXPECT_TRUE(find_item(in_usage(state.tree->name)));
}

TEST_F(DiskUsageApp, TheTreemapIsLaidOutOncePerTreeZoomAndSize) {
    start_on_tree();
    open_on_tree();
    const std::uint64_t layouts = app().disk_usage->treemap.layouts;
    frames(10);
    EXPECT_EQ(app().disk_usage->treemap.layouts, layouts);
}

// The positions, relative to the treemap, of the vertices drawn in the outline colour.
std::vector<std::pair<float, float>> outline_vertices(ImVec2 treemap_min) {
    std::vector<std::pair<float, float>> out;
    ImGuiWindow* window = ImGui::FindWindowByName(disk_usage_window_identity);
    if (window == nullptr) return out;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
        if (v.col == IM_COL32(0, 0, 0, 180)) out.emplace_back(v.pos.x - treemap_min.x, v.pos.y - treemap_min.y);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(DiskUsageApp, TheTreemapKeptBetweenFramesFollowsTheWindowAndThePointer) {
    start_on_tree();
    open_on_tree();
    ImGui::SetCurrentContext(ui_.context());
    const std::optional<RecordedItem> area = find_item(in_usage("##usage_treemap"));
    ASSERT_TRUE(area);
    const std::vector<std::pair<float, float>> before = outline_vertices(area->min);
    ASSERT_FALSE(before.empty()) << "big/ and small/ are outlined";

    // Moved: the same outlines, where the treemap now is.
    ImGuiWindow* window = ImGui::FindWindowByName(disk_usage_window_identity);
    ASSERT_NE(window, nullptr);
    ImGui::SetWindowPos(disk_usage_window_identity, ImVec2(window->Pos.x + 37.0f, window->Pos.y + 21.0f));
    frames(2);
    const std::optional<RecordedItem> moved = find_item(in_usage("##usage_treemap"));
    ASSERT_TRUE(moved);
    EXPECT_FLOAT_EQ(moved->min.x, area->min.x + 37.0f);
    EXPECT_EQ(outline_vertices(moved->min), before);

    // The tooltip of a file while the pointer rests on it; none once it moves into the gutter of
    // its folder, and again back on the file.
    const auto tooltip_shown = [] {
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        return tip != nullptr && tip->Active;
    };
    const std::optional<ImVec2> part = cell_centre({0, 0});
    ASSERT_TRUE(part);
    const TreemapRect big = app().disk_usage->treemap.cells[1].rect;
    ASSERT_EQ(app().disk_usage->treemap.cells[1].index_path, std::vector<std::uint32_t>{0});
    const ImVec2 gutter(moved->min.x + big.min_x + 0.75f, moved->min.y + (big.min_y + big.max_y) * 0.5f);
    for (const auto& [pos, shown] : {std::pair{*part, true}, std::pair{gutter, false}, std::pair{*part, true}}) {
        ui_.mouse_move(pos.x, pos.y);
        frames(2);
        EXPECT_EQ(tooltip_shown(), shown) << pos.x << "," << pos.y;
    }
}

TEST_F(DiskUsageApp, RescanStartsAFreshScanAndCancelKeepsTheWindow) {
    start_on_tree();
    open_on_tree();
    app().disk_usage->zoom_path = {0};
    ASSERT_TRUE(click_item(in_usage("Rescan")));
    ASSERT_TRUE(app().disk_usage);
    EXPECT_TRUE(app().disk_usage->zoom_path.empty());
    ASSERT_TRUE(frames_until([&] { return scanned(); }));
    EXPECT_EQ(app().disk_usage->tree->size, du_bytes(tree_));

    // Cancel while scanning (a scan whose sending end the test holds, its task one that waits for
    // its cancel): the task is canceled, the window stays, and the partial tree that arrives is
    // shown like a finished one.
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    app().disk_usage.emplace(*LocalPath::from_text(tree_.string()));
    const auto canceled = std::make_shared<std::atomic<bool>>(false);
    app().disk_usage->receiver = DiskUsageScan{std::move(channel.receiver), task_waiting_for_cancel(canceled)};
    channel.sender.send(DiskUsageProgress{400, 1234});
    frames(2);
    EXPECT_EQ(app().disk_usage->files_scanned, 400u);
    EXPECT_FALSE(find_item(in_usage("Rescan")));
    ASSERT_TRUE(click_item(in_usage("Cancel")));
    ASSERT_TRUE(app().disk_usage);
    EXPECT_TRUE(frames_until([&] { return canceled->load(); }));
    DiskUsageNode partial;
    partial.name = "tree";
    partial.is_folder = true;
    partial.size = 100;
    partial.children.push_back(DiskUsageNode{"top.txt", {}, 100, 100, false});
    channel.sender.send(DiskUsageDone{std::move(partial), UsageUnreadable{3, {(tree_ / "locked").string()}}, 2, nullptr});
    frames(2);
    ASSERT_TRUE(scanned());
    EXPECT_EQ(app().disk_usage->node_count, 2u);
    // What could not be read is said beside the totals.
    EXPECT_EQ(app().disk_usage->unreadable.count, 3u);
    EXPECT_EQ(usage_unreadable_text(app().disk_usage->unreadable), "3 item(s) could not be read and are not counted");
    EXPECT_EQ(usage_unreadable_tooltip(app().disk_usage->unreadable), (tree_ / "locked").string() + "\n...");
    EXPECT_TRUE(find_item(in_usage("Rescan")));
    EXPECT_TRUE(find_item(in_usage("##usage_treemap")));
}

TEST_F(DiskUsageApp, ANewAnalysisOrClosingStopsTheRunningScan) {
    start_on_tree();
    open_disk_usage(app(), *LocalPath::from_text(tree_.string()));
    const auto first = std::make_shared<std::atomic<bool>>(false);
    app().disk_usage->receiver->task = task_waiting_for_cancel(first);
    open_disk_usage(app(), *LocalPath::from_text((tree_ / "big").string()));
    EXPECT_TRUE(frames_until([&] { return first->load(); }));
    const auto second = std::make_shared<std::atomic<bool>>(false);
    app().disk_usage->receiver->task = task_waiting_for_cancel(second);
    frames(1);
    EXPECT_FALSE(second->load());
    close_window();
    EXPECT_FALSE(app().disk_usage);
    EXPECT_TRUE(frames_until([&] { return second->load(); }));
}

TEST_F(DiskUsageApp, CtrlShiftDAndThePaletteAnalyseTheDriveOfALocalTabOnly) {
    start_on_tree();
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_D);
    ASSERT_TRUE(app().disk_usage);
    EXPECT_EQ(app().disk_usage->root_path.str(), *volume_key(tree_.string()));
    // Ctrl+K opens no palette while the window is open.
    press(ImGuiMod_Ctrl | ImGuiKey_K);
    EXPECT_FALSE(app().palette);
    close_window();
    ASSERT_FALSE(app().disk_usage);

    // The palette's row does the same.
    bool found = false;
    for (const PaletteCommandRow& row : palette_command_rows()) {
        if (row.command != PaletteAction::Command::AnalyzeDiskUsage) continue;
        found = true;
        EXPECT_EQ(row.label.en, "Analyze disk usage");
        EXPECT_EQ(row.key_hint.en, "Ctrl+Shift+D");
        EXPECT_EQ(row.key_hint.fr, "Ctrl+Maj+D");
    }
    EXPECT_TRUE(found);
    carry_out_palette_action(app(), PaletteAction{PaletteAction::Command::AnalyzeDiskUsage});
    ASSERT_TRUE(app().disk_usage);
    close_window();

    // An archive tab: nothing.
    Tab archive_tab = new_tab(tree_.string(), false);
    ArchiveIndex index{
        *LocalPath::from_text((tree_ / "pack.zip").string()), next_archive_virtual_root(), {ArchiveEntry{"readme.txt", 5, std::nullopt, false}}};
    enter_archive(archive_tab, std::move(index), false);
    app().left_pane.tabs.push_back(std::move(archive_tab));
    app().left_pane.active = app().left_pane.tabs.size() - 1;
    app().active_side = Side::Left;
    press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_D);
    EXPECT_FALSE(app().disk_usage);
}

TEST_F(DiskUsageApp, TheDriveMenuOfTheSidebarAnalysesThatDrive) {
    App& a = start_on_tree();
    ASSERT_TRUE(frames_until([&] { return !a.drive_listing.pending; }));
    a.drives = {DriveInfo{tree_.string(), "Data", 0, 0, false}};
    a.drive_listing.started_at = AppClock::now() + std::chrono::hours(1);
    frames(1);
    ASSERT_TRUE(click_item(in_window("sidebar", "$$0/##drive"), 1));
    frames(1);
    ImGuiContext& g = *ui_.context();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ASSERT_TRUE(click_item(in_window(g.OpenPopupStack.back().Window->Name, "Analyze space usage...")));
    frames(1);
    ASSERT_TRUE(a.disk_usage);
    EXPECT_EQ(a.disk_usage->root_path.str(), tree_.string());
    ASSERT_TRUE(frames_until([&] { return scanned(); }));
    EXPECT_EQ(a.disk_usage->tree->size, du_bytes(tree_));
}

}  // namespace
}  // namespace quennel::test
