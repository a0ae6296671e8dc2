// The video steps of the drawing pass: the jobs panel at its place among the bottom panels, and the
// compression windows of the jobs that are not minimized, each followed by the handling of their
// requests.
#pragma once

#include "ui/panel_layout.h"

namespace quennel {

struct App;

// The "video_compress_bar" bottom panel while a job is minimized, then its requests.
void show_video_jobs_bar(App& app, PanelLayout& layout);

// One window per job whose `minimized` is false, in list order ("Open folder" and "Browse..." at
// once after its window), then the Compress, Cancel and Close lists.
void show_video_compress_windows(App& app);

}  // namespace quennel
