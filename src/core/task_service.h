// The task service: every background thread of the program starts here. A task is a named body run
// on a thread of its own, with a cancel token; tasks of a group run at most `limit` at a time, the
// others wait in a first-in first-out queue and start as slots free. A task may run helper threads
// (HelperTeam) that it joins itself. Threads that finish are joined by the next task that ends or
// starts; at shutdown every task is canceled, the waiting ones are dropped and every thread is
// joined. A thread that cannot be started is reported to the task's `not_started` handler, never
// thrown and never fatal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/operation_control.h"
#include "core/result.h"

namespace quennel {

// Starts a thread running `work`, or says why none could be started.
using ThreadStarter = std::function<Result<std::thread>(std::function<void()> work)>;

// The system's threads: the one place where a failed thread start (std::system_error) is caught.
Result<std::thread> start_system_thread(std::function<void()> work);

// The text of a task or helper that got no thread.
std::string thread_start_error(std::string_view reason);

using TaskId = std::uint64_t;

// A group of tasks and its limit of running tasks; the default group has no limit.
struct TaskGroup {
    std::size_t index = 0;
};

namespace detail {
struct TaskCore;
struct TaskAccess;
}  // namespace detail

struct TaskStart;

// What a running task sees of itself: its control (cancel token, pause gate), and the service for
// its helpers. A context outside any task (a synchronous caller's) is written out: it has a control
// of its own (outside_services) or the one it is given; its helpers are the system's threads.
class TaskContext {
public:
    explicit TaskContext(std::shared_ptr<OperationControl> control) : control_(std::move(control)), token_(control_->token()) {}
    // A synchronous caller's own context, outside every service: a control of its own, system threads.
    static TaskContext outside_services() { return TaskContext(std::make_shared<OperationControl>()); }

    const CancelToken& cancel_token() const { return token_; }
    bool canceled() const { return token_.stop_requested(); }
    TaskId id() const { return id_; }
    OperationControl& control() const { return *control_; }
    const std::shared_ptr<OperationControl>& shared_control() const { return control_; }

    // Starts a task beside this one on the same service (work that must outlive it); outside a
    // service, runs it now on the calling thread. 0 when it was not started as a task.
    TaskId start_beside(TaskStart task) const;

private:
    friend struct detail::TaskAccess;
    friend class HelperTeam;
    TaskContext(std::shared_ptr<detail::TaskCore> core, TaskId id, std::shared_ptr<OperationControl> control)
        : core_(std::move(core)), id_(id), control_(std::move(control)), token_(control_->token()) {}

    std::shared_ptr<detail::TaskCore> core_;
    TaskId id_ = 0;
    std::shared_ptr<OperationControl> control_;
    CancelToken token_;
};

// How a task's thread is scheduled beside the window's.
enum class TaskPriority : std::uint8_t {
    Normal,
    // For work that keeps every processor busy (a tool's walk and its readers): the batch policy,
    // which its helpers inherit. Its threads never preempt the window's thread when they wake (a
    // reader back from the disk or a lock); the window's thread, woken, preempts them. No nice
    // value is added: under the load of other programs a raised one gives the work a tenth of its
    // share of the processors (a content search five times as long).
    Background,
};

struct TaskStart {
    std::string name;
    TaskGroup group = {};
    std::function<void(TaskContext&)> body = {};
    // Called in place of the body when no thread could be started for the task, on the thread that
    // tried (the starting one, or the one whose end freed the group's slot). A task dropped before
    // it ran (canceled while waiting, or at shutdown) gets neither call.
    std::function<void(const Error&)> not_started = {};
    // Called on the task's thread after its body, once its slot in the group is free: a repaint
    // asked for here finds the room for the next task of the group.
    std::function<void()> ended = {};
    // For a body that may block in a system call that cancel cannot interrupt (statvfs of a dead
    // network mount): how long shutdown waits for it. Past that its thread is left to end with the
    // process, so such a body holds shared state only. None: shutdown waits for the task's end.
    std::optional<std::chrono::milliseconds> shutdown_wait = {};
    TaskPriority priority = TaskPriority::Normal;
    // After `ended`, the service's end repaint (set_end_repaint) is asked for a frame now: the
    // window shows the end of an operation whose progress it only polls.
    bool repaint_at_end = false;
    // The control the task runs under (the operations queue keeps the other end); none: one of its
    // own. TaskService::cancel cancels it.
    std::shared_ptr<OperationControl> control = {};
};

// A task that produces a value: its id and the receiving end of its result channel.
template <class T>
struct ResultTask {
    TaskId id = 0;
    Receiver<T> receiver;
};

class TaskService {
public:
    TaskService();  // system threads
    explicit TaskService(ThreadStarter starter);
    ~TaskService();  // shutdown()
    TaskService(const TaskService&) = delete;
    TaskService& operator=(const TaskService&) = delete;

    // The group of that name, made with the limit on first use (0: no limit); later calls with the
    // same name give the same group and keep its first limit.
    TaskGroup group(std::string_view name, std::size_t limit);

    // Runs the task now, or queues it behind the running tasks of its group. 0 once shut down (the
    // task is dropped).
    TaskId start(TaskStart task);

