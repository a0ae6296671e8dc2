// Cancel, pause and resume at a worker's control points.
#pragma once

#include <functional>

#include "core/channel.h"
#include "quennelops/op_messages.h"

namespace quennelops {

// Drains the command channel without blocking. True when Cancel arrived or the channel is closed
// (the worker must stop). On Pause it blocks until Resume (then goes on draining) or Cancel; every
// other command is discarded. `before_pause` runs once before the worker blocks on a Pause.
bool check_operation_control(quennel::Receiver<OpCommand>& commands, const std::function<void()>& before_pause = {});

}  // namespace quennelops
