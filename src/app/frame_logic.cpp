#include "app/frame_logic.h"

#include <algorithm>
#include <optional>

#include "app/app.h"
#include "app/app_tools.h"
#include "app/archive_requests.h"
#include "app/batch_rename_requests.h"
#include "app/copy_temporaries_requests.h"
#include "app/drive_listing.h"
#include "app/open_copy_requests.h"
#include "app/remote_tab_requests.h"
#include "app/start_up.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "journal/journal.h"
#include "pane/folder_size.h"
#include "pane/listing.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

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

void schedule_progress_repaint(WindowHost& host) {
    if (host.is_minimized() || host.is_occluded()) {
        host.request_repaint_after(hidden_window_repaint_interval);
    } else {
        host.request_repaint_after(progress_repaint_interval);
    }
}

void reload_all_tabs(App& app) {
    for (Tab& tab : app.left_pane.tabs) relist_tab(tab, app.config.show_hidden);
    for (Tab& tab : app.right_pane.tabs) relist_tab(tab, app.config.show_hidden);
}

namespace {

// The names a server listed that were left out, told in the status bar: how many, with the first
// (control characters shown as "?").
void tell_refused_names(App& app, Pane& pane) {
    for (Tab& tab : pane.tabs) {
        std::vector<std::string>& refused = tab.listing.refused_names;
        if (refused.empty()) continue;
        const RemoteLocation* remote = remote_of(tab);
        if (remote != nullptr) {
            std::string name = utf8_lossy(refused.front());
            for (char& c : name) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
            }
            const std::string folder = utf8_lossy(join_remote_path(*remote, tab.path));
            set_status_message_owned(app, refused.size() == 1
                                              ? fill(tr(remote_texts::unsafe_name_in_listing), {folder, name})
                                              : fill(tr(remote_texts::unsafe_names_in_listing), {std::to_string(refused.size()), folder, name}));
        }
        refused.clear();
    }
}

}  // namespace

bool run_tab_listings(App& app) {
    const bool left = run_pane_listings(app.left_pane, app.tasks, app.repaint);
    const bool right = run_pane_listings(app.right_pane, app.tasks, app.repaint);
    tell_refused_names(app, app.left_pane);
    tell_refused_names(app, app.right_pane);
    return left || right;
}

namespace {

// While an active tab waits for its folder's first listing, a stalled re-listing or an archive's
// index: a frame when its loading state is due, then frames for the spinner.
void repaint_for_loading_states(const App& app, WindowHost& host, MonotonicClock::time_point now) {
    constexpr std::chrono::milliseconds spinner_frame{50};
    std::optional<MonotonicClock::duration> soonest;
    for (const Side side : {Side::Left, Side::Right}) {
        const Tab& tab = active_tab(side == Side::Left ? app.left_pane : app.right_pane);
        std::optional<MonotonicClock::time_point> at = archive_opening_since(app, side);
        if (at) {
            *at += loading_state_delay;
        } else {
            at = loading_state_due(tab);
        }
        if (!at) continue;
        const MonotonicClock::duration due = *at - now;
        const MonotonicClock::duration wait = due > MonotonicClock::duration::zero() ? due : MonotonicClock::duration(spinner_frame);
        if (!soonest || wait < *soonest) soonest = wait;
    }
    if (soonest) host.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*soonest));
}

}  // namespace

void run_frame_logic(App& app, WindowHost& host) {
    const OperationClock::time_point now = OperationClock::now();

    // The operations: events, journal entries, scheduler, removal 30 s after the end.
    const bool operations_pending =
        std::any_of(app.operations.operations.begin(), app.operations.operations.end(), [](const Operation& op) { return !op.finished; });
    OperationsFrame operations = run_operations_frame(app.operations, now);
    journal_finished_operations(app.journal, app.next_journal_id, std::move(operations.journal), now);
    if (const std::optional<OperationClock::duration> expiry = next_expiry(app.operations, now)) {
        // Rounded up, so that the frame it asks for comes once the operation is due to leave.
        host.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*expiry));
    }
    if (operations_pending) schedule_progress_repaint(host);
    if (operations.reload_tabs) {
        reload_all_tabs(app);
        if (operations.changes_unknown) {
            forget_folder_sizes(app.folder_sizes);
        } else {
            forget_folder_sizes_of(app.folder_sizes, operations.changed_paths);
        }
    }

    // The panes' listings: what came is taken in, what was asked for starts.
    run_tab_listings(app);
    repaint_for_loading_states(app, host, MonotonicClock::now());

    take_archive_results(app);
    take_opened_copies(app);
    if (take_name_change_results(app)) host.request_repaint_after(std::chrono::milliseconds(250));
    take_leftover_copy_temporaries(app);
    tell_settings_not_saved(app);
    ask_about_unfinished_batch_renames(app);
    take_hover_preview_content(app.hover_preview);
    drain_thumbnail_replies(app.thumbnails);
    take_folder_size_results(app.folder_sizes);
    run_drive_listing(app, AppClock::now());

    // The tools' results, in the order of the tool table.
    take_tool_results(app, host);

    const WindowVisibility visibility{window_flag(host.is_minimized()), window_flag(host.is_occluded())};
    refresh_watched_folders(app.refresh, app.tasks, app.left_pane, app.right_pane, app.drives, app.config.show_hidden, visibility,
                            AppClock::now());
    app.was_unfocused = !host.is_focused();
}

}  // namespace quennel
