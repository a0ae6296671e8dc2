// The move of dragged entries dropped on a folder of the pane they came from.
#pragma once

#include <vector>

#include "settings/app_config.h"

namespace quennel {

struct App;

// Queues the move of `sources` into `destination` as any local move is queued: labelled
// "Move to {destination}", with the disk keys of the sources and the destination, journaled as a
// Move. No refusals: existing targets are met by the worker's conflict questions.
void queue_dropped_move(App& app, std::vector<PathString> sources, PathString destination);

}  // namespace quennel
