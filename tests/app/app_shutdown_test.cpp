// The App's service ends its tasks before any of the App's fields is destroyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

TEST(AppShutdown, TasksEndBeforeAnyFieldIsDestroyed) {
    auto probe = std::make_shared<int>(1);
    const std::weak_ptr<int> watched = probe;
    std::atomic<bool> running{false};
    std::atomic<int> seen_after_cancel{-1};  // 1: the field was still there, 0: it was gone
    {
        auto app = std::make_unique<App>();
        // The last field holds the probe: the first destroyed when fields go in reverse order.
        app->drag_out_handlers.emplace();
        app->drag_out_handlers->run = [probe = std::move(probe)](const std::vector<PathString>&) -> Result<DragOutResult> {
            return make_error("unused");
        };
        app->tasks.start({"touches the App", {}, [&](TaskContext& task) {
                              std::mutex mutex;
                              std::condition_variable woken;
                              std::stop_callback wake(task.cancel_token(), [&] {
                                  std::lock_guard lock(mutex);
                                  woken.notify_all();
                              });
                              running = true;
                              std::unique_lock lock(mutex);
                              woken.wait(lock, [&] { return task.canceled(); });
                              lock.unlock();
                              std::this_thread::sleep_for(50ms);  // still working while the App goes
                              seen_after_cancel = watched.expired() ? 0 : 1;
                          }});
        while (!running) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(seen_after_cancel.load(), 1);
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace quennel::test
