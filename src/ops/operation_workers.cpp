/*
 * Brings the workers' events into the queue once per frame. Each started operation's channel is
 * drained into its record until it is empty, a question for the user comes up or the operation
 * ends. An ending yields the paths it changed and, where there is one to keep, its journal record.
 * The frame then gathers these, lets the scheduler use the freed disks, drops finished operations
 * whose time is up and works out when to draw again.
 */
#include "ops/operation_workers.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "ops/ops_texts.h"

// Index of this file:
// [SECTION] Taking in the workers' events
// [SECTION] The queue's share of a frame

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Taking in the workers' events
//-----------------------------------------------------------------------------

namespace {

// Setting finished releases the disk keys for the next scheduler pass, and finished_at starts the
// time the row stays listed. Open questions are dropped, as no worker is left to answer.
void finish(Operation& op, OperationClock::time_point now) {
    op.finished = true;
    op.finished_at = now;
    op.pending_conflict.reset();
    op.pending_recycle_failure.reset();
}

// The journal record with what its entry needs, taken out of the operation.
FinishedJournalRecord take_journal(Operation& op, std::uint64_t done) {
    // The journal record must be present. Success means no error was recorded, so an error that
    // belongs to the outcome has to be added before this call.
    FinishedJournalRecord taken{std::move(*op.journal_record), done, op.errors.empty(), std::move(op.recycled_items),
                                std::move(op.placed_items)};
    // A moved-from optional is still engaged; the reset and the clears make the operation plainly
    // empty of what was handed over.
    op.journal_record.reset();
    op.recycled_items.clear();
    op.placed_items.clear();
    return taken;
}

// A canceled operation leaves done items that its undo can take back: moved items, or items that
// went to the Recycle Bin.
bool has_undoable_items(const Operation& op) {
    if (std::holds_alternative<JournalRecord::Move>(op.journal_record->value)) return !op.placed_items.empty();
    if (const auto* deletion = std::get_if<JournalRecord::Delete>(&op.journal_record->value)) {
        return !deletion->permanent && !op.recycled_items.empty();
    }
    // What remains is a copy, which is not journaled when it is canceled or its worker stops.
    return false;
}

void add_targets(std::vector<PathString>& out, const std::vector<PathString>& sources, const PathString& destination) {
    for (const PathString& source : sources) {
        const std::string_view name = path_text_plain_name(source);
        // A source without a plain name stands for the destination itself.
        out.push_back(name.empty() ? destination : join_path(destination, name));
    }
}

}  // namespace

// Gathers the paths from the operation's own list, its journal record and the items its worker
// reported. Duplicates are kept: a move of two sources, both placed, gives 8 paths, namely two
// targets and two sources from the record and the same four again from placed_items.
std::vector<PathString> changed_paths_of(const Operation& op) {
    std::vector<PathString> paths = op.changed_paths;
    if (op.journal_record) {
        std::visit(
            [&](const auto& record) {
                using R = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<R, JournalRecord::Copy>) {
                    add_targets(paths, record.sources, record.destination);
                } else if constexpr (std::is_same_v<R, JournalRecord::Move>) {
                    add_targets(paths, record.sources, record.destination);
                    paths.insert(paths.end(), record.sources.begin(), record.sources.end());
                } else {
                    paths.insert(paths.end(), record.paths.begin(), record.paths.end());
                }
            },
            op.journal_record->value);
    }
    for (const auto& [source, target] : op.placed_items) {
        paths.push_back(source);
        paths.push_back(target);
    }
    for (const RecycledItem& item : op.recycled_items) paths.push_back(item.deleted_path);
    return paths;
}

