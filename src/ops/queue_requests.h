// What the controls of the two views of the queue ask for in one frame, and how the drawing pass
// carries it out after the views: the views never change the queue while they draw.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ops/operation.h"

namespace quennel {

// The answer to a conflict question; a later click of the frame replaces an earlier one.
struct ConflictAnswer {
    std::uint64_t id = 0;
    OpCommand command;
};

// The answer to a failed move to the Recycle Bin: a RecycleChoice value (above 3 cancels).
struct RecycleAnswer {
    std::uint64_t id = 0;
    std::uint8_t choice = 0;
};

// The operations panel (F10).
struct OperationsPanelRequest {
    std::optional<ConflictAnswer> conflict;
    std::optional<RecycleAnswer> recycle;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> start;
    std::vector<std::uint64_t> pause;
    std::vector<std::pair<std::uint64_t, int>> move;  // (id, -1 up or +1 down among the waiting ones)
    bool clear_finished = false;
    bool pause_or_resume_all = false;
    bool close = false;
};

// The compact list.
struct QueueListRequest {
    std::optional<ConflictAnswer> conflict;
    std::optional<RecycleAnswer> recycle;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> pause;
    std::vector<std::uint64_t> remove;
};

// In order: the conflict answer, the Recycle-Bin answer, cancels, starts (the launcher called at
// once, whatever the disks), pauses, moves (then the scheduler), pause or resume all, clear
// finished, close. An answer is sent only to a started operation; its question is cleared anyway.
void carry_out_operations_panel_request(OperationQueue& queue, OperationsPanelRequest request, bool& operations_visible,
                                        OperationClock::time_point now);

// In order: the conflict answer, the Recycle-Bin answer, cancels, pauses, removals.
void carry_out_queue_list_request(OperationQueue& queue, QueueListRequest request);

// Pause or resume all: when a running operation is not paused, Pause to each running one that is
// not; otherwise Resume to each paused running one. Waiting and finished ones are left alone.
void pause_or_resume_all(OperationQueue& queue);

// Swaps the waiting operation with the previous (-1) or next (+1) waiting one in queue order, when
// there is one; the operations between them keep their places.
void move_waiting_operation(OperationQueue& queue, std::uint64_t id, int step);

}  // namespace quennel
