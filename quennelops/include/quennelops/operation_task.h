// How an operation worker runs: as a task of the task service, stopping at its control points for
// cancel and pause, and always to an end. A worker that gets no thread ends at once through its
// event stream, with the failure as an error and Finished, as if it had run and failed.
//
// Index of this file:
// [SECTION] Control points
// [SECTION] Running to an end
// [SECTION] Starting a worker as a task
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/channel.h"
#include "core/task_service.h"
#include "quennelops/op_messages.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Control points
//-----------------------------------------------------------------------------

// Drains the command channel without blocking. True when Cancel arrived or the channel is closed
// (the worker must stop). On Pause it blocks until Resume (then goes on draining) or Cancel; every
// other command is discarded. `before_pause` runs once before the worker blocks on a Pause.
bool check_operation_control(quennel::Receiver<OpCommand>& commands, const std::function<void()>& before_pause = {});

//-----------------------------------------------------------------------------
// [SECTION] Running to an end
//-----------------------------------------------------------------------------

// Runs a worker's body; an exception ends the operation through the worker's abort_with (an
// internal error, then Finished) instead of leaving it without an end.
template <class Run>
void run_to_an_end(Run& run) {
    try {
        run.run();
    } catch (const std::exception& e) {
        run.abort_with(e.what());
    } catch (...) {
        run.abort_with("?");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Starting a worker as a task
//-----------------------------------------------------------------------------

// Error{no path, the failure} then Finished{0 done, 1 error}.
void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error);

// Runs body(job, task context) as a task named `name`; `job.events` takes the failure when no
// thread could be started. A paused or questioning worker waits on its command channel: it ends
// when the channel closes (the queue drops the operation) or on Cancel.
template <class Job, class Body>
quennel::TaskId start_operation_task(quennel::TaskService& tasks, std::string name, Job job, Body body) {
    quennel::TaskStart start;
    start.name = std::move(name);
    start.not_started = [events = job.events](const quennel::Error& error) { report_not_started(events, error); };
    start.body = [job = std::make_shared<Job>(std::move(job)), body = std::move(body)](quennel::TaskContext& task) mutable {
        body(std::move(*job), task);
    };
    return tasks.start(std::move(start));
}

}  // namespace quennelops
