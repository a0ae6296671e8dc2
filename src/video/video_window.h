// The compression window of one video job: where the job stands (analysis, waiting, encoding,
// finished), the source summary, the settings grid, the output file with the encoder and the size
// estimate, the progress or outcome, ffmpeg's log and the buttons. It keeps no state of its own: it
// edits the job's settings and `minimized` flag in place and reports its buttons as requests,
// which the drawing pass carries out after the windows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ui/appearance.h"
#include "video/video_jobs.h"

namespace quennel {

struct VideoWindowRequests {
    bool close = false;
    bool compress = false;
    bool cancel = false;
    bool open_folder = false;
    bool browse_output = false;  // the settings grid's "Browse..."
};

// The window's identity: "{file name}##video_compress_{id}".
std::string video_window_identity(const VideoJob& job);

// The content of the window of a job (its frame is the drawing pass's).
void show_video_compress_window(VideoJob& job, const ThemePalette& palette, VideoWindowRequests& requests);

// Its parts, top to bottom.
void show_video_window_header(VideoJob& job, std::string_view file_name, const ThemePalette& palette, VideoWindowRequests& requests);
void show_video_source_summary(const VideoProbe& probe, const ThemePalette& palette);
void show_video_audio_chips(const std::vector<AudioStreamInfo>& audio_streams, const ThemePalette& palette);
void show_video_log(const std::deque<std::string>& log, const ThemePalette& palette);
void show_video_window_buttons(const VideoJob& job, const ThemePalette& palette, VideoWindowRequests& requests);

// A small turning arc at the text height, then the text (the analysis and waiting states).
void show_video_spinner_text(const ThemePalette& palette, std::string_view text);
// A chip of monospaced muted text in a rounded frame (audio streams, "waiting").
void show_video_chip(const ThemePalette& palette, std::string_view text);

}  // namespace quennel
