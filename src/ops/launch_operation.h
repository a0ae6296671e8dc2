// The one launcher of a queued job. A job is a struct that holds its event sender `events` (and,
// when it asks questions, the receiver of its answers `answers`) beside what it works on, and a body
// that runs it on a task; `launch_*` of its family gives both to launch_operation, and its
// `queue_*` (ops/local_operations.h, ops/remote_operations.h, ops/archive_operations.h) queues the
// launcher with its label, disk keys and journal record.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/channel.h"
#include "core/operation_control.h"
#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "quennelops/operation_task.h"

namespace quennel {

// The running label: a text, or what makes it when the job starts (a text of the language then).
template <class Label>
concept RunningLabel = std::convertible_to<Label, std::string> || std::is_invocable_v<Label&>;

// What the scheduler calls when the job may start: it makes the job's channels, runs body(job,
// task) as a task of `tasks` named by the running label under a control of its own
// (quennelops::start_operation_task: a job that gets no thread ends at once through its events),
// and gives the queue the handle that holds both channels' other ends, the label and that control.
// A job without `answers` asks nothing: its handle has no answers channel.
template <RunningLabel Label, class Job, class Body>
Launcher launch_operation(TaskService& tasks, Label label, Job job, Body body) {
    return Launcher([&tasks, label = std::move(label), job = std::move(job), body = std::move(body)]() mutable {
        std::string running;
        if constexpr (std::is_invocable_v<Label&>) {
            running = std::string(label());
        } else {
            running = std::move(label);
        }
        auto events = make_channel<OpEvent>();
        job.events = std::move(events.sender);
        Sender<OpAnswer> answers;
        if constexpr (requires { job.answers; }) {
            auto channel = make_channel<OpAnswer>();
            job.answers = std::move(channel.receiver);
            answers = std::move(channel.sender);
        }
        std::shared_ptr<OperationControl> control = quennelops::start_operation_task(tasks, running, std::move(job), std::move(body));
        return OperationHandle{std::move(events.receiver), std::move(answers), std::move(running), std::move(control)};
    });
}

}  // namespace quennel
