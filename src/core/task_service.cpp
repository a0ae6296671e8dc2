#include "core/task_service.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <system_error>

#include "core/core_texts.h"

namespace quennel {

Result<std::thread> start_system_thread(std::function<void()> work) {
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error& e) {
        return make_error(thread_start_error(e.code().message()));
    } catch (const std::exception& e) {  // no memory for the thread's state
        return make_error(thread_start_error(e.what()));
    }
}

std::string thread_start_error(std::string_view reason) { return fill(tr(core_texts::thread_start_failed), {reason}); }

std::size_t hardware_threads() {
    // The processors this process may run on: pinned to some of them (taskset, a container's share),
    // it gains nothing from threads for the others.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<int> processors_from_here() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    std::vector<int> all;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed)) all.push_back(c);
    }
    const auto here = std::find(all.begin(), all.end(), ::sched_getcpu());
    if (here != all.end()) std::rotate(all.begin(), here, all.end());
    return all;
}

std::size_t worker_threads() {
    const std::size_t n = hardware_threads();
    return n >= 4 ? n - 1 : n;
}

namespace detail {

// The service's state, shared with its threads: a thread left to the process at shutdown (see
// TaskStart::shutdown_wait) still finds it when it ends.
struct TaskCore {
    struct Group {
        std::string name;
        std::size_t limit = 0;  // 0: none
        std::size_t running = 0;
        std::deque<TaskId> waiting;
    };
    struct Entry {
        TaskStart start;
        std::shared_ptr<OperationControl> control;
        std::thread thread;
        bool started = false;  // holds a slot of its group: launching or running
    };

    // A thread whose task is over waits a while for the next one, which then starts without the
    // cost of a new thread (on the thread that starts it, often the window's).
    struct IdleThread {
        std::thread thread;
        std::condition_variable wake;
        TaskId next = 0;         // the task given to it
        bool available = false;  // its own task's end is through: it may be given one
    };
    static constexpr std::size_t max_idle_threads = 4;
    static constexpr std::chrono::seconds idle_time{5};

    ThreadStarter starter;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Group> groups{Group{}};
    std::map<TaskId, Entry> tasks;
    std::vector<std::thread> ended;  // threads whose task is over, to be joined
    RepaintHandle end_repaint;
    std::list<IdleThread> idle;
    std::size_t helpers = 0;
    TaskId next_id = 1;
    bool stopped = false;

    bool has_room_locked(const Group& group) const { return group.limit == 0 || group.running < group.limit; }

