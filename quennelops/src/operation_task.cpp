#include "quennelops/operation_task.h"

namespace quennelops {

void report_not_started(const quennel::Sender<OpEvent>& events, const quennel::Error& error) {
    events.send(OpEvent::Error{PathString(), error.message});
    events.send(OpEvent::Finished{0, 1});
}

}  // namespace quennelops
