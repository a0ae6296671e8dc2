/*
 * Holds the life of a queued operation from its adding to the start of its worker, and the user's
 * actions on it. An operation waits while it has a launcher; the scheduler trades the launcher for
 * a handle, through which the worker is then paused, canceled or answered. Disk keys decide who
 * may start: one held by an unfinished started operation blocks the waiting ones that need it.
 * Callers name operations by id, since adding, removing and swapping move the records within the
 * vector.
 */
#include "ops/operation_queue.h"

#include <algorithm>
#include <set>

// Index of this file:
// [SECTION] Disk keys
// [SECTION] Adding, canceling, pausing and answering
// [SECTION] The scheduler
// [SECTION] Requests of the views

namespace quennel {

namespace {

// Returns null for an id no longer in the queue, which callers treat as nothing to do. The pointer
// is good only until the vector grows, shrinks or is reordered, so it must not be kept across such
// a step.
Operation* find_operation(OperationQueue& queue, std::uint64_t id) {
    for (Operation& op : queue.operations) {
        if (op.id == id) return &op;
    }
    return nullptr;
}

// Started (it has a worker) and not finished.
bool is_running(const Operation& op) { return op.handle.has_value() && !op.finished; }

// Pauses or resumes a started operation's control.
void set_paused(Operation& op, bool paused) {
    // The handle must be present, which callers check first; its control may still be null, and
    // then only the flag changes.
    if (const std::shared_ptr<OperationControl>& control = op.handle->control) {
        if (paused) {
            control->pause();
        } else {
            control->resume();
        }
    }
    op.paused = paused;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Disk keys
//-----------------------------------------------------------------------------

std::vector<std::string> volume_keys(const std::vector<PathString>& paths) {
    // The mounts are read once for the whole list, so all keys come from the same table.
    const std::vector<MountEntry> mounts = read_mounts();
    std::vector<std::string> keys;
    for (const PathString& path : paths) {
        // A path without a key is skipped, so the result can be shorter than the input and
        // positions need not match.
        if (auto key = volume_key(mounts, path)) keys.push_back(std::move(*key));
    }
    return keys;
}

// Two paths with the same key give it twice; enqueue_operation removes the duplicate.
std::vector<std::string> operation_disks(const PathString& source, const PathString& destination) { return volume_keys({source, destination}); }

void sort_dedup_paths(std::vector<std::string>& texts) {
    if (texts.size() < 2) return;
    std::sort(texts.begin(), texts.end());
    // std::unique drops only equal neighbours, hence the sort before it: b, a, b becomes a, b, b
    // and then a, b.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

//-----------------------------------------------------------------------------
// [SECTION] Adding, canceling, pausing and answering
//-----------------------------------------------------------------------------

std::uint64_t enqueue_operation(OperationQueue& queue, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                                std::optional<JournalRecord> journal_record, Launcher launcher) {
    Operation op;
    op.id = queue.next_operation_id++;
    op.kind = kind;
    op.label = std::move(label);
    sort_dedup_paths(disk_keys);
    op.disk_keys = std::move(disk_keys);
    op.journal_record = std::move(journal_record);
    op.launcher = std::move(launcher);
    const std::uint64_t id = op.id;
    queue.operations.push_back(std::move(op));
    // The new operation is last in the queue, so the earlier waiting ones get first choice of the
    // free disks.
    schedule_operations(queue.operations);
    return id;
}

void note_changed_paths(OperationQueue& queue, std::uint64_t id, std::vector<PathString> paths) {
    if (Operation* op = find_operation(queue, id)) op->changed_paths = std::move(paths);
}

void cancel_operation(OperationQueue& queue, std::uint64_t id) {
    if (Operation* op = find_operation(queue, id)) {
        if (!op->handle) {
            // This erase leaves op dangling, so nothing after it may use op.
            std::erase_if(queue.operations, [id](const Operation& o) { return o.id == id; });
        } else if (op->handle->control) {
            // The operation stays unfinished and goes on holding its disks until the worker's
            // closing event is taken in.
            op->handle->control->cancel();
        }
    }
    schedule_operations(queue.operations);
}

void toggle_operation_pause(OperationQueue& queue, std::uint64_t id) {
    Operation* op = find_operation(queue, id);
    if (op == nullptr || !op->handle) return;
    set_paused(*op, !op->paused);
}

void answer_operation_conflict(OperationQueue& queue, std::uint64_t id, OpAnswer answer) {
    Operation* op = find_operation(queue, id);
    if (op == nullptr) return;
    // The worker may reject the answer and ask again; that arrives as a new Conflict event, which
    // sets the pending conflict anew.
    if (op->handle) op->handle->answers.send(std::move(answer));
    op->pending_conflict.reset();
}

void pause_or_resume_all(OperationQueue& queue) {
    // Decided once, before any flag changes. With three running and one of them paused, the first
    // call pauses the other two and the next call resumes all three.
    const bool any_unpaused =
        std::any_of(queue.operations.begin(), queue.operations.end(), [](const Operation& op) { return is_running(op) && !op.paused; });
    for (Operation& op : queue.operations) {
        // This test also guarantees the handle that set_paused dereferences; the member is_running
        // checks only that the launcher is gone.
        if (!is_running(op)) continue;
        if (any_unpaused && !op.paused) {
            set_paused(op, true);
        } else if (!any_unpaused && op.paused) {
            set_paused(op, false);
        }
    }
}

void move_waiting_operation(OperationQueue& queue, std::uint64_t id, int step) {
    // Positions in the queue of the waiting operations, so that a neighbour is found across
    // running and finished ones.
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < queue.operations.size(); ++i) {
        if (queue.operations[i].is_waiting()) waiting.push_back(i);
    }
    const auto at = std::find_if(waiting.begin(), waiting.end(), [&](std::size_t i) { return queue.operations[i].id == id; });
    if (at == waiting.end()) return;
    const std::ptrdiff_t k = at - waiting.begin();
    // Only the sign of step counts: -3 moves one place up, and zero goes down like +1.
    const std::ptrdiff_t other = k + (step < 0 ? -1 : 1);
    if (other < 0 || other >= static_cast<std::ptrdiff_t>(waiting.size())) return;
    // With the queue W1, R, W2 and R running, moving W2 up gives W2, R, W1.
    std::swap(queue.operations[waiting[static_cast<std::size_t>(k)]], queue.operations[waiting[static_cast<std::size_t>(other)]]);
}

//-----------------------------------------------------------------------------
// [SECTION] The scheduler
//-----------------------------------------------------------------------------

void schedule_operations(std::vector<Operation>& operations) {
    // Keys of the disks in use; it grows below as waiting operations are chosen, so two chosen in
    // one pass never share a key.
    std::set<std::string> taken;
    for (const Operation& op : operations) {
        if (op.is_running()) taken.insert(op.disk_keys.begin(), op.disk_keys.end());
    }
    // Every decision is made before any launcher runs.
    std::vector<std::pair<std::size_t, std::optional<std::string>>> decisions;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& op = operations[i];
        if (!op.is_waiting()) continue;
        // The first taken key found, which becomes waiting_for. An operation without keys finds
        // none and starts at once.
        std::optional<std::string> busy;
        for (const std::string& key : op.disk_keys) {
            if (taken.count(key)) {
                busy = key;
                break;
            }
        }
        // A blocked operation reserves nothing. If A is in use, one waiting for A and B stays, and
        // a later one that needs only B starts before it.
        if (!busy) taken.insert(op.disk_keys.begin(), op.disk_keys.end());
        decisions.emplace_back(i, std::move(busy));
    }
    for (auto& [index, busy] : decisions) {
        Operation& op = operations[index];
        op.waiting_for = std::move(busy);
        if (op.waiting_for) continue;
        Launcher launcher = std::move(*op.launcher);
        // Moving out of an optional leaves it engaged, so without this reset the operation would
        // still count as waiting and be chosen again.
        op.launcher.reset();
        op.handle = launcher();
        op.started_at = OperationClock::now();
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Requests of the views
//-----------------------------------------------------------------------------

namespace {

void answer_conflict(OperationQueue& queue, std::optional<ConflictAnswer> answer) {
    if (answer) answer_operation_conflict(queue, answer->id, std::move(answer->answer));
}

void answer_recycle(OperationQueue& queue, const std::optional<RecycleAnswer>& answer) {
    if (!answer) return;
    Operation* op = find_operation(queue, answer->id);
    if (op == nullptr) return;
    if (op->handle) op->handle->answers.send(OpAnswer::RecycleChoice{answer->choice});
    op->pending_recycle_failure.reset();
}

// Starts a waiting operation without looking at the disks in use. Its own keys count as taken from
// the next scheduler pass on, so others still wait for it.
void start_now(OperationQueue& queue, std::uint64_t id, OperationClock::time_point now) {
    Operation* op = find_operation(queue, id);
    // A cancel earlier in the same request runs the scheduler, which may already have started this
    // operation; its launcher is then gone.
    if (op == nullptr || !op->launcher || op->finished) return;
    Launcher launcher = std::move(*op->launcher);
    op->launcher.reset();
    op->handle.reset();
    op->handle = launcher();
    op->started_at = now;
    op->waiting_for.reset();
}

}  // namespace

void carry_out_operations_panel_request(OperationQueue& queue, OperationsPanelRequest request, bool& operations_visible,
                                        OperationClock::time_point now) {
    answer_conflict(queue, std::move(request.conflict));
    answer_recycle(queue, request.recycle);
    // Cancels come before starts, so a waiting operation named in both is removed and never
    // launched.
    for (const std::uint64_t id : request.cancel) cancel_operation(queue, id);
    for (const std::uint64_t id : request.start) start_now(queue, id, now);
    for (const std::uint64_t id : request.pause) toggle_operation_pause(queue, id);
    for (const auto& [id, step] : request.move) {
        move_waiting_operation(queue, id, step);
        // Runs after each move, so an operation may start between two moves; a further move of it
        // then finds it no longer waiting and does nothing.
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
        // An id that is not finished is left alone, because its worker may still be sending
        // events.
        std::erase_if(queue.operations, [id](const Operation& op) { return op.id == id && op.finished; });
    }
}

}  // namespace quennel
