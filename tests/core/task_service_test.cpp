#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/task_service.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quennel {
namespace {

using namespace std::chrono_literals;

// A latch the tests wait on instead of sleeping.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts the values pushed and lets a test wait for a count.
template <class T>
class Log {
public:
    void push(T value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        changed_.notify_all();
    }
    std::vector<T> wait_for_count(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return values_.size() >= count; });
        return values_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// A body that waits until its task is canceled, waking through a stop callback.
void wait_for_cancel(TaskContext& task) {
    std::mutex mutex;
    std::condition_variable woken;
    std::stop_callback wake(task.cancel_token(), [&] {
        std::lock_guard lock(mutex);
        woken.notify_all();
    });
    std::unique_lock lock(mutex);
    woken.wait(lock, [&] { return task.canceled(); });
}

// System threads that count how many have ended.
struct CountingStarter {
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
    ThreadStarter starter() const {
        return [started = started, ended = ended](std::function<void()> work) {
            ++*started;
            return start_system_thread([work = std::move(work), ended] {
                work();
                ++*ended;
            });
        };
    }
};

// A process pinned to some processors counts only those.
TEST(TaskService, HardwareThreadsAreTheProcessorsThisProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    const std::size_t all = hardware_threads();
    EXPECT_EQ(all, static_cast<std::size_t>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(hardware_threads(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(hardware_threads(), all);
}

// Background work keeps one processor free for the window's thread, but not on two or three.
TEST(TaskService, WorkerThreadsLeaveAProcessorFromFourUp) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &before)) cpus.push_back(c);
    }
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {8, 7}};
    for (const auto& [processors, workers] : cases) {
        if (processors > cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < processors; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(worker_threads(), workers) << processors << " processors";
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

// The processors from the caller's own, each once, in turn; helpers given them run there alone
// (started outside any service and by a task), and the caller keeps its own processors.
TEST(TaskService, HelpersGivenProcessorsRunOnThemAlone) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &before)) allowed.push_back(c);
    }
    const std::vector<int> processors = processors_from_here();
    ASSERT_EQ(processors.size(), allowed.size());
    std::vector<int> in_turn = allowed;
    std::rotate(in_turn.begin(), std::find(in_turn.begin(), in_turn.end(), processors[0]), in_turn.end());
    EXPECT_EQ(processors, in_turn);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(allowed.back(), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(processors_from_here(), std::vector<int>{allowed.back()});
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);

    struct Seen {
        int processor = -1;
        int allowed = 0;
    };
    const auto seen_here = [] {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        ::sched_getaffinity(0, sizeof mine, &mine);
        return Seen{::sched_getcpu(), CPU_COUNT(&mine)};
    };
    const auto run_helpers = [&](HelperTeam& team) {
        std::vector<Seen> seen(processors.size());
        for (std::size_t i = 0; i < processors.size(); ++i) {
            EXPECT_TRUE(team.start([&, i] { seen[i] = seen_here(); }, processors[i]));
        }
        team.join();
        for (std::size_t i = 0; i < processors.size(); ++i) {
            EXPECT_EQ(seen[i].processor, processors[i]) << i;
            EXPECT_EQ(seen[i].allowed, 1) << i;
        }
    };
    HelperTeam outside = HelperTeam::system_threads();
    run_helpers(outside);
    TaskService tasks;
    Channel<bool> done = make_channel<bool>();
    tasks.start({"held", TaskGroup{}, [&, sender = done.sender](TaskContext& task) {
                     HelperTeam team(task);
                     run_helpers(team);
                     sender.send(true);
                 }});
    EXPECT_EQ(done.receiver.recv(), std::optional<bool>(true));
    cpu_set_t after;
    ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