    // Takes the waiting tasks of the group that fit in its free slots.
    void take_startable_locked(Group& group, std::vector<TaskId>& out) {
        while (!group.waiting.empty() && has_room_locked(group) && !stopped) {
            const TaskId id = group.waiting.front();
            group.waiting.pop_front();
            ++group.running;
            tasks.at(id).started = true;
            out.push_back(id);
        }
    }
};

struct TaskAccess {
    static TaskContext context(const std::shared_ptr<TaskCore>& core, TaskId id, std::shared_ptr<OperationControl> control) {
        return TaskContext(core, id, std::move(control));
    }
};

namespace {

void run_tasks(const std::shared_ptr<TaskCore>& core, TaskId id);

// Starts the threads of tasks that hold a slot; a task that gets none gives back its slot, reports
// its failure and lets the next waiting task try.
void launch(const std::shared_ptr<TaskCore>& core, std::vector<TaskId> ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {  // in their order; a failure may append more
        const TaskId id = ids[i];
        std::optional<TaskStart> dropped;
        std::optional<Error> failure;
        {
            std::lock_guard lock(core->mutex);
            TaskCore::Entry& entry = core->tasks.at(id);
            TaskCore::Group& group = core->groups[entry.start.group.index];
            if (!core->stopped) {
                auto waiting =
                    std::find_if(core->idle.begin(), core->idle.end(), [](const TaskCore::IdleThread& t) { return t.available && t.next == 0; });
                if (waiting != core->idle.end()) {
                    waiting->next = id;
                    entry.thread = std::move(waiting->thread);
                    waiting->wake.notify_one();
                    continue;
                }
                // Under the lock: the new thread waits for its entry to hold it.
                Result<std::thread> thread = core->starter([core, id] { run_tasks(core, id); });
                if (thread) {
                    entry.thread = std::move(thread).value();
                    continue;
                }
                failure = Error{thread.error()};
            }
            --group.running;
            dropped.emplace(std::move(entry.start));
            core->tasks.erase(id);
            core->take_startable_locked(group, ids);
            core->changed.notify_all();
        }
        if (failure && dropped->not_started) dropped->not_started(*failure);
    }
}

// The calling thread's scheduling policy, of the normal priority.
void set_policy(int policy) {
    const sched_param normal_priority{};
    ::sched_setscheduler(0, policy, &normal_priority);
}

// Schedules the calling thread for a task of that priority.
void set_task_priority(TaskPriority priority) { set_policy(priority == TaskPriority::Background ? SCHED_BATCH : SCHED_OTHER); }

// Runs the task; true when its thread waits for another one afterwards (it then holds an entry of
// the idle list, `idle`).
bool run_task(const std::shared_ptr<TaskCore>& core, TaskId id, std::list<TaskCore::IdleThread>::iterator& idle) {
    std::function<void(TaskContext&)> body;
    std::string name;
    std::shared_ptr<OperationControl> control;
    TaskPriority priority = TaskPriority::Normal;
    {
        std::lock_guard lock(core->mutex);
        TaskCore::Entry& entry = core->tasks.at(id);
        body = std::move(entry.start.body);
        name = entry.start.name;
        control = entry.control;
        priority = entry.start.priority;
    }
    // A new thread starts with the scheduling of the thread that made it, which may be a task's.
    set_task_priority(priority);
    if (body) {
        TaskContext context = TaskAccess::context(core, id, std::move(control));
        try {
            body(context);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %s ended on an exception: %s\n", name.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "task %s ended on an exception\n", name.c_str());
        }
        body = nullptr;  // what the body holds (its channel ends) goes before the task counts as over
    }
    std::vector<std::thread> to_join;
    std::vector<TaskId> next;
    std::optional<TaskStart> rest;
    RepaintHandle end_repaint;
    bool stays = false;
    {
        std::lock_guard lock(core->mutex);
        TaskCore::Entry& entry = core->tasks.at(id);
        TaskCore::Group& group = core->groups[entry.start.group.index];
        --group.running;
        to_join.swap(core->ended);
        if (entry.thread.joinable()) {
            if (!core->stopped && core->idle.size() < TaskCore::max_idle_threads) {
                // Waits for another task once the end of this one is through.
                idle = core->idle.emplace(core->idle.end());
                idle->thread = std::move(entry.thread);
                stays = true;
            } else {
                core->ended.push_back(std::move(entry.thread));  // joined by whoever comes next
            }
        }
        rest.emplace(std::move(entry.start));
        if (rest->repaint_at_end) end_repaint = core->end_repaint;
        core->tasks.erase(id);
        core->take_startable_locked(group, next);
        core->changed.notify_all();
    }
    if (rest->ended) rest->ended();
    end_repaint.now();
    rest.reset();
    for (std::thread& t : to_join) t.join();
    launch(core, std::move(next));
    if (stays) {
        std::lock_guard lock(core->mutex);
        idle->available = true;
    }
    return stays;
}

// The body of a service thread: its task, then those given to it while it waits.
void run_tasks(const std::shared_ptr<TaskCore>& core, TaskId id) {
    std::list<TaskCore::IdleThread>::iterator idle;
    while (run_task(core, id, idle)) {
        // A waiting thread woken for a task (from the frame, often) does not take the processor
        // from the thread that woke it: the batch policy does not preempt at wake-up. The task
        // runs under its own priority (run_task).
        set_policy(SCHED_BATCH);
        std::unique_lock lock(core->mutex);
        idle->wake.wait_for(lock, TaskCore::idle_time, [&] { return idle->next != 0 || core->stopped; });
        id = idle->next;
        if (id == 0) core->ended.push_back(std::move(idle->thread));  // joined by whoever comes next
        core->idle.erase(idle);
        core->changed.notify_all();
        if (id == 0) return;
    }
}

}  // namespace
}  // namespace detail

