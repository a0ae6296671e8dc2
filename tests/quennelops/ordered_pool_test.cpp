#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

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
