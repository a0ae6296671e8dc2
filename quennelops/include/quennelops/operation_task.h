// How an operation worker runs: as a task of the task service, under the task's control (cancel,
// pause) fed by the queue's command channel, and always to an end. A worker that gets no thread ends at once through its
// event stream, with the failure as an error and Finished, as if it had run and failed.
//
// Index of this file:
// [SECTION] The command channel feeding the control
// [SECTION] Running to an end
// [SECTION] Starting a worker as a task
#pragma once

#include <atomic>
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
// [SECTION] The command channel feeding the control
//-----------------------------------------------------------------------------

// Feeds a task's control from an operation's command channel on a helper of the task, for as long
// as it lives: Pause, Resume and Cancel go to the control, a closed channel cancels it; every other
// command (an answer to a question) is passed on to answers(), and so is Cancel, which wakes a
// question waiting there. The worker's control points ask the control alone
// (OperationControl::stop_here). Where the task's service gives no helper, the feed runs on a
// system thread; without any, the control is canceled: a worker nothing could stop is never left
// running.
class ControlFeed {
public:
    ControlFeed(quennel::Receiver<OpCommand> commands, const quennel::TaskContext& task);
    ~ControlFeed();
    ControlFeed(const ControlFeed&) = delete;
    ControlFeed& operator=(const ControlFeed&) = delete;

    quennel::OperationControl& control() const { return control_; }
    quennel::Receiver<OpCommand>& answers() { return answers_; }

private:
    void run(quennel::Receiver<OpCommand> commands, quennel::Sender<OpCommand> answers);
    void take(OpCommand command, const quennel::Sender<OpCommand>& answers);

    quennel::OperationControl& control_;
    quennel::Receiver<OpCommand> answers_;
    std::atomic<bool> done_ = false;
    quennel::HelperTeam helper_;
    quennel::HelperTeam system_helper_;
};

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
    start.repaint_at_end = true;  // its Finished or Canceled is drawn at once
    start.not_started = [events = job.events](const quennel::Error& error) { report_not_started(events, error); };
    start.body = [job = std::make_shared<Job>(std::move(job)), body = std::move(body)](quennel::TaskContext& task) mutable {
        body(std::move(*job), task);
    };
    return tasks.start(std::move(start));
}

}  // namespace quennelops
