#include "app/frame_logic.h"

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "core/text.h"
#include "journal/journal_labels.h"
#include "pane/folder_size.h"
#include "pane/load_location.h"

namespace quennel {

namespace {

std::string count_label(std::string_view french, std::string_view english, std::uint64_t done) {
    return fill(tr(french, english), {std::to_string(done)});
}

// The earliest moment an ended operation leaves the queue, from now.
std::optional<OperationClock::duration> next_expiry(const OperationQueue& queue, OperationClock::time_point now) {
    std::optional<OperationClock::duration> soonest;
    for (const Operation& op : queue.operations) {
        if (!op.finished || !op.finished_at) continue;
        const OperationClock::duration elapsed = now < *op.finished_at ? OperationClock::duration::zero() : now - *op.finished_at;
        const OperationClock::duration remaining = finished_operation_lifetime - elapsed;
        if (!soonest || remaining < *soonest) soonest = remaining;
    }
    return soonest;
}

}  // namespace

void schedule_repaint(WindowHost& host) {
    if (host.is_minimized() || host.is_occluded()) {
        host.request_repaint_after(hidden_window_repaint_interval);
    } else {
        host.request_repaint();
    }
}

JournalEntry journal_entry_for(FinishedJournalRecord finished, std::uint64_t id, std::chrono::steady_clock::time_point moment) {
    const std::uint64_t n = finished.done;
    return std::visit(
        [&](auto&& record) -> JournalEntry {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, JournalRecord::Copy>) {
                return JournalEntry{count_label("Copier \u00B7 {} element(s)", "Copy \u00B7 {} element(s)", n),
                                    journal_label_items(record.sources, record.destination), JournalKind::Copy{}, moment, id, false,
                                    JournalStatus::NothingToUndo};
            } else if constexpr (std::is_same_v<Record, JournalRecord::Move>) {
                std::string detail = journal_label_items(record.sources, record.destination);
                // A move that put nothing anywhere (every item skipped) leaves nothing to move back.
                const JournalStatus status = !finished.success              ? JournalStatus::ErrorsOccurred
                                             : finished.placed_items.empty() ? JournalStatus::NothingToUndo
                                                                             : JournalStatus::Ok;
                return JournalEntry{count_label("Deplacer \u00B7 {} element(s)", "Move \u00B7 {} element(s)", n), std::move(detail),
                                    JournalKind::Move{record.sources, record.destination, std::move(finished.placed_items)}, moment, id,
                                    false, status};
            } else if (record.permanent) {
                return JournalEntry{count_label("Suppression definitive \u00B7 {} element(s)", "Permanent deletion \u00B7 {} element(s)", n),
                                    journal_label_parent_folder(record.paths), JournalKind::PermanentDelete{}, moment, id, false,
                                    JournalStatus::Irreversible};
            } else {
                // Nothing can be restored unless the Recycle Bin reported the items it holds.
                const bool undoable = finished.success && !finished.recycled_items.empty();
                return JournalEntry{count_label("Corbeille \u00B7 {} element(s)", "Recycle Bin \u00B7 {} element(s)", n),
                                    journal_label_parent_folder(record.paths), JournalKind::Recycle{std::move(finished.recycled_items)},
                                    moment, id, false, undoable ? JournalStatus::Ok : JournalStatus::ErrorsOccurred};
            }
        },
        std::move(finished.record.value));
}

void journal_completed_operations(App& app, std::vector<FinishedJournalRecord> finished, std::chrono::steady_clock::time_point now) {
    for (FinishedJournalRecord& record : finished) {
        const std::uint64_t id = app.next_journal_id++;
        app.journal.push_back(journal_entry_for(std::move(record), id, now));
    }
}

void reload_all_tabs(App& app) {
    for (Tab& tab : app.left_pane.tabs) load_location(tab, app.config.show_hidden);
    for (Tab& tab : app.right_pane.tabs) load_location(tab, app.config.show_hidden);
}

void run_frame_logic(App& app, WindowHost& host) {
    const OperationClock::time_point now = OperationClock::now();

    // The operations: events, journal entries, scheduler, removal 30 s after the end.
    const bool operations_pending =
        std::any_of(app.operations.operations.begin(), app.operations.operations.end(), [](const Operation& op) { return !op.finished; });
    OperationsFrame operations = run_operations_frame(app.operations, now);
    journal_completed_operations(app, std::move(operations.journal), now);
    if (const std::optional<OperationClock::duration> expiry = next_expiry(app.operations, now)) {
        // Rounded up, so that the frame it asks for comes once the operation is due to leave.
        host.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*expiry));
    }
    if (operations_pending) schedule_repaint(host);
    if (operations.reload_tabs) {
        reload_all_tabs(app);
        forget_folder_sizes(app.folder_sizes);
    }

    // The results of the tool windows (search, compare, connection, thumbnails) come here.

    take_folder_size_results(app.folder_sizes);

    // The disk-usage results and the video jobs come here.

    const WindowVisibility visibility{window_flag(host.is_minimized()), window_flag(host.is_occluded())};
    refresh_watched_folders(app.refresh, app.tasks, app.left_pane, app.right_pane, app.drives, app.config.show_hidden, visibility, AppClock::now());
    app.was_unfocused = !host.is_focused();
}

}  // namespace quennel
