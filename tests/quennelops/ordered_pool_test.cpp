#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/task_service.h"
#include "quennelops/ordered_pool.h"

namespace quennelops {
namespace {

// Runs `body` as a task of a service, as the workers do, and waits for its end.
template <class Body>
void in_task(Body body) {
    quennel::TaskService tasks;
    std::promise<void> ended;
    quennel::TaskStart start;
    start.name = "pool test";
    start.body = [&](quennel::TaskContext& task) {
        body(task);
        ended.set_value();
    };
    tasks.start(std::move(start));
    ended.get_future().wait();
}

TEST(OrderedPool, ResultsComeInTheOrderGivenAndADropKeepsOnlyTheStartedTasks) {
    in_task([](quennel::TaskContext& task) {
        OrderedPool<std::string> pool(task, 1);
        std::promise<void> first_started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        pool.submit([&] {
            first_started.set_value();
            released.wait();
            return std::string("first");
        });
        pool.submit([] { return std::string("second"); });
        pool.submit([] { return std::string("third"); });
        first_started.get_future().wait();
        EXPECT_EQ(pool.size(), 3u);
        pool.drop_unstarted();
        EXPECT_EQ(pool.size(), 1u);
        release.set_value();
        EXPECT_EQ(pool.take(), "first");
        EXPECT_EQ(pool.size(), 0u);

        // Several helpers: a later task that ends first still comes after the earlier ones.
        OrderedPool<int> many(task, 4);
        std::promise<void> go;
        std::shared_future<void> going = go.get_future().share();
        many.submit([&] {
            going.wait();
            return 1;
        });
        for (int i = 2; i <= 6; ++i) many.submit([i] { return i; });
        go.set_value();
        for (int i = 1; i <= 6; ++i) EXPECT_EQ(many.take(), i);
    });
}

// A helper passes over a task of the place another helper is working in for one of another place;
// with no other place left two helpers share a place. A drop keeps what was started out of turn.
TEST(OrderedPool, HelpersTakeTasksOfDifferentPlacesFirst) {
    in_task([](quennel::TaskContext& task) {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> started;
        const auto held = [&](std::string name, std::shared_future<void> gate) {
            return [&, name, gate] {
                {
                    std::lock_guard lock(mutex);
                    started.push_back(name);
                }
                changed.notify_all();
                gate.wait();
                return name;
            };
        };
        const auto wait_started = [&](std::size_t n) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= n; });
        };
        std::promise<void> release_a;
        std::promise<void> release_z;
        const std::shared_future<void> a = release_a.get_future().share();
        const std::shared_future<void> z = release_z.get_future().share();
        OrderedPool<std::string> pool(task, 2);
        pool.submit(held("a1", a), 1);
        pool.submit(held("z1", z), 9);
        ASSERT_TRUE(wait_started(2));
        pool.submit(held("a2", a), 1);
        pool.submit(held("b1", a), 2);
        release_z.set_value();
        ASSERT_TRUE(wait_started(3));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(started.back(), "b1");
        }
        pool.drop_unstarted();
        EXPECT_EQ(pool.size(), 3u);
        release_a.set_value();
        for (const char* name : {"a1", "z1", "b1"}) EXPECT_EQ(pool.take(), name);

        // One place only: both helpers work in it.
        started.clear();
        std::promise<void> release_x;
        const std::shared_future<void> x = release_x.get_future().share();
        OrderedPool<std::string> shared(task, 2);
        shared.submit(held("x1", x), 7);
        shared.submit(held("x2", x), 7);
        EXPECT_TRUE(wait_started(2));
        release_x.set_value();
        EXPECT_EQ(shared.take(), "x1");
        EXPECT_EQ(shared.take(), "x2");
    });
}

// A look without waiting must not sleep: a timed wait that is already over still sleeps for the
// timer's slack (50 µs by default), which made a copy of many small files wait on itself.
TEST(OrderedPool, ALookWithoutWaitingReturnsAtOnce) {
    in_task([](quennel::TaskContext& task) {
        OrderedPool<int> pool(task, 1);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        pool.submit([&] {
            released.wait();
            return 0;
        });
        const auto t0 = std::chrono::steady_clock::now();
        int ready = 0;
        for (int i = 0; i < 1000; ++i) ready += pool.front_ready(std::chrono::milliseconds(0)) ? 1 : 0;
        const auto elapsed = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(ready, 0);
        EXPECT_LT(elapsed, std::chrono::milliseconds(25));
        release.set_value();
        EXPECT_TRUE(pool.front_ready(std::chrono::seconds(10)));
        EXPECT_EQ(pool.take(), 0);
    });
}

}  // namespace
}  // namespace quennelops
