// Operation workers run as tasks of the task service. A worker that gets no thread ends at once
// through its event stream, with the failure as an error and Finished, as if it had run and failed.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/channel.h"
#include "core/task_service.h"
#include "quennelops/op_messages.h"

namespace quennelops {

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
