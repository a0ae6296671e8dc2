// What starting an operation gives the queue: the worker's event stream, its command channel and
// the worker's own label.
#pragma once

#include <string>

#include "core/channel.h"
#include "quennelops/op_messages.h"

namespace quennelops {

struct OperationHandle {
    quennel::Receiver<OpEvent> events;
    quennel::Sender<OpCommand> commands;
    std::string running_label;
};

}  // namespace quennelops
