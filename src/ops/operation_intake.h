// What the frame logic does with the queue: takes in the workers' events, starts what may start,
// removes finished operations 30 s after their end, and tells the App what to refresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ops/operation.h"

namespace quennel {

// A finished operation's journal record with what its entry needs.
struct FinishedJournalRecord {
    JournalRecord record;
    std::uint64_t done = 0;
    bool success = true;  // no Error event
    std::vector<RecycledItem> recycled_items;
    std::vector<std::pair<PathString, PathString>> placed_items = {};  // a move's (source, where it now lies)
};

struct OperationIntake {
    bool ended = false;  // Finished or Canceled was taken in, or the worker vanished
    std::optional<FinishedJournalRecord> journal;
};

// Applies the operation's waiting events in order, without blocking. An event channel that closes
// before Finished or Canceled (a worker that died) ends the operation as failed, with an error.
// A move or a deletion to the Recycle Bin canceled after some items were done is journaled with
// those items, so that they can still be undone; any other canceled operation is not journaled.
OperationIntake drain_operation_events(Operation& op, OperationClock::time_point now);

struct OperationsFrame {
    std::vector<FinishedJournalRecord> journal;  // in the order the operations ended
    bool reload_tabs = false;                     // an operation ended: reload both panes' tabs
    std::optional<OperationClock::duration> repaint_after;
};

// How long a finished operation stays listed.
inline constexpr std::chrono::seconds finished_operation_lifetime{30};

// The queue's share of one frame's logic pass.
OperationsFrame run_operations_frame(OperationQueue& queue, OperationClock::time_point now);

}  // namespace quennel
