/*
 * Turns user requests about video jobs into calls on app.video, and passes the jobs' messages back
 * to the user. A path or the file under the cursor becomes a job through open_video_job; later
 * requests name jobs by id and are resolved to list positions by for_each_job_of.
 */
#include "app/video_requests.h"

#include <chrono>

#include "app/app.h"
#include "core/text.h"
#include "pane/selection.h"
#include "video/video_texts.h"

namespace quennel {

namespace {

std::string title() { return video_texts::video_compression.str(); }

// Calls f(position) for the job of each id that still exists.
template <class F>
void for_each_job_of(App& app, const std::vector<std::uint64_t>& ids, F&& f) {
    // Each id is looked up just before its call, because an earlier call may have moved the
    // positions. With ids 5, 6, 7 and a close list of 5 and 7, job 7 is at position 1 once 5 is
    // gone, not 2.
    for (const std::uint64_t id : ids) {
        if (const std::optional<std::size_t> index = video_job_index(app.video, id)) f(*index);
    }
}

}  // namespace

void open_video_job(App& app, std::string_view path) {
    const std::optional<LocalPath> file = LocalPath::from_text(path);
    if (!file) {
        open_message_box(app, title(), tr(video_texts::no_video_under_cursor));
        return;
    }
    open_video_job(app.video, app.tasks, app.repaint, *file);
}

void request_compress_video(App& app) {
    Tab& tab = active_tab(active_pane(app));
    // The bounds test comes before the entry is read, which also covers an empty tab; folders and
    // the parent entry are refused.
    const bool file_under_cursor = is_local(tab) && tab.cursor < tab.entries.size() && is_shown(tab, tab.cursor) &&
                                   !tab.entries[tab.cursor].is_dir && !tab.entries[tab.cursor].is_parent;
    if (!file_under_cursor) {
        open_message_box(app, title(), tr(video_texts::no_video_under_cursor));
        return;
    }
    open_video_job(app, tab.entries[tab.cursor].path());
}

void run_video_jobs_frame(App& app, WindowHost& host) {
    VideoJobsFrame frame = drain_video_job_events(app.video, app.tasks, app.repaint);
    for (std::string& message : frame.messages) open_message_box_with_text(app, title(), std::move(message));
    // Without an active job no timed repaint is requested here.
    if (frame.active) host.request_repaint_after(std::chrono::milliseconds(250));
}

void carry_out_video_jobs_panel_requests(App& app, const VideoJobsPanelRequests& requests) {
    // Clearing the flag is enough: the drawing of the windows skips only minimized jobs.
    for_each_job_of(app, requests.restore, [&](std::size_t i) { app.video.jobs[i].minimized = false; });
    for_each_job_of(app, requests.cancel, [&](std::size_t i) { cancel_video_job(app.video, i, app.tasks, app.repaint); });
    for_each_job_of(app, requests.close, [&](std::size_t i) { remove_video_job(app.video, i, app.tasks, app.repaint); });
}

void carry_out_video_window_lists(App& app, const VideoWindowLists& lists) {
    for_each_job_of(app, lists.compress, [&](std::size_t i) { request_video_compress(app.video, i, app.tasks, app.repaint); });
    for_each_job_of(app, lists.cancel, [&](std::size_t i) { cancel_video_job(app.video, i, app.tasks, app.repaint); });
    for_each_job_of(app, lists.close, [&](std::size_t i) { remove_video_job(app.video, i, app.tasks, app.repaint); });
}

}  // namespace quennel
