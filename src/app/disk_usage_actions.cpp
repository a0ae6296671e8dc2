#include "app/disk_usage_actions.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "platform/mounts.h"

namespace quennel {

void open_disk_usage(App& app, const LocalPath& folder) {
    if (app.disk_usage && app.disk_usage->receiver) stop_disk_usage_scan(app.tasks, *app.disk_usage->receiver);
    app.disk_usage.emplace(folder);
    app.disk_usage->receiver = start_disk_usage_scan(app.tasks, folder, app.repaint);
}

void analyze_drive_usage(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return;
    const std::optional<std::string> drive = volume_key(folder->str());
    const std::optional<LocalPath> root = drive ? LocalPath::from_text(*drive) : std::nullopt;
    open_disk_usage(app, root ? *root : *folder);
}

void run_disk_usage_frame(App& app, WindowHost& host) {
    if (!app.disk_usage || !app.disk_usage->receiver) return;
    take_disk_usage_messages(*app.disk_usage);
    if (app.disk_usage->scanning) schedule_repaint(host);
}

void carry_out_disk_usage_requests(App& app, const DiskUsageRequests& requests) {
    if (!app.disk_usage) return;
    DiskUsageState& state = *app.disk_usage;
    if (requests.close) {
        if (state.receiver) stop_disk_usage_scan(app.tasks, *state.receiver);
        app.disk_usage.reset();
        return;
    }
    if (requests.cancel && state.receiver) stop_disk_usage_scan(app.tasks, *state.receiver);
    if (requests.rescan) {
        const LocalPath root = state.root_path;
        open_disk_usage(app, root);
    } else if (requests.zoom_path) {
        state.zoom_path = *requests.zoom_path;
    }
}

}  // namespace quennel
