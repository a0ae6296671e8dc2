#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quennelops/operation_task.h"

namespace quennelops {
namespace {

using quennel::make_channel;

struct ControlCase {
    const char* name;
    std::vector<OpCommand> queued;
    bool stop;
};

TEST(OperationControl, QueuedCommandsDecideWithoutBlocking) {
    const std::vector<ControlCase> cases = {
        {"nothing", {}, false},
        {"pause pause resume", {OpCommand::Pause{}, OpCommand::Pause{}, OpCommand::Resume{}}, false},
        {"resume without pause", {OpCommand::Resume{}}, false},
        {"cancel", {OpCommand::Cancel{}}, true},
        {"cancel while paused", {OpCommand::Pause{}, OpCommand::Cancel{}}, true},
        {"pause resume cancel", {OpCommand::Pause{}, OpCommand::Resume{}, OpCommand::Cancel{}}, true},
        {"answers outside a question", {OpCommand::Replace{}, OpCommand::CancelAll{}, OpCommand::RecycleChoice{9}}, false},
    };
    for (const ControlCase& c : cases) {
        auto channel = make_channel<OpCommand>();
        for (const OpCommand& command : c.queued) channel.sender.send(command);
        EXPECT_EQ(check_operation_control(channel.receiver), c.stop) << c.name;
        // Every queued command was consumed: a later Replace does not answer anything.
        EXPECT_FALSE(channel.receiver.try_recv().has_value()) << c.name;
    }
}

TEST(OperationControl, ClosedChannelStops) {
    auto channel = make_channel<OpCommand>();
    channel.sender.reset();
    EXPECT_TRUE(check_operation_control(channel.receiver));
}

TEST(OperationControl, PauseBlocksUntilResumeOrClosedChannel) {
    for (bool close_instead : {false, true}) {
        auto channel = make_channel<OpCommand>();
        channel.sender.send(OpCommand::Pause{});
        int hooks = 0;
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (close_instead) {
                channel.sender.reset();
            } else {
                channel.sender.send(OpCommand::Replace{});  // discarded while paused
                channel.sender.send(OpCommand::Resume{});
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const bool stop = check_operation_control(channel.receiver, [&] { ++hooks; });
        other.join();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
        EXPECT_EQ(stop, close_instead);
        EXPECT_EQ(hooks, 1);
    }
}

}  // namespace
}  // namespace quennelops
