// How an operation worker runs: as a task of the task service under a control that the queue holds
// from the start (cancel, pause), its questions answered on the queue's answers channel, and always
// to an end. A worker that gets no thread ends at once through its event stream, with the failure as
// an error and Finished, as if it had run and failed.
//
// Index of this file:
// [SECTION] The answers to a worker's questions
// [SECTION] Running to an end
// [SECTION] Starting a worker as a task
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/channel.h"
#include "core/task_service.h"
#include "quennelops/op_messages.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] The answers to a worker's questions
//-----------------------------------------------------------------------------

// The queue's answers channel as a worker reads it: a wait for an answer ends at a cancel of the
// task's control, and a channel the queue closed (it dropped the operation) cancels the control.
class OperationAnswers {
public:
    OperationAnswers(quennel::Receiver<OpAnswer> answers, const quennel::TaskContext& task)
        : answers_(std::move(answers)), control_(task.shared_control()) {}

    quennel::OperationControl& control() const { return *control_; }
    // The next answer; none once the operation is canceled.
    std::optional<OpAnswer> next();

private:
    quennel::Receiver<OpAnswer> answers_;
    std::shared_ptr<quennel::OperationControl> control_;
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

// Runs body(job, task context) as a task named `name`, under the control it returns (the queue's,
// OperationHandle::control); `job.events` takes the failure when no thread could be started. A
// paused worker waits at its control points, a questioning one for its answer (OperationAnswers).
template <class Job, class Body>
std::shared_ptr<quennel::OperationControl> start_operation_task(quennel::TaskService& tasks, std::string name, Job job, Body body) {
    quennel::TaskStart start;
    start.name = std::move(name);
    start.repaint_at_end = true;  // its Finished or Canceled is drawn at once
    start.control = std::make_shared<quennel::OperationControl>();
    std::shared_ptr<quennel::OperationControl> control = start.control;
    start.not_started = [events = job.events](const quennel::Error& error) { report_not_started(events, error); };
    start.body = [job = std::make_shared<Job>(std::move(job)), body = std::move(body)](quennel::TaskContext& task) mutable {
        body(std::move(*job), task);
    };
    tasks.start(std::move(start));
    return control;
}

}  // namespace quennelops
