// The strip at the bottom of the main window that lists the video jobs whose windows are minimized:
// per job its file name with restore and close buttons, and a line telling its state (waiting,
// encoding with progress, finished, analysis failed, analysing). It changes nothing itself: it
// fills the request lists, which the drawing pass carries out after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/appearance.h"
#include "video/video_jobs.h"

namespace quennel {

// The blocks of the listed jobs, one under the other in a scroll area, each as high as its content;
// the height they took.
float show_video_jobs_panel(const std::vector<std::size_t>& positions, const std::vector<VideoJob>& jobs, const ThemePalette& palette,
                            VideoJobsPanelRequests& requests);

// The two lines of one block.
void show_video_job_header(const VideoJob& job, const ThemePalette& palette, VideoJobsPanelRequests& requests);
void show_video_job_state_row(const VideoJob& job, const ThemePalette& palette, VideoJobsPanelRequests& requests);

}  // namespace quennel
