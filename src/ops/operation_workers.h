// The queue's side of the operation workers: the frame logic's taking in of the workers' events (it
// also starts what may start, removes finished operations 30 s after their end and tells the App
// what to refresh).
//
// Index of this file:
// [SECTION] Taking in the workers' events
// [SECTION] The queue's share of a frame
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Taking in the workers' events
//-----------------------------------------------------------------------------

// What taking in an operation's waiting events came to.
struct DrainedEvents {
    bool ended = false;  // Finished or Canceled was taken in, or the worker vanished
    std::optional<FinishedJournalRecord> journal;
    // Once ended: the items it may have changed (changed_paths_of); empty when it does not say.
    std::vector<PathString> changed_paths;
};

// The items an operation creates, changes or removes: its `changed_paths`, its journal record's
// (a copy's or move's targets in the destination and a move's sources, a deletion's paths), the
// items it placed and the items it recycled. Empty when none of them says.
std::vector<PathString> changed_paths_of(const Operation& op);

// Applies the operation's waiting events in order, without blocking. An event channel that closes
// before Finished or Canceled (a worker that died) ends the operation as failed, with an error.
// A move or a deletion to the Recycle Bin canceled after some items were done is journaled with
// those items, so that they can still be undone; any other canceled operation is not journaled.
DrainedEvents drain_operation_events(Operation& op, OperationClock::time_point now);

//-----------------------------------------------------------------------------
// [SECTION] The queue's share of a frame
//-----------------------------------------------------------------------------

struct OperationsFrame {
    std::vector<FinishedJournalRecord> journal;  // in the order the operations ended
    bool reload_tabs = false;                    // an operation ended: reload both panes' tabs
    // What the operations that ended may have changed; every folder size is in doubt when one of
    // them did not say.
    std::vector<PathString> changed_paths;
    bool changes_unknown = false;
    std::optional<OperationClock::duration> repaint_after;
};

// How long a finished operation stays listed.
inline constexpr std::chrono::seconds finished_operation_lifetime{30};

// The queue's share of one frame's logic pass.
OperationsFrame run_operations_frame(OperationQueue& queue, OperationClock::time_point now);

}  // namespace quennel
