/*
 * Draws the window of the App's disk usage analysis, when there is one, and then carries out what
 * the user asked for in it.
 */
#include "app/disk_usage_ui.h"

#include "app/app.h"
#include "app/disk_usage_actions.h"
#include "app/main_window.h"
#include "tools/disk_usage_window.h"
#include "ui/appearance.h"

namespace quennel {

void show_disk_usage_frame(App& app) {
    if (!app.disk_usage) return;
    // Filled inside the block and read after it: closing or rescanning destroys the state being
    // drawn, so the window's frame must have ended first.
    DiskUsageRequests requests;
    {
        const std::string title = disk_usage_title(*app.disk_usage);
        ToolWindowSettings settings;
        settings.identity = disk_usage_window_identity;
        settings.default_size = ImVec2(900.0f, 620.0f);
        settings.min_size = ImVec2(480.0f, 340.0f);
        ToolWindowFrame frame(settings);
        if (frame.open()) show_disk_usage_window(*app.disk_usage, title, current_theme_palette(), requests);
    }
    carry_out_disk_usage_requests(app, requests);
}

}  // namespace quennel
