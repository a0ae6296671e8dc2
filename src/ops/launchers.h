// The launchers of local copies and moves: they hold the work until the scheduler starts it.
#pragma once

#include <vector>

#include "ops/operation.h"

namespace quennel {

// Starts the copy-move worker with the captured sources, destination and flags (verify as it was
// when the operation was queued).
Launcher launch_copy_move_job(std::vector<PathString> sources, PathString destination, bool is_move, bool verify);

// The undo of a move: always a move, never verified.
Launcher launch_move_back_job(std::vector<PathString> sources, PathString destination);

}  // namespace quennel
