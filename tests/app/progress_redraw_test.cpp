#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"
#include "app/frame_logic.h"
#include "ops/fake_workers.h"
#include "ops/operation_queue.h"

namespace quennel::test {
namespace {

using ProgressRedraw = AppFixture;

// A worker that reports thousands of items between two frames costs one frame: the logic pass takes
// every waiting event and asks for one repaint, never one per event.
TEST_F(ProgressRedraw, EveryWaitingEventIsTakenInOnePassWithOneRepaint) {
    App& a = start(base_config());
    FakeWorkers workers;
    enqueue_operation(a.operations, OperationKind::Copy, "A", {"/c"}, std::nullopt, workers.launcher("A"));
    workers.started.at("A").events.send(OpEvent::Totals{5000, 5000});
    for (std::uint64_t i = 1; i <= 5000; ++i) workers.started.at("A").events.send(OpEvent::Progress{"/c/f", i, 5000, i, 5000});
    // The start-up's tasks (listings, the drive list) send their repaints once they are over, which
    // can be after their results were taken in: counted once none has come for 200 ms.
    std::size_t earlier = ui_.cross_thread_repaints().size();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t now = ui_.cross_thread_repaints().size();
        if (now == earlier) break;
        earlier = now;
    }
    ui_.repaint_requests = 0;
    ui_.repaint_after_requests.clear();
    run_frame_logic(a, ui_);
    const Operation& op = a.operations.operations[0];
    EXPECT_EQ(op.done_files, 5000u);
    EXPECT_EQ(op.done_bytes, 5000u);
    EXPECT_EQ(ui_.repaint_requests + static_cast<int>(ui_.repaint_after_requests.size()), 1);
    // The worker itself holds no repaint handle: nothing reached the window between frames.
    EXPECT_EQ(ui_.cross_thread_repaints().size(), earlier);
}

}  // namespace
}  // namespace quennel::test
