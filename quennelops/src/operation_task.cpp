/*
 * Helper pieces for operation tasks: waiting for an answer, where a closed queue cancels the
 * operation, and reporting a task that never started as one error followed by the end.
 */
#include "quennelops/operation_task.h"

namespace quennelops {

std::optional<OpAnswer> OperationAnswers::next() {
    std::optional<OpAnswer> answer = answers_.recv(control_->token());
    if (!answer && !control_->canceled()) control_->cancel();  // the queue is gone
    return answer;
}

void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error) {
    events.send(OpEvent::Error{PathString(), error.message});
    events.send(OpEvent::Finished{0, 1});
}

}  // namespace quennelops