TEST(TaskService, GroupLimitQueuesTasksAndStartsThemInOrder) {
    std::vector<std::unique_ptr<Gate>> release;
    Log<int> began;
    Gate ungrouped;
    TaskService tasks;  // after what its tasks use: destroyed first
    const TaskGroup group = tasks.group("sizes", 2);
    EXPECT_EQ(tasks.group("sizes", 5).index, group.index);  // the same group, its first limit
    for (int i = 0; i < 5; ++i) {
        release.push_back(std::make_unique<Gate>());
        Gate* gate = release.back().get();
        tasks.start({"sized", group, [&began, gate, i](TaskContext&) {
                         began.push(i);
                         gate->wait();
                     }});
    }
    EXPECT_EQ(began.wait_for_count(2).size(), 2u);
    EXPECT_EQ(tasks.running(group), 2u);
    EXPECT_EQ(tasks.waiting(group), 3u);
    EXPECT_FALSE(tasks.has_room(group));
    // Ungrouped tasks are not held back by the group.
    tasks.start({"free", TaskGroup{}, [&](TaskContext&) { ungrouped.open(); }});
    EXPECT_TRUE(ungrouped.wait_for(10s));

    release[1]->open();
    EXPECT_EQ(began.wait_for_count(3)[2], 2);  // the oldest waiting task took the slot
    release[0]->open();
    EXPECT_EQ(began.wait_for_count(4)[3], 3);
    for (auto& gate : release) gate->open();
    std::vector<int> order = began.wait_for_count(5);
    std::sort(order.begin(), order.begin() + 2);  // the first two start together
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskService, CancelReachesARunningTaskAndDropsAWaitingOne) {
    Gate ended;
    bool waiting_ran = false;
    TaskService tasks;
    const TaskGroup one = tasks.group("one", 1);
    const TaskId running = tasks.start({"blocked", one, [&](TaskContext& task) {
                                            wait_for_cancel(task);
                                            ended.open();
                                        }});
    const TaskId waiting = tasks.start({"queued", one, [&](TaskContext&) { waiting_ran = true; }});
    EXPECT_EQ(tasks.waiting(one), 1u);
    EXPECT_TRUE(tasks.cancel(waiting));
    EXPECT_EQ(tasks.waiting(one), 0u);
    EXPECT_TRUE(tasks.cancel(running));
    EXPECT_TRUE(ended.wait_for(10s));
    tasks.shutdown();
    EXPECT_FALSE(waiting_ran);
    EXPECT_FALSE(tasks.cancel(running));  // over
}

TEST(TaskService, ResultArrivesOnItsChannelWithARepaint) {
    std::atomic<int> repaints{0};
    TaskService tasks;
    const RepaintHandle repaint([&](std::chrono::milliseconds) { ++repaints; });
    ResultTask<Result<int>> task =
        tasks.start_with_result<Result<int>>("answer", TaskGroup{}, repaint, [](TaskContext&) { return Result<int>(42); });
    std::optional<Result<int>> got = task.receiver.recv();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value(), 42);
    EXPECT_FALSE(task.receiver.recv());  // the channel closes with the task
    EXPECT_EQ(repaints.load(), 1);

    // A body returning none sends nothing and asks for no repaint.
    ResultTask<Result<int>> quiet =
        tasks.start_with_result<Result<int>>("quiet", TaskGroup{}, repaint, [](TaskContext&) { return std::optional<Result<int>>(); });
    EXPECT_FALSE(quiet.receiver.recv());
    EXPECT_EQ(repaints.load(), 1);
}

TEST(TaskService, ATaskMarkedSoAsksForTheEndRepaintOnceAfterItsBodyAndItsEnd) {
    auto sent = make_channel<int>();
    std::atomic<int> ended{0};
    Log<std::pair<std::optional<int>, int>> at_repaint;  // what the body had sent, and ends seen
    TaskService tasks;
    tasks.set_end_repaint(RepaintHandle([&](std::chrono::milliseconds) { at_repaint.push({sent.receiver.try_recv(), ended.load()}); }));
    for (const bool marked : {false, true}) {
        TaskStart start;
        start.name = marked ? "marked" : "plain";
        start.repaint_at_end = marked;
        start.body = [&sent, marked](TaskContext&) { sent.sender.send(marked ? 2 : 1); };
        start.ended = [&ended] { ++ended; };
        tasks.start(std::move(start));
        if (!marked) {
            while (ended.load() < 1) std::this_thread::yield();
            EXPECT_EQ(sent.receiver.try_recv(), std::optional<int>(1));
        }
    }
    EXPECT_EQ(at_repaint.wait_for_count(1), (std::vector<std::pair<std::optional<int>, int>>{{2, 2}}));
    tasks.shutdown();
    EXPECT_EQ(at_repaint.wait_for_count(1).size(), 1u);  // none for the plain task
}

