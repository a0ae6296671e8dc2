#include "quennelops/operation_task.h"

namespace quennelops {

std::optional<OpCommand> OperationAnswers::next() {
    std::optional<OpCommand> answer = commands_.recv(control_->token());
    if (!answer && !control_->canceled()) control_->cancel();  // the queue is gone
    return answer;
}

void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error) {
    events.send(OpEvent::Error{PathString(), error.message});
    events.send(OpEvent::Finished{0, 1});
}

}  // namespace quennelops