TaskService::TaskService() : TaskService(ThreadStarter(start_system_thread)) {}

TaskService::TaskService(ThreadStarter starter) : core_(std::make_shared<detail::TaskCore>()) {
    core_->starter = starter ? std::move(starter) : ThreadStarter(start_system_thread);
}

TaskService::~TaskService() { shutdown(); }

TaskGroup TaskService::group(std::string_view name, std::size_t limit) {
    std::lock_guard lock(core_->mutex);
    for (std::size_t i = 1; i < core_->groups.size(); ++i) {
        if (core_->groups[i].name == name) return TaskGroup{i};
    }
    detail::TaskCore::Group group;
    group.name = std::string(name);
    group.limit = limit;
    core_->groups.push_back(std::move(group));
    return TaskGroup{core_->groups.size() - 1};
}

namespace detail {

TaskId start_task(const std::shared_ptr<TaskCore>& core_, TaskStart task) {
    std::vector<std::thread> to_join;
    std::vector<TaskId> now;
    TaskId id = 0;
    if (!task.control) task.control = std::make_shared<OperationControl>();
    {
        std::lock_guard lock(core_->mutex);
        to_join.swap(core_->ended);
        if (!core_->stopped) {
            if (task.group.index >= core_->groups.size()) task.group = TaskGroup{};
            id = core_->next_id++;
            TaskCore::Group& group = core_->groups[task.group.index];
            TaskCore::Entry& entry = core_->tasks[id];
            entry.control = task.control;
            entry.start = std::move(task);
            group.waiting.push_back(id);
            core_->take_startable_locked(group, now);
        }
    }
    for (std::thread& t : to_join) t.join();
    launch(core_, std::move(now));
    return id;
}

}  // namespace detail

TaskId TaskService::start(TaskStart task) { return detail::start_task(core_, std::move(task)); }

void TaskService::set_end_repaint(RepaintHandle repaint) {
    std::lock_guard lock(core_->mutex);
    core_->end_repaint = std::move(repaint);
}

TaskId TaskContext::start_beside(TaskStart task) const {
    if (core_) return detail::start_task(core_, std::move(task));
    // Outside a service: on the calling thread.
    if (!task.control) task.control = std::make_shared<OperationControl>();
    TaskContext context(task.control);
    if (task.body) task.body(context);
    if (task.ended) task.ended();
    return 0;
}

bool TaskService::cancel(TaskId id) {
    std::shared_ptr<OperationControl> stop;
    std::optional<TaskStart> dropped;
    {
        std::lock_guard lock(core_->mutex);
        auto it = core_->tasks.find(id);
        if (it == core_->tasks.end()) return false;
        if (it->second.started) {
            stop = it->second.control;
        } else {
            std::deque<TaskId>& waiting = core_->groups[it->second.start.group.index].waiting;
            waiting.erase(std::find(waiting.begin(), waiting.end(), id));
            dropped.emplace(std::move(it->second.start));
            core_->tasks.erase(it);
            core_->changed.notify_all();
        }
    }
    if (stop) stop->cancel();  // outside the lock: stop callbacks run here
    return true;
}

std::size_t TaskService::running(TaskGroup group) const {
    std::lock_guard lock(core_->mutex);
    return group.index < core_->groups.size() ? core_->groups[group.index].running : 0;
}

std::size_t TaskService::waiting(TaskGroup group) const {
    std::lock_guard lock(core_->mutex);
    return group.index < core_->groups.size() ? core_->groups[group.index].waiting.size() : 0;
}

bool TaskService::has_room(TaskGroup group) const {
    std::lock_guard lock(core_->mutex);
    if (core_->stopped || group.index >= core_->groups.size()) return false;
    return core_->has_room_locked(core_->groups[group.index]);
}

std::size_t TaskService::live_threads() const {
    std::lock_guard lock(core_->mutex);
    std::size_t count = core_->helpers + core_->ended.size() + core_->idle.size();
    for (const auto& [id, entry] : core_->tasks) count += entry.thread.joinable() ? 1 : 0;
    return count;
}

void TaskService::shutdown() { (void)shutdown_within(std::nullopt); }