TEST(TaskService, RepaintOfAResultFindsTheGroupsSlotFree) {
    Log<bool> room_at_repaint;
    TaskService* service = nullptr;
    TaskGroup group;
    const RepaintHandle repaint([&](std::chrono::milliseconds) { room_at_repaint.push(service->has_room(group)); });
    TaskService tasks;
    service = &tasks;
    group = tasks.group("one at a time", 1);
    ResultTask<Result<int>> task = tasks.start_with_result<Result<int>>("sized", group, repaint, [](TaskContext&) { return Result<int>(7); });
    // The frame the repaint brings may start the group's next task at once.
    EXPECT_EQ(room_at_repaint.wait_for_count(1), (std::vector<bool>{true}));
    EXPECT_TRUE(task.receiver.recv());
}

TEST(TaskService, ShutdownCancelsAndJoinsEveryThread) {
    CountingStarter counting;
    std::atomic<int> bodies_ended{0};
    bool queued_ran = false;
    {
        Log<int> began;
        TaskService tasks(counting.starter());
        const TaskGroup group = tasks.group("blocked", 3);
        for (int i = 0; i < 3; ++i) {
            tasks.start({"blocked", group, [&, i](TaskContext& task) {
                             began.push(i);
                             wait_for_cancel(task);
                             ++bodies_ended;
                         }});
        }
        tasks.start({"queued", group, [&](TaskContext&) { queued_ran = true; }});
        EXPECT_EQ(began.wait_for_count(3).size(), 3u);
        EXPECT_EQ(tasks.live_threads(), 3u);
        // The service is destroyed with three tasks blocked until canceled and one waiting.
    }
    EXPECT_EQ(bodies_ended.load(), 3);
    EXPECT_FALSE(queued_ran);
    EXPECT_EQ(counting.started->load(), 3);
    EXPECT_EQ(counting.ended->load(), 3);  // joined: every thread has returned
}

// A task started once another has ended runs on that one's thread, which waits for it: no thread is
// made (the frame that starts a listing does not pay for one). Shutdown ends the waiting threads.
TEST(TaskService, ATaskAfterAnotherRunsOnItsThreadAndShutdownJoinsTheWaitingOnes) {
    CountingStarter counting;
    {
        TaskService tasks(counting.starter());
        for (int i = 0; i < 6; ++i) {
            ResultTask<Result<int>> task =
                tasks.start_with_result<Result<int>>("short", TaskGroup{}, RepaintHandle(), [i](TaskContext&) { return Result<int>(i); });
            ASSERT_TRUE(task.receiver.recv());
            while (!task.receiver.disconnected()) task.receiver.recv();
            std::this_thread::sleep_for(20ms);  // the end of the task is through
        }
        EXPECT_EQ(counting.started->load(), 1);
        EXPECT_EQ(tasks.live_threads(), 1u);
    }
    EXPECT_EQ(counting.ended->load(), 1);
}

// The scheduling of the calling thread: its policy and nice value.
struct Scheduling {
    int policy = -1;
    int nice = -100;
    std::thread::id thread;
    bool operator==(const Scheduling&) const = default;
};
Scheduling scheduling_here() {
    return Scheduling{::sched_getscheduler(0), ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), std::this_thread::get_id()};
}

