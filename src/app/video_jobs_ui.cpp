/*
 * Draws a video job either in the bottom bar, when it is minimized, or in a window of its own.
 * Clicks are noted in request records, which are carried out once the panel or window is finished.
 * The bar's height is measured while drawing and kept in app.video for the next frame.
 */
#include "app/video_jobs_ui.h"

#include "app/app.h"
#include "app/main_window.h"
#include "app/video_requests.h"
#include "ui/appearance.h"
#include "video/video_jobs_panel.h"
#include "video/video_window.h"

namespace quennel {

void show_video_jobs_bar(App& app, PanelLayout& layout) {
    const std::vector<std::size_t> positions = minimized_video_jobs(app.video);
    if (positions.empty()) {
        // Forgets the measured height, so a bar that comes back starts without a stale one.
        app.video.panel_content_height = 0.0f;
        return;
    }
    const ThemePalette palette = current_theme_palette();
    VideoJobsPanelRequests requests;
    // The panel needs its size before its content is drawn, so the height measured in the previous
    // frame goes in.
    const float size = video_jobs_panel_height(positions.size(), app.video.panel_content_height);
    layout.panel(PanelFrame{.id = "video_compress_bar",
                            .edge = PanelEdge::Bottom,
                            .size = size,
                            .margin = {12.0f, 8.0f},
                            .fill = palette.window,
                            .separator = palette.border},
                 [&] {
                     const float drawn = show_video_jobs_panel(positions, app.video.jobs, palette, requests);
                     // A block that grew or shrank gets its room in the next frame.
                     if (drawn != app.video.panel_content_height) app.repaint.now();
                     app.video.panel_content_height = drawn;
                 });
    carry_out_video_jobs_panel_requests(app, requests);
}

void show_video_compress_windows(App& app) {
    VideoWindowLists lists;
    for (VideoJob& job : app.video.jobs) {
        if (job.minimized) continue;
        VideoWindowRequests requests;
        {
            ToolWindowSettings settings;
            settings.identity = video_window_identity(job);
            settings.default_size = ImVec2(620.0f, 620.0f);
            settings.min_size = ImVec2(480.0f, 380.0f);
            ToolWindowFrame frame(settings);
            if (frame.open()) show_video_compress_window(job, current_theme_palette(), requests);
        }
        // These two take the job itself and run inside the loop; the other requests are kept by id
        // until the loop has ended, since closing a job can change the list being walked.
        if (requests.open_folder) open_video_output_folder(app.video, job, app.tasks, app.repaint);
        if (requests.browse_output) start_output_folder_dialog(job, app.video.dialogs, app.tasks, app.repaint);
        if (requests.compress) lists.compress.push_back(job.id);
        if (requests.cancel) lists.cancel.push_back(job.id);
        if (requests.close) lists.close.push_back(job.id);
    }
    carry_out_video_window_lists(app, lists);
}

}  // namespace quennel
