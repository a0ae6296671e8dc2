/*
 * Applies to the queue what the views recorded while drawing. Requests name operations by id and
 * each id is looked up when its turn comes, so one that has left the queue is ignored. Within a
 * pass, answers and cancels come first and removals last. Running work is reached through the
 * command channel of its handle; waiting work has a launcher instead, which is used up when it
 * starts.
 */
#include "ops/queue_requests.h"

#include <algorithm>

#include "ops/operation_queue.h"
#include "ops/scheduler.h"

namespace quennel {

namespace {

// The pointer goes into the queue's own list, so use it before anything is added, erased or
// swapped there.
Operation* find(OperationQueue& queue, std::uint64_t id) {
    for (Operation& op : queue.operations) {
        if (op.id == id) return &op;
    }
    return nullptr;
}

// A paused operation still counts as running; one that waits has no handle yet.
bool is_running(const Operation& op) { return op.handle.has_value() && !op.finished; }

void answer_conflict(OperationQueue& queue, std::optional<ConflictAnswer> answer) {
    if (answer) answer_operation_conflict(queue, answer->id, std::move(answer->command));
}

void answer_recycle(OperationQueue& queue, const std::optional<RecycleAnswer>& answer) {
    if (!answer) return;
    Operation* op = find(queue, answer->id);
    if (op == nullptr) return;
    if (op->handle) op->handle->commands.send(OpCommand::RecycleChoice{answer->choice});
    // Cleared even when there is no handle to send to, so the question does not stay on screen
    // after its answer.
    op->pending_recycle_failure.reset();
}

void start_now(OperationQueue& queue, std::uint64_t id, OperationClock::time_point now) {
    Operation* op = find(queue, id);
    if (op == nullptr || !op->launcher || op->finished) return;
    // The launcher is taken out and its optional emptied before the call, because a moved-from
    // optional still holds a value. A second start request for the same id then returns at the
    // check above.
    Launcher launcher = std::move(*op->launcher);
    op->launcher.reset();
    op->handle.reset();
    op->handle = launcher();
    op->started_at = now;
    op->waiting_for.reset();
}

}  // namespace

void pause_or_resume_all(OperationQueue& queue) {
    // One unpaused operation is enough to make this a pause. With three running and one of them
    // paused, the first call pauses the other two and the next resumes all three.
    const bool any_unpaused = std::any_of(queue.operations.begin(), queue.operations.end(),
                                          [](const Operation& op) { return is_running(op) && !op.paused; });
    for (Operation& op : queue.operations) {
        if (!is_running(op)) continue;
        if (any_unpaused && !op.paused) {
            op.handle->commands.send(OpCommand::Pause{});
            op.paused = true;
        } else if (!any_unpaused && op.paused) {
            op.handle->commands.send(OpCommand::Resume{});
            op.paused = false;
        }
    }
}

void move_waiting_operation(OperationQueue& queue, std::uint64_t id, int step) {
    // Positions of the waiting operations only. With running, A waiting, finished, B waiting, this
    // is {1, 3}; moving B up swaps places 1 and 3 and leaves the other two where they are.
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < queue.operations.size(); ++i) {
        if (queue.operations[i].is_waiting()) waiting.push_back(i);
    }
    const auto at = std::find_if(waiting.begin(), waiting.end(), [&](std::size_t i) { return queue.operations[i].id == id; });
    if (at == waiting.end()) return;
    const std::ptrdiff_t k = at - waiting.begin();
    // Only the sign of `step` counts: it moves by one waiting place however large it is. At either
    // end nothing happens.
    const std::ptrdiff_t other = k + (step < 0 ? -1 : 1);
    if (other < 0 || other >= static_cast<std::ptrdiff_t>(waiting.size())) return;
    std::swap(queue.operations[waiting[static_cast<std::size_t>(k)]], queue.operations[waiting[static_cast<std::size_t>(other)]]);
}

void carry_out_operations_panel_request(OperationQueue& queue, OperationsPanelRequest request, bool& operations_visible,
                                        OperationClock::time_point now) {
    answer_conflict(queue, std::move(request.conflict));
    answer_recycle(queue, request.recycle);
    for (const std::uint64_t id : request.cancel) cancel_operation(queue, id);
    for (const std::uint64_t id : request.start) start_now(queue, id, now);
    for (const std::uint64_t id : request.pause) toggle_operation_pause(queue, id);
    for (const auto& [id, step] : request.move) {
        move_waiting_operation(queue, id, step);
        // Scheduled again after each move, since the order of the waiting operations has just
        // changed.
        schedule_operations(queue.operations);
    }
    if (request.pause_or_resume_all) pause_or_resume_all(queue);
    if (request.clear_finished) std::erase_if(queue.operations, [](const Operation& op) { return op.finished; });
    if (request.close) operations_visible = false;
}

void carry_out_queue_list_request(OperationQueue& queue, QueueListRequest request) {
    answer_conflict(queue, std::move(request.conflict));
    answer_recycle(queue, request.recycle);
    for (const std::uint64_t id : request.cancel) cancel_operation(queue, id);
    for (const std::uint64_t id : request.pause) toggle_operation_pause(queue, id);
    for (const std::uint64_t id : request.remove) {
        // The finished flag is tested again here, so a request for an operation that is still
        // running or waiting removes nothing.
        std::erase_if(queue.operations, [id](const Operation& op) { return op.id == id && op.finished; });
    }
}

}  // namespace quennel
