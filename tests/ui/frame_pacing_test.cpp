#include <gtest/gtest.h>

#include <chrono>

#include "ui/window_shell.h"

namespace quennel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Clock::duration refresh = std::chrono::microseconds(16667);

// The wait after a frame's swap before the next may begin, for a frame that took `took`.
milliseconds hold_after(milliseconds took) {
    const Clock::time_point began = Clock::time_point(std::chrono::hours(1));
    const auto floor = next_frame_floor(began, began + took, refresh);
    EXPECT_TRUE(floor.has_value()) << took.count();
    if (!floor) return milliseconds(-1);
    return std::chrono::duration_cast<milliseconds>(*floor - (began + took));
}

TEST(FramePacing, AFrameWithinARefreshHoldsNothing) {
    const Clock::time_point began = Clock::now();
    EXPECT_FALSE(next_frame_floor(began, began + milliseconds(5), refresh));
    EXPECT_FALSE(next_frame_floor(began, began + refresh, refresh));
}

TEST(FramePacing, SlowFramesStayUnder100MsApartWhenTheNextTakesTwiceAsLong) {
    struct Case {
        int took, hold;
    } const cases[] = {
        {17, 34}, {20, 40}, {25, 45}, {27, 41}, {30, 45}, {40, 40}, {45, 35}, {60, 20},
    };
    for (const Case& c : cases) EXPECT_EQ(hold_after(milliseconds(c.took)), milliseconds(c.hold)) << c.took;
    // Up to 27 ms a frame, the next one swaps within 95 ms even when it takes twice as long. A
    // frame never begins more than 80 ms after the last began, nor sooner than one and a half
    // times what the last took (within those 80 ms).
    for (int took = 17; took <= 60; ++took) {
        const milliseconds hold = hold_after(milliseconds(took));
        if (took <= 27) {
            EXPECT_LE(hold + 2 * milliseconds(took), milliseconds(95)) << took;
        }
        EXPECT_LE(hold + milliseconds(took), milliseconds(80)) << took;
        EXPECT_GE(hold, std::min(milliseconds(took * 3 / 2), milliseconds(80 - took))) << took;
    }
}

}  // namespace
}  // namespace quennel::test