std::size_t TaskService::left_running() const {
    std::lock_guard lock(core_->mutex);
    return core_->stopped ? core_->tasks.size() : 0;
}

bool TaskService::shutdown_within(std::optional<std::chrono::milliseconds> limit) {
    std::vector<std::shared_ptr<OperationControl>> stops;
    std::vector<TaskStart> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopped = true;
        for (detail::TaskCore::Group& group : core_->groups) group.waiting.clear();
        for (auto it = core_->tasks.begin(); it != core_->tasks.end();) {
            if (it->second.started) {
                stops.push_back(it->second.control);
                ++it;
            } else {
                dropped.push_back(std::move(it->second.start));
                it = core_->tasks.erase(it);
            }
        }
    }
    dropped.clear();
    for (const std::shared_ptr<OperationControl>& stop : stops) stop->cancel();

    std::unique_lock lock(core_->mutex);
    for (detail::TaskCore::IdleThread& waiting : core_->idle) waiting.wake.notify_one();
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Every task left may be left to the process: wait no longer than the longest of them allows.
        std::optional<std::chrono::milliseconds> longest = std::chrono::milliseconds(0);
        for (const auto& [id, entry] : core_->tasks) {
            if (!entry.start.shutdown_wait) {
                longest.reset();
                break;
            }
            longest = std::max(*longest, *entry.start.shutdown_wait);
        }
        if (core_->tasks.empty() && core_->idle.empty()) break;
        // Idle threads leave at once.
        const bool leftable = core_->idle.empty() && longest;
        if (leftable && now >= since + *longest) break;
        if (limit && now >= since + *limit) {
            if (leftable) break;
            return false;  // a body that may not be left still runs: its state must outlive it
        }
        std::optional<std::chrono::steady_clock::time_point> until;
        if (leftable) until = since + *longest;
        if (limit && (!until || since + *limit < *until)) until = since + *limit;
        if (until) {
            core_->changed.wait_until(lock, *until);
        } else {
            core_->changed.wait(lock);
        }
    }
    for (auto& [id, entry] : core_->tasks) {
        if (entry.thread.joinable()) entry.thread.detach();
    }
    std::vector<std::thread> to_join;
    to_join.swap(core_->ended);
    lock.unlock();
    for (std::thread& t : to_join) t.join();
    return true;
}

namespace {

// A helper given a processor waits in `held` until its maker has held it there (from the maker, at
// once: a new thread may first wait for its maker's processor), so that it is alive while that is
// done.
std::shared_ptr<std::atomic<bool>> wait_to_be_held(std::function<void()>& work, int processor) {
    if (processor < 0 || processor >= CPU_SETSIZE) return nullptr;
    auto held = std::make_shared<std::atomic<bool>>(false);
    work = [held, work = std::move(work)] {
        held->wait(false);
        work();
    };
    return held;
}

void hold(std::thread& thread, int processor, const std::shared_ptr<std::atomic<bool>>& held) {
    if (!held) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    ::pthread_setaffinity_np(thread.native_handle(), sizeof one, &one);
    held->store(true);
    held->notify_one();
}

}  // namespace

bool HelperTeam::start(std::function<void()> work, int processor) {
    const std::shared_ptr<std::atomic<bool>> held = wait_to_be_held(work, processor);
    if (!core_) {
        Result<std::thread> thread = start_system_thread(std::move(work));
        if (!thread) return false;
        threads_.push_back(std::move(thread).value());
        hold(threads_.back(), processor, held);
        return true;
    }
    std::shared_ptr<detail::TaskCore> core = core_;
    {
        std::lock_guard lock(core->mutex);
        if (core->stopped) return false;
        ++core->helpers;
    }
    Result<std::thread> thread = core->starter([core, work = std::move(work)] {
        work();
        std::lock_guard lock(core->mutex);
        --core->helpers;
        core->changed.notify_all();
    });
    if (!thread) {
        std::lock_guard lock(core->mutex);
        --core->helpers;
        return false;
    }
    threads_.push_back(std::move(thread).value());
    hold(threads_.back(), processor, held);
    return true;
}

void HelperTeam::join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

}  // namespace quennel
