/*
 * Checks how the main window is fitted to its monitor and how its panels share the space, by
 * running frames and reading the rectangles ImGui gave them. The size functions are called with
 * plain values; the fixture tests start an App, change its state or send mouse input through ui_,
 * then run frames before they look, since a change shows only once a frame has handled it. The
 * last test swaps the drive listing for one that blocks until released, to show that frames go on
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/app_fixture.h"
#include "app/main_window.h"
#include "ui/appearance.h"

namespace quennel::test {
namespace {

TEST(WindowFitting, ShrinksAndMovesOnlyWhatDoesNotFit) {
    struct Case {
        WindowRect outer;
        ImVec2 monitor;
        std::optional<ImVec2> size;
        std::optional<ImVec2> position;
    };
    // The fit keeps 8 points free on each side: on 1920 x 1080 a height of 1200 becomes 1080 - 16
    // = 1064, and a window at 900, 500 moves to 1920 - 8 - 1440 = 472 and 1080 - 8 - 880 = 192. On
    // the 300 x 200 monitor the size stops at 400 x 300, larger than the monitor, at 8, 8. The
    // last case fills the space between the margins exactly and must request nothing.
    const Case cases[] = {
        {{100, -20, 1440, 1200}, {1920, 1080}, ImVec2(1440, 1064), ImVec2(100, 8)},
        {{100, 100, 1440, 880}, {1920, 1080}, std::nullopt, std::nullopt},
        {{-50, 100, 1440, 880}, {1920, 1080}, std::nullopt, ImVec2(8, 100)},
        {{900, 500, 1440, 880}, {1920, 1080}, std::nullopt, ImVec2(472, 192)},
        {{0, 0, 2000, 1000}, {300, 200}, ImVec2(400, 300), ImVec2(8, 8)},
        {{8, 8, 1904, 1064}, {1920, 1080}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const WindowFit fit = fit_window_to_monitor(c.outer, c.monitor);
        // Presence is asserted first, since reading an absent optional is undefined. An absent
        // value means that the size or position stays as it is.
        ASSERT_EQ(fit.inner_size.has_value(), c.size.has_value()) << c.outer.x << "," << c.outer.y;
        if (c.size) {
            EXPECT_FLOAT_EQ(fit.inner_size->x, c.size->x);
            EXPECT_FLOAT_EQ(fit.inner_size->y, c.size->y);
        }
        ASSERT_EQ(fit.outer_position.has_value(), c.position.has_value()) << c.outer.x << "," << c.outer.y;
        if (c.position) {
            EXPECT_FLOAT_EQ(fit.outer_position->x, c.position->x);
            EXPECT_FLOAT_EQ(fit.outer_position->y, c.position->y);
        }
    }
}

using MainWindow = AppFixture;

TEST_F(MainWindow, FitsOnceOnTheFirstFrameThatKnowsTheMonitor) {
    // A monitor size of zero stands for not known yet: the frames run by start must request
    // nothing and leave the fit pending.
    ui_.monitor_width = 0.0f;
    ui_.monitor_height = 0.0f;
    ui_.window_rect = WindowRect{100, -20, 1440, 1200};
    App& a = start(base_config(), std::nullopt, 2);
    EXPECT_FALSE(a.window_fitted);
    EXPECT_TRUE(ui_.inner_size_requests.empty());
    ui_.monitor_width = 1920.0f;
    ui_.monitor_height = 1080.0f;
    // Three frames, because a fit repeated on each frame would leave more than one request in the
    // lists.
    frames(3);
    EXPECT_TRUE(a.window_fitted);
    ASSERT_EQ(ui_.inner_size_requests.size(), 1u);
    EXPECT_FLOAT_EQ(ui_.inner_size_requests[0].y, 1064.0f);
    ASSERT_EQ(ui_.outer_position_requests.size(), 1u);
    EXPECT_FLOAT_EQ(ui_.outer_position_requests[0].y, 8.0f);
}

struct PanelRect {
    float x, y, w, h;
};

PanelRect panel_rect(const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    // ImGui keeps a window it has seen even when it is no longer drawn, so finding it is not
    // enough: Active tells whether it is in use. The tests read a width of -1 as a hidden panel.
    if (window == nullptr || !window->Active) return {-1, -1, -1, -1};
    return {window->Pos.x, window->Pos.y, window->Size.x, window->Size.y};
}

void expect_rect(const char* name, PanelRect expected) {
    const PanelRect r = panel_rect(name);
    EXPECT_FLOAT_EQ(r.x, expected.x) << name;
    EXPECT_FLOAT_EQ(r.y, expected.y) << name;
    EXPECT_FLOAT_EQ(r.w, expected.w) << name;
    EXPECT_FLOAT_EQ(r.h, expected.h) << name;
}

TEST_F(MainWindow, PanelsStackInTheirOrderAndSizes) {
    App& a = start(base_config(), std::nullopt, 2);
    // The rectangles must meet without gaps: the bars above end at 38 + 30 = 68, the status bar
    // starts at 880 - 26 = 854, which leaves 786 between them, and 224 + 1216 gives the full width
    // of 1440.
    expect_rect("toolbar", {0, 0, 1440, 38});
    expect_rect("session_bar", {0, 38, 1440, 30});
    expect_rect("status_bar", {0, 854, 1440, 26});
    expect_rect("sidebar", {0, 68, 224, 786});
    expect_rect("##central_panel", {224, 68, 1216, 786});
    EXPECT_FLOAT_EQ(panel_rect("ops_bar").w, -1);
    EXPECT_FLOAT_EQ(panel_rect("ops_queue").w, -1);

    // Two operations: the compact list, or the operations panel when shown; the journal above them.
    a.operations.operations.resize(2);
    a.journal.push_back(JournalEntry{"Copy", "", JournalKind::Copy{}, {}, 1, false, JournalStatus::NothingToUndo});
    a.journal_visible = true;
    frames();
    // The heights 184 and 96 are those of two operations and one journal entry. Both panels stack
    // upwards from the status bar at 854, and the sidebar gives up their height: 854 - 184 - 96 -
    // 68 = 506.
    expect_rect("ops_bar", {0, 854 - 184, 1440, 184});
    expect_rect("journal_panel", {0, 854 - 184 - 96, 1440, 96});
    expect_rect("sidebar", {0, 68, 224, 854 - 184 - 96 - 68});
    a.operations_visible = true;
    frames();
    EXPECT_FLOAT_EQ(panel_rect("ops_bar").w, -1);
    // The formula's height at least, more when the blocks drawn need it (two running blocks here).
    const PanelRect queue = panel_rect("ops_queue");
    EXPECT_GE(queue.h, 200.0f);
    EXPECT_FLOAT_EQ(queue.y + queue.h, 854.0f);
    EXPECT_FLOAT_EQ(queue.w, 1440.0f);

    // No sidebar: the central area takes the width.
    a.sidebar_visible = false;
    frames();
    EXPECT_FLOAT_EQ(panel_rect("sidebar").w, -1);
    EXPECT_FLOAT_EQ(panel_rect("##central_panel").x, 0);
}

TEST(PanelSizes, CountsAndCaps) {
    // The results for two operations and for one journal entry are the heights the stacking test
    // measures on screen, so a change to a formula shows in both tests.
    EXPECT_FLOAT_EQ(operations_list_height(2), 184.0f);
    EXPECT_FLOAT_EQ(operations_panel_height(2), 200.0f);
    EXPECT_FLOAT_EQ(operations_list_height(10), 268.8f);
    EXPECT_FLOAT_EQ(operations_panel_height(10), 416.0f);
    EXPECT_FLOAT_EQ(journal_panel_height(1), 96.0f);
    EXPECT_FLOAT_EQ(journal_panel_height(100), 308.0f);
}

TEST_F(MainWindow, ShownJournalThatIsEmptyHidesItself) {
    App& a = start(base_config());
    a.journal_visible = true;
    frames();
    EXPECT_FALSE(a.journal_visible);
    EXPECT_FLOAT_EQ(panel_rect("journal_panel").w, -1);
}

TEST_F(MainWindow, PanelsFollowTheZoom) {
    AppConfig config = base_config();
    config.scale = 1.5f;
    start(config, std::nullopt, 2);
    // Bars and sidebar grow by 1.5 while the window keeps its size: 38 becomes 57, 30 becomes 45,
    // 26 becomes 39 and 224 becomes 336. The sidebar's height is what remains of 880.
    expect_rect("toolbar", {0, 0, 1440, 57});
    expect_rect("sidebar", {0, 57 + 45, 336, 880 - 57 - 45 - 39});
}

TEST_F(MainWindow, SidebarEdgeDragsWithinItsBounds) {
    start(base_config(), std::nullopt, 2);
    const float y = 400.0f;
    // Each pair is the pointer's target and the width expected: 400 is taken as it is, 700 stops
    // at 480 and 50 stops at 180.
    for (const auto& [to, expected] : {std::pair{400.0f, 400.0f}, std::pair{700.0f, 480.0f}, std::pair{50.0f, 180.0f}}) {
        // Looked up again for each drag, because the previous one moved the edge and the grip with
        // it.
        const std::optional<RecordedItem> grip = find_item(in_window("sidebar", "##panel_resize"));
        ASSERT_TRUE(grip);
        ui_.mouse_move(grip->centre().x, y);
        frames();
        ui_.mouse_button(0, true);
        frames();
        ui_.mouse_move(to, y);
        frames();
        ui_.mouse_button(0, false);
        frames(2);
        EXPECT_NEAR(panel_rect("sidebar").w, expected, 3.5f) << to;
        EXPECT_FLOAT_EQ(panel_rect("##central_panel").x, panel_rect("sidebar").w);
    }
}

// The drive list is made by a task every 6 s while the sidebar shows; a listing that hangs holds
// up no frame, and its drives come in once it answers.
TEST_F(MainWindow, DrivesAreListedByATaskThatNoFrameWaitsFor) {
    using namespace std::chrono_literals;
    App& a = start(base_config());
    // The listing begun at the start must be over before the function is replaced, or its result
    // could arrive later and be taken for the probe's.
    ASSERT_TRUE(frames_until([&] { return !a.drive_listing.pending; }));
    // Shared with the listing task, which may outlive this body until the App goes.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::atomic<int> calls{0};
    };
    auto gate = std::make_shared<Gate>();
    a.drive_listing.list = [gate](TaskService&) {
        ++gate->calls;
        std::unique_lock lock(gate->mutex);
        // The predicate covers a release that comes before the wait, and the limit of 5 s lets the
        // task end even if a failed assertion leaves the test before the release.
        gate->changed.wait_for(lock, 5s, [&] { return gate->released; });
        return std::vector<DriveInfo>{DriveInfo{"/mnt/probe", "Probe", 100, 50, false}};
    };
    std::atomic<int>& calls = gate->calls;
    a.drives.clear();
    // Not due yet: a listing every 6 s (with room for a slow frame).
    a.drive_listing.started_at = AppClock::now() - 3s;
    frames();
    EXPECT_EQ(calls.load(), 0);
    a.sidebar_visible = false;
    // 7 s is overdue, yet a hidden sidebar starts nothing. The same start time makes the listing
    // due as soon as the sidebar shows again.
    a.drive_listing.started_at = AppClock::now() - 7s;
    frames();
    EXPECT_EQ(calls.load(), 0);
    a.sidebar_visible = true;
    const auto before = AppClock::now();
    frames(3);
    EXPECT_LT(AppClock::now() - before, 4s);  // the listing waits 5 s: the frames did not
    EXPECT_TRUE(a.drives.empty());
    a.drive_listing.started_at = AppClock::now() + 1h;  // no other listing starts meanwhile
    {
        // The flag changes under the mutex, so the task cannot check it, miss the notification and
        // then sleep until its limit.
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE(frames_until([&] { return !a.drives.empty(); }));
    EXPECT_EQ(a.drives[0].root, "/mnt/probe");
    EXPECT_EQ(calls.load(), 1);
    // A start in the future counts as not elapsed.
    frames();
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace quennel::test
