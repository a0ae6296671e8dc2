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

// Waits up to two seconds for `done`.
template <class Done>
bool within_two_seconds(const Done& done) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct FeedCase {
    const char* name;
    std::vector<OpCommand> queued;
    bool canceled;
    bool paused;
    std::size_t answers;  // commands passed on to the answers' channel
};

TEST(ControlFeed, TheQueuesCommandsSetTheControlAndAnswersPassOn) {
    const std::vector<FeedCase> cases = {
        {"nothing", {}, false, false, 0},
        {"pause pause resume", {OpCommand::Pause{}, OpCommand::Pause{}, OpCommand::Resume{}}, false, false, 0},
        {"pause", {OpCommand::Pause{}}, false, true, 0},
        {"resume without pause", {OpCommand::Resume{}}, false, false, 0},
        {"cancel, passed on to wake a question", {OpCommand::Cancel{}}, true, false, 1},
        {"cancel while paused", {OpCommand::Pause{}, OpCommand::Cancel{}}, true, true, 1},
        {"answers", {OpCommand::Replace{}, OpCommand::CancelAll{}, OpCommand::RecycleChoice{9}}, false, false, 3},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto channel = make_channel<OpCommand>();
        const TaskContext task;
        ControlFeed feed(std::move(channel.receiver), task);
        for (const OpCommand& command : c.queued) channel.sender.send(command);
        std::size_t answers = 0;
        EXPECT_TRUE(within_two_seconds([&] {
            while (feed.answers().try_recv()) ++answers;
            return answers == c.answers && task.control().canceled() == c.canceled && task.control().paused() == c.paused;
        }));
        std::this_thread::sleep_for(30ms);  // nothing more comes
        EXPECT_FALSE(feed.answers().try_recv().has_value());
        EXPECT_EQ(task.control().canceled(), c.canceled);
    }
}

TEST(ControlFeed, AClosedChannelCancelsAndClosesTheAnswers) {
    auto channel = make_channel<OpCommand>();
    const TaskContext task;
    ControlFeed feed(std::move(channel.receiver), task);
    channel.sender.reset();
    EXPECT_TRUE(within_two_seconds([&] { return task.control().canceled(); }));
    EXPECT_FALSE(feed.answers().recv().has_value());
}

TEST(OperationControl, APauseHoldsTheControlPointUntilResumeOrCancel) {
    for (bool cancel_instead : {false, true}) {
        SCOPED_TRACE(cancel_instead ? "cancel" : "resume");
        OperationControl control;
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
    std::stop_callback wake(control.token(), [&] { woken = true; });
    std::thread other([&] { control.cancel(); });
    other.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(control.wait_for_cancel(0ms));
}

}  // namespace
}  // namespace quennelops
