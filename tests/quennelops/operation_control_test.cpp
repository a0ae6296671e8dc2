/*
 * Tests how a running operation waits and is released: for an answer from the queue, at a control
 * point while paused, and through a stop token. The main thread sets up the wait, a second thread
 * ends it, and that thread is joined before the final state is checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quennelops/operation_task.h"

namespace quennelops {
namespace {

using namespace std::chrono_literals;
using quennel::make_channel;
using quennel::OperationControl;
using quennel::TaskContext;

TEST(OperationAnswers, AnswersComeInOrderAndAWaitEndsAtACancelOrWhenTheQueueIsGone) {
    enum class End { Cancel, QueueGone };
    for (const End end : {End::Cancel, End::QueueGone}) {
        SCOPED_TRACE(end == End::Cancel ? "cancel" : "queue gone");
        auto channel = make_channel<OpAnswer>();
        const TaskContext task = TaskContext::outside_services();
        OperationAnswers answers(std::move(channel.receiver), task);
        channel.sender.send(OpAnswer::Replace{});
        channel.sender.send(OpAnswer::RecycleChoice{9});
        ASSERT_TRUE(answers.next()->is<OpAnswer::Replace>());
        ASSERT_EQ(answers.next()->get_if<OpAnswer::RecycleChoice>()->choice, 9);
        EXPECT_FALSE(task.control().canceled());
        // The next wait, ended from another thread.
        std::thread other([&] {
            // The delay lets the main thread block in next() first. If it is late, next() meets
            // the ended state and still returns empty.
            std::this_thread::sleep_for(50ms);
            if (end == End::Cancel) {
                task.control().cancel();
            } else {
                channel.sender.reset();
            }
        });
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(answers.next().has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
        other.join();
        // Losing the queue also marks the task canceled, though nothing called cancel() in that
        // case.
        EXPECT_TRUE(task.control().canceled());
        EXPECT_FALSE(answers.next().has_value()) << "a canceled operation gets no more answers";
    }
}

TEST(OperationControl, APauseHoldsTheControlPointUntilResumeOrCancel) {
    for (bool cancel_instead : {false, true}) {
        SCOPED_TRACE(cancel_instead ? "cancel" : "resume");
        OperationControl control;
        // Pausing before the thread starts keeps a resume from coming first, which would leave
        // stop_here() waiting forever.
        control.pause();
        int hooks = 0;
        std::thread other([&] {
            std::this_thread::sleep_for(100ms);
            if (cancel_instead) {
                control.cancel();
            } else {
                control.resume();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const bool stop = control.stop_here([&] { ++hooks; });
        other.join();
        // The clock starts after the thread does, so part of its 100 ms sleep may already be over;
        // 90 ms allows for that.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
        EXPECT_EQ(stop, cancel_instead);
        EXPECT_EQ(hooks, 1);
        // A cancel holds for every later control point, a resume lets them pass.
        EXPECT_EQ(control.stop_here(), cancel_instead);
    }
}

TEST(OperationControl, ACancelWakesWhatWaitsOnItsToken) {
    OperationControl control;
    std::atomic<bool> woken = false;
    // The callback runs on the thread that cancels, so the join guarantees it has finished before
    // woken is read.
    std::stop_callback wake(control.token(), [&] { woken = true; });
    std::thread other([&] { control.cancel(); });
    other.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(control.wait_for_cancel(0ms));
}

}  // namespace
}  // namespace quennelops