// A background task and its helpers run under the batch policy, at the nice value of the others; a
// normal task given the same thread afterwards runs under the normal policy again.
TEST(TaskService, BackgroundTasksAndTheirHelpersRunUnderTheBatchPolicy) {
    TaskService tasks;
    const auto run = [&](TaskPriority priority, bool with_helper) {
        Channel<std::vector<Scheduling>> seen = make_channel<std::vector<Scheduling>>();
        TaskStart start;
        start.name = "priority";
        start.priority = priority;
        start.body = [sender = seen.sender, with_helper](TaskContext& task) {
            std::vector<Scheduling> out{scheduling_here()};
            if (with_helper) {
                HelperTeam helpers(task);
                Scheduling helper;
                EXPECT_TRUE(helpers.start([&] { helper = scheduling_here(); }));
                helpers.join();
                out.push_back(helper);
            }
            sender.send(std::move(out));
        };
        tasks.start(std::move(start));
        std::optional<std::vector<Scheduling>> got = seen.receiver.recv();
        std::this_thread::sleep_for(20ms);  // the end of the task is through: its thread waits for the next
        return got.value_or(std::vector<Scheduling>{});
    };
    const std::vector<Scheduling> normal = run(TaskPriority::Normal, false);
    const std::vector<Scheduling> background = run(TaskPriority::Background, true);
    const std::vector<Scheduling> after = run(TaskPriority::Normal, false);
    ASSERT_EQ(normal.size(), 1u);
    ASSERT_EQ(background.size(), 2u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(normal[0].policy, SCHED_OTHER);
    for (const Scheduling& s : background) {
        EXPECT_EQ(s.policy, SCHED_BATCH);
        EXPECT_EQ(s.nice, normal[0].nice);
    }
    EXPECT_EQ(background[0].thread, normal[0].thread);  // one thread for the three tasks
    EXPECT_EQ(after[0], normal[0]);
}

TEST(TaskService, EndedThreadsAreReapedBeforeShutdown) {
    TaskService tasks;
    for (int i = 0; i < 20; ++i) {
        ResultTask<Result<int>> task =
            tasks.start_with_result<Result<int>>("short", TaskGroup{}, RepaintHandle(), [i](TaskContext&) { return Result<int>(i); });
        EXPECT_TRUE(task.receiver.recv());
        while (!task.receiver.disconnected()) task.receiver.recv();
    }
    // Each ending task joins those ended before it. A start can come before the last task's thread
    // waits for the next one (a loaded machine), so more than one thread may be live, but never more
    // than the four that wait for a task and the one that just ended: not one per task.
    EXPECT_LE(tasks.live_threads(), 5u);
}

TEST(TaskService, ThreadThatCannotStartIsReportedAsAFailure) {
    std::atomic<int> refusals{0};
    std::vector<std::string> failures;
    TaskService tasks([&](std::function<void()>) -> Result<std::thread> {
        ++refusals;
        return make_error(thread_start_error("no more threads"));
    });
    ResultTask<Result<int>> task =
        tasks.start_with_result<Result<int>>("refused", TaskGroup{}, RepaintHandle(), [](TaskContext&) { return Result<int>(1); });
    std::optional<Result<int>> got = task.receiver.recv();
    ASSERT_TRUE(got);
    ASSERT_FALSE(got->ok());
    EXPECT_EQ(got->error(), thread_start_error("no more threads"));

    // In a group, each task waiting behind a refused one gets its own failure and frees its slot.
    const TaskGroup one = tasks.group("one", 1);
    for (int i = 0; i < 3; ++i) {
        tasks.start({"refused", one, [](TaskContext&) {}, [&](const Error& error) { failures.push_back(error.message); }});
    }
    EXPECT_EQ(failures.size(), 3u);
    EXPECT_EQ(tasks.running(one), 0u);
    EXPECT_EQ(tasks.live_threads(), 0u);
}

TEST(TaskService, QueuedTaskThatCannotStartReportsFromTheThreadThatFreedItsSlot) {
    std::atomic<bool> refuse{false};
    Gate release;
    Log<std::string> failures;
    TaskService tasks([&](std::function<void()> work) -> Result<std::thread> {
        if (refuse) return make_error(thread_start_error("refused"));
        return start_system_thread(std::move(work));
    });
    const TaskGroup one = tasks.group("one", 1);
    tasks.start({"first", one, [&](TaskContext&) { release.wait(); }});
    tasks.start({"second", one, [](TaskContext&) {}, [&](const Error& error) { failures.push(error.message); }});
    refuse = true;
    release.open();
    EXPECT_EQ(failures.wait_for_count(1), (std::vector<std::string>{thread_start_error("refused")}));
}

TEST(TaskService, HelpersDegradeToTheThreadsThatStart) {
    struct Case {
        int allowed;  // helper threads the starter gives, -1: all
        int asked;
    };
    for (const Case c : {Case{-1, 4}, Case{2, 4}, Case{0, 4}}) {
        SCOPED_TRACE(c.allowed);
        std::atomic<int> given{0};
        TaskService tasks([&](std::function<void()> work) -> Result<std::thread> {
            if (c.allowed >= 0 && given >= c.allowed + 1) return make_error(thread_start_error("refused"));  // +1: the task's own
            ++given;
            return start_system_thread(std::move(work));
        });
        ResultTask<Result<int>> task = tasks.start_with_result<Result<int>>("parallel", TaskGroup{}, RepaintHandle(), [&](TaskContext& context) {
            std::atomic<int> done{0};
            HelperTeam helpers(context);
            int started = 0;
            for (int i = 0; i < c.asked; ++i) {
                if (helpers.start([&] { ++done; })) {
                    ++started;
                } else {
                    ++done;  // the task does that share itself
                }
            }
            EXPECT_EQ(helpers.size(), static_cast<std::size_t>(started));
            helpers.join();
            return Result<int>(started * 100 + done.load());
        });
        std::optional<Result<int>> got = task.receiver.recv();
        ASSERT_TRUE(got && got->ok());
        const int expected_started = c.allowed < 0 ? c.asked : c.allowed;
        EXPECT_EQ(got->value(), expected_started * 100 + c.asked);
    }
}

TEST(TaskService, ShutdownLeavesAnUninterruptibleTaskAfterItsWait) {
    auto release = std::make_shared<Gate>();
    auto ended = std::make_shared<Gate>();
    {
        TaskService tasks;
        TaskStart stuck{"stuck probe", TaskGroup{}, [release, ended](TaskContext&) {
                            release->wait();  // stands for a call that cancel cannot interrupt
                            ended->open();
                        }};
        stuck.shutdown_wait = 20ms;
        tasks.start(std::move(stuck));
    }
    release->open();
    EXPECT_TRUE(ended->wait_for(10s));
}

// A bounded shutdown: a task that may not be left is waited for no longer than the limit and
// reported; one that may be left goes with its wait, even past the limit.
TEST(TaskService, ABoundedShutdownTellsOfATaskThatMayNotBeLeft) {
    for (const bool leftable : {false, true}) {
        SCOPED_TRACE(leftable);
        auto release = std::make_shared<Gate>();
        auto ended = std::make_shared<Gate>();
        TaskService tasks;
        TaskStart stuck{"stuck probe", TaskGroup{}, [release, ended](TaskContext&) {
                            release->wait();
                            ended->open();
                        }};
        if (leftable) stuck.shutdown_wait = 10s;
        tasks.start(std::move(stuck));
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(tasks.shutdown_within(100ms), leftable);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        EXPECT_EQ(tasks.left_running(), 1u);
        release->open();
        EXPECT_TRUE(ended->wait_for(10s));
        tasks.shutdown();  // the task not left is joined now
    }
}

TEST(TaskService, StartsAfterShutdownAreDropped) {
    bool ran = false;
    TaskService tasks;
    tasks.shutdown();
    EXPECT_EQ(tasks.start({"late", TaskGroup{}, [&](TaskContext&) { ran = true; }}), 0u);
    ResultTask<Result<int>> late =
        tasks.start_with_result<Result<int>>("late", TaskGroup{}, RepaintHandle(), [](TaskContext&) { return Result<int>(1); });
    EXPECT_TRUE(late.receiver.disconnected());
    HelperTeam helpers(tasks);
    EXPECT_FALSE(helpers.start([] {}));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quennel
