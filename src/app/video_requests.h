// Video compression on the App: opening a job from the entry context menu or the command palette,
// the video step of the logic pass, and carrying out what the compression windows and the jobs
// panel asked for (video_jobs_ui.h draws them).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/window_host.h"
#include "video/video_jobs.h"

namespace quennel {

struct App;

// The context menu's "Compress video...": a job for the file (a path that is not local is refused
// with the message box titled "Video compression").
void open_video_job(App& app, std::string_view path);

// The palette's "Compress video...": the file under the cursor of the active tab; without a file
// of a local folder there, the message box says so.
void request_compress_video(App& app);

// The logic pass's video step: the jobs' messages taken in, a missing tool or a chooser's failure
// shown in the message box, and the next frame asked for within 250 ms while a job waits for its
// tasks.
void run_video_jobs_frame(App& app, WindowHost& host);

// After the jobs panel: the restore list, then the cancel list, then the close list (ids no job
// has any more are skipped).
void carry_out_video_jobs_panel_requests(App& app, const VideoJobsPanelRequests& requests);

// After the windows: Compress for each id of the list, then Cancel, then Close.
struct VideoWindowLists {
    std::vector<std::uint64_t> compress;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> close;
};
void carry_out_video_window_lists(App& app, const VideoWindowLists& lists);

}  // namespace quennel
