// Cancel, pause and resume at a worker's control points.
#pragma once

#include <exception>
#include <functional>

#include "core/channel.h"
#include "quennelops/op_messages.h"

namespace quennelops {

// Drains the command channel without blocking. True when Cancel arrived or the channel is closed
// (the worker must stop). On Pause it blocks until Resume (then goes on draining) or Cancel; every
// other command is discarded. `before_pause` runs once before the worker blocks on a Pause.
bool check_operation_control(quennel::Receiver<OpCommand>& commands, const std::function<void()>& before_pause = {});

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

}  // namespace quennelops