    // A task whose body's return value is sent on its result channel, followed by a repaint request
    // (once the task is over) when a receiver takes it. T is constructible from an Error: a task that got no thread sends
    // its failure instead. A body returning std::optional<T> sends nothing when it returns none.
    template <class T, class Body>
    ResultTask<T> start_with_result(std::string name, TaskGroup group, RepaintHandle repaint, Body body);

    // The repaint asked for at the end of each task started with repaint_at_end (none at first).
    void set_end_repaint(RepaintHandle repaint);

    // Cancels the task's control, or drops the task when it still waits. False when it is unknown
    // (already ended).
    bool cancel(TaskId id);

    // The group's tasks running (canceled ones included until their bodies return) and waiting.
    std::size_t running(TaskGroup group) const;
    std::size_t waiting(TaskGroup group) const;
    // A task of the group would start at once.
    bool has_room(TaskGroup group) const;
    // Threads of the service not joined yet: tasks, helpers, threads waiting for a task and ended
    // threads not reaped.
    std::size_t live_threads() const;

    // Cancels every task, drops the waiting ones and joins every thread (see TaskStart::
    // shutdown_wait). Later starts are dropped.
    void shutdown();
    // The same, waiting at most `limit` (none: for good): false when a task that may not be left
    // to the process still runs then, stuck where a cancel does not reach (a disk that does not
    // answer). Its state must then outlive it: the caller ends the process without freeing it.
    bool shutdown_within(std::optional<std::chrono::milliseconds> limit);
    // After a shutdown, the tasks it left to the process (or could not end) that still run.
    std::size_t left_running() const;

private:
    friend class HelperTeam;
    std::shared_ptr<detail::TaskCore> core_;
};

// Helper threads working for one task (or one synchronous call), joined by their owner: at the
// latest when the team is destroyed. A helper that cannot be started is not: start says so, and the
// owner does that share of the work itself.
class HelperTeam {
public:
    explicit HelperTeam(TaskService& service) : core_(service.core_) {}
    explicit HelperTeam(const TaskContext& task) : core_(task.core_) {}
    ~HelperTeam() { join(); }
    HelperTeam(const HelperTeam&) = delete;
    HelperTeam& operator=(const HelperTeam&) = delete;

    // Runs `work` on a new helper; false when none could be started (nor after shutdown). Given a
    // processor (one of processors_from_here()), the helper runs on it alone for its whole life,
    // where the system lets it, and so do the helpers it starts without one of their own.
    bool start(std::function<void()> work, int processor = -1);
    // Waits for every helper started so far.
    void join();
    // The helpers started and not joined yet.
    std::size_t size() const { return threads_.size(); }

    // The system's threads, outside any service (a synchronous caller's own helpers).
    static HelperTeam system_threads() { return HelperTeam(); }

private:
    HelperTeam() = default;
    std::shared_ptr<detail::TaskCore> core_;
    std::vector<std::thread> threads_;
};

// How many threads can run at once: the processor count, at least 1.
std::size_t hardware_threads();
// The processors the calling thread may run on: the one it runs on now, then the others in turn. A
// new thread starts on the processor of the thread that made it, and the system may keep both
// there, one waiting for the other, while the other processors idle: helpers given the others in
// turn run side by side with their maker.
std::vector<int> processors_from_here();
// How many threads a large piece of background work keeps busy at once: one a processor, less the
// one left to the window's thread from four processors up, so that a frame never waits for one.
std::size_t worker_threads();

// Runs work(0 .. parts-1), the parts past the first on helpers where they start and the others on
// the caller, and returns once every part is done.
template <class Work>
void run_parts(HelperTeam& helpers, std::size_t parts, const Work& work) {
    std::vector<std::size_t> own{0};
    for (std::size_t p = 1; p < parts; ++p) {
        if (!helpers.start([&work, p] { work(p); })) own.push_back(p);
    }
    for (const std::size_t p : own) work(p);
    helpers.join();
}

template <class T, class Body>
ResultTask<T> TaskService::start_with_result(std::string name, TaskGroup group, RepaintHandle repaint, Body body) {
    static_assert(std::is_constructible_v<T, Error>, "a task's result must be able to carry its failure to start");
    Channel<T> channel = make_channel<T>();
    TaskStart task;
    task.name = std::move(name);
    task.group = group;
    task.not_started = [sender = channel.sender, repaint](const Error& error) {
        if (sender.send(T(error))) repaint.now();
    };
    auto sent = std::make_shared<bool>(false);  // written by the body, read after it on the same thread
    task.body = [sender = std::move(channel.sender), sent, body = std::move(body)](TaskContext& context) mutable {
        using Returned = std::invoke_result_t<Body&, TaskContext&>;
        if constexpr (std::is_same_v<Returned, std::optional<T>>) {
            std::optional<T> value = body(context);
            *sent = value && sender.send(std::move(*value));
        } else {
            *sent = sender.send(body(context));
        }
    };
    task.ended = [sent, repaint] {
        if (*sent) repaint.now();
    };
    ResultTask<T> out;
    out.receiver = std::move(channel.receiver);
    out.id = start(std::move(task));
    return out;
}

}  // namespace quennel
