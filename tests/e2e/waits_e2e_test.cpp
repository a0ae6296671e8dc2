// The harness's waits on the real program: a program slowed down as on a loaded machine (stopped
// nine tenths of the time) is waited for however long its work takes, and a program that stops
// working fails the wait soon after its timeout instead of hanging the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Stops and continues a process so that it runs one tenth of the time, until it goes.
class Throttle {
public:
    explicit Throttle(pid_t pid)
        : thread_([this, pid] {
              while (!stop_) {
                  ::kill(pid, SIGSTOP);
                  std::this_thread::sleep_for(180ms);
                  ::kill(pid, SIGCONT);
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~Throttle() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(E2EWaits, ASlowedProgramIsWaitedForByItsWorkNotByTheClock) {
    TempDir data;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(data / name, "x\n");
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, writing_config(english_config_with_panes(data.path(), data.path())));
    const auto start = std::chrono::steady_clock::now();
    {
        Throttle slow(run.pid());
        // Each of these takes the slowed program far longer than the timeout given.
        ASSERT_NE(run.wait_window("Quennel Zidov", 500ms), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot(500ms)) << run.stderr_text();
        ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$3/##row"), 1s)) << run.stderr_text();
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, 2s) << "the program was not slowed: the test shows nothing";
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

TEST(E2EWaits, AProgramThatStopsWorkingFailsTheWaitSoonAfterItsTimeout) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    TempDir data;
    ProgramRun run(x, {}, {}, writing_config(english_config_with_panes(data.path(), data.path())));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ::kill(run.pid(), SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.take_screenshot(1s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 1s + ProgramRun::stalled_after + 5s);
    ::kill(run.pid(), SIGCONT);
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
