// Disk usage on the App: opening an analysis (the sidebar's drive menu, Ctrl+Shift+D, the palette,
// Rescan), the logic pass's intake of the scan's messages, and carrying out the window's requests
// (disk_usage_ui.h draws the window).
#pragma once

#include "platform/local_files.h"
#include "platform/window_host.h"
#include "tools/disk_usage_state.h"

namespace quennel {

struct App;

// A new analysis of the folder in place of any open one (whose scan is stopped), and the window
// open on it.
void open_disk_usage(App& app, const LocalPath& folder);

// Ctrl+Shift+D and the palette: the drive of the active tab's folder, that is the mount point
// holding it. Nothing for a remote or archive tab.
void analyze_drive_usage(App& app);

// The logic pass's step: the scan's messages taken in; while it scans, the next frame is asked for
// (the busy indicator turns and the counters move).
void run_disk_usage_frame(App& app, WindowHost& host);

// After the window: close (the scan stopped, the state dropped), else cancel (the scan stopped, the
// partial tree arrives); then rescan, else the new zoom path.
void carry_out_disk_usage_requests(App& app, const DiskUsageRequests& requests);

}  // namespace quennel