namespace {

// The events waiting, up to one that needs the user or ends the operation; `current` is the last
// item told in progress.
DrainedEvents take_waiting_events(Operation& op, OperationClock::time_point now, std::optional<PathString>& current) {
    DrainedEvents drained;
    // Has to run before take_journal, which empties the record and the item lists that
    // changed_paths_of reads.
    auto note_changes = [&] { drained.changed_paths = changed_paths_of(op); };
    for (;;) {
        std::optional<OpEvent> event = op.handle->events.try_recv();
        if (!event) {
            // The channel is closed and no closing event came, so the worker is gone. Without this
            // case the operation would stay unfinished and hold its disks for good.
            if (op.handle->events.disconnected()) {
                note_changes();
                // Added before the journal is taken, so that its success is false.
                op.errors.emplace_back(PathString(), ops_texts::stopped_unexpectedly.str());
                finish(op, now);
                // No final count came, so the one from the last Progress serves.
                if (op.journal_record && has_undoable_items(op)) drained.journal = take_journal(op, op.done_files);
                op.journal_record.reset();
                drained.ended = true;
            }
            return drained;
        }
        if (const auto* totals = event->get_if<OpEvent::Totals>()) {
            op.total_files = totals->files;
            op.total_bytes = totals->bytes;
        } else if (auto* progress = std::get_if<OpEvent::Progress>(&event->value)) {
            current = std::move(progress->current);
            op.done_files = progress->done_files;
            op.total_files = progress->total_files;
            // Progress can arrive without new bytes; the time moves only when the count rises,
            // from 100 to 150 but not from 100 to 100.
            if (progress->done_bytes > op.done_bytes) op.bytes_moved_at = now;
            op.done_bytes = progress->done_bytes;
            op.total_bytes = progress->total_bytes;
        } else if (const auto* conflict = event->get_if<OpEvent::Conflict>()) {
            op.pending_conflict = conflict->path;
            op.conflict_reason = conflict->reason;
            // Asked again about a new name: the field keeps what was typed, to be corrected.
            if (conflict->reason.empty()) op.rename_text = utf8_lossy(path_text_plain_name(conflict->path));
            // Later events stay in the channel for the next call, so the question is not overtaken
            // by what follows it.
            return drained;
        } else if (const auto* error = event->get_if<OpEvent::Error>()) {
            op.errors.emplace_back(error->path, error->message);
        } else if (const auto* finished = event->get_if<OpEvent::Finished>()) {
            note_changes();
            op.done_files = finished->done;
            finish(op, now);
            drained.ended = true;
            // A finished operation is journaled even with errors, then with success false; the
            // undoable-items test is only for those cut short.
            if (op.journal_record) drained.journal = take_journal(op, finished->done);
            return drained;
        } else if (event->get_if<OpEvent::Canceled>()) {
            note_changes();
            finish(op, now);
            op.canceled = true;
            drained.ended = true;
            if (op.journal_record && has_undoable_items(op)) drained.journal = take_journal(op, op.done_files);
            // Drops a record that was not worth journaling; after take_journal it is already
            // empty.
            op.journal_record.reset();
            return drained;
        } else if (auto* placed = std::get_if<OpEvent::Placed>(&event->value)) {
            op.placed_items.emplace_back(std::move(placed->source), std::move(placed->target));
        } else if (auto* recycled = std::get_if<OpEvent::Recycled>(&event->value)) {
            // Replaces the whole list, while each Placed event adds one pair.
            op.recycled_items = std::move(recycled->items);
        } else if (const auto* failure = event->get_if<OpEvent::RecycleFailed>()) {
            op.pending_recycle_failure = std::make_pair(failure->path, failure->error);
            return drained;
        }
    }
}

}  // namespace

// Gives an empty result for an operation that is waiting or already finished, so an ending is
// reported only once.
DrainedEvents drain_operation_events(Operation& op, OperationClock::time_point now) {
    if (!op.handle || op.finished) return {};
    // Of the items told in progress, only the last one is shown: it alone is made into display text.
    std::optional<PathString> current;
    DrainedEvents drained = take_waiting_events(op, now, current);
    // Left alone when no Progress came, so the last item told stays on view.
    if (current) op.current_item = utf8_lossy(*current);
    return drained;
}

//-----------------------------------------------------------------------------
// [SECTION] The queue's share of a frame
//-----------------------------------------------------------------------------

OperationsFrame run_operations_frame(OperationQueue& queue, OperationClock::time_point now) {
    OperationsFrame frame;
    for (Operation& op : queue.operations) {
        if (!op.handle || op.finished) continue;
        DrainedEvents drained = drain_operation_events(op, now);
        if (drained.ended) {
            frame.reload_tabs = true;
            // An ending without a single known path sets this flag, so that an empty list is not
            // taken to mean that nothing changed.
            if (drained.changed_paths.empty()) frame.changes_unknown = true;
            for (PathString& path : drained.changed_paths) frame.changed_paths.push_back(std::move(path));
        }
        if (drained.journal) frame.journal.push_back(std::move(*drained.journal));
    }
    // Waits for the end of the loop, so that every operation that ended in this frame has released
    // its disks before the next ones are chosen. Those started here are first drained in the next
    // frame.
    if (frame.reload_tabs) schedule_operations(queue.operations);
    // Not while the pointer rests over a view of the queue: the rows under it would move.
    if (!queue.rows_held) {
        std::erase_if(queue.operations, [&](const Operation& op) {
            // The lifetime counts from finished_at, so each row leaves by its own clock and not
            // with the others.
            return op.finished && op.finished_at && now - *op.finished_at >= finished_operation_lifetime;
        });
    }
    bool any_unfinished = false;
    std::optional<OperationClock::time_point> next_removal;
    for (const Operation& op : queue.operations) {
        if (!op.finished) {
            any_unfinished = true;
        } else if (op.finished_at) {
            const auto removal = *op.finished_at + finished_operation_lifetime;
            // Keeps the earliest removal, since one repaint is enough for the first row due to
            // leave.
            if (!next_removal || removal < *next_removal) next_removal = removal;
        }
    }
    if (next_removal) frame.repaint_after = *next_removal - now;
    if (any_unfinished) {
        const OperationClock::duration tick = std::chrono::milliseconds(250);
        // The sooner of the two wins: with a removal due in 2 seconds the repaint comes after 250
        // ms, with one due in 100 ms after 100 ms. When the queue is empty no repaint is asked
        // for.
        if (!frame.repaint_after || tick < *frame.repaint_after) frame.repaint_after = tick;
    }
    return frame;
}

}  // namespace quennel
