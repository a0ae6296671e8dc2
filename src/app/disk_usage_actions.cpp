/*
 * Keeps at most one disk usage analysis on the App and carries it from opening to closing. Opening
 * drops the former state, makes a new one and starts its scan, whose receiver lives in that state.
 * The frame step drains the receiver, and the window's requests then stop, restart, zoom or drop
 * the analysis.
 */
#include "app/disk_usage_actions.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "platform/mounts.h"

namespace quennel {

namespace {

// The state goes; its scan is stopped and its tree freed off the frame.
void drop_disk_usage(App& app) {
    if (!app.disk_usage) return;
    if (app.disk_usage->receiver) stop_disk_usage_scan(app.tasks, *app.disk_usage->receiver);
    if (app.disk_usage->tree) free_usage_tree(app.tasks, std::move(*app.disk_usage->tree));
    app.disk_usage.reset();
}

}  // namespace

void open_disk_usage(App& app, const LocalPath& folder) {
    drop_disk_usage(app);
    app.disk_usage.emplace(folder);
    app.disk_usage->receiver = start_disk_usage_scan(app.tasks, folder, app.repaint);
}

void analyze_drive_usage(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return;
    const std::optional<std::string> drive = volume_key(folder->str());
    // Without a mount point, or with one whose text is no local path, the folder itself is
    // analyzed.
    const std::optional<LocalPath> root = drive ? LocalPath::from_text(*drive) : std::nullopt;
    open_disk_usage(app, root ? *root : *folder);
}

void run_disk_usage_frame(App& app, WindowHost& host) {
    if (!app.disk_usage || !app.disk_usage->receiver) return;
    // A tree that the messages replace is caught here, so that a task frees it too.
    std::optional<DiskUsageNode> replaced;
    take_disk_usage_messages(*app.disk_usage, &replaced);
    if (replaced) free_usage_tree(app.tasks, std::move(*replaced));
    if (app.disk_usage->scanning) schedule_progress_repaint(host);
}

void carry_out_disk_usage_requests(App& app, const DiskUsageRequests& requests) {
    if (!app.disk_usage) return;
    DiskUsageState& state = *app.disk_usage;
    if (requests.close) {
        // The reference `state` is dead after this call, so nothing may follow it.
        drop_disk_usage(app);
        return;
    }
    if (requests.cancel && state.receiver) stop_disk_usage_scan(app.tasks, *state.receiver);
    if (requests.rescan) {
        // A copy is needed: open_disk_usage destroys the state that holds root_path before it uses
        // the folder.
        const LocalPath root = state.root_path;
        open_disk_usage(app, root);
    } else if (requests.zoom_path) {
        state.zoom_path = *requests.zoom_path;
    }
}

}  // namespace quennel
