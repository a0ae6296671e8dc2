// Adding, canceling, pausing and answering the operations of the queue. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/operation.h"

namespace quennel {

// Appends a waiting operation with the next id, then runs the scheduler (it may start at once).
// Returns its id.
std::uint64_t enqueue_operation(OperationQueue& queue, OperationKind kind, std::string label,
                                std::vector<std::string> disk_keys, std::optional<JournalRecord> journal_record,
                                Launcher launcher);

// A waiting operation is removed without ever starting; a running one is sent Cancel and stays
// until its worker's last message. Then runs the scheduler.
void cancel_operation(OperationQueue& queue, std::uint64_t id);

// Sends Pause or Resume to a running operation and flips its `paused` flag; a waiting one is left.
void toggle_operation_pause(OperationQueue& queue, std::uint64_t id);

// Sends the user's answer to the operation's pending conflict, which is cleared in any case.
void answer_operation_conflict(OperationQueue& queue, std::uint64_t id, OpCommand answer);

}  // namespace quennel
