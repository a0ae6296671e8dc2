// The grid of a video compression window through which the user edits one job's VideoSettings:
// codec, encoder, output width, quality, speed, audio, audio track, container, hardware decoding,
// enlargement and the output folder. Its identifiers carry the job's id, so that windows of two
// jobs never share their state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/local_files.h"
#include "ui/appearance.h"
#include "video/video_command.h"
#include "video/video_probe.h"

namespace quennel {

// What the grid asks for beyond the settings it edits in place.
struct VideoSettingsRequests {
    bool browse_output = false;  // "Browse...": the folder chooser is to open
};

// Draws the grid and edits the settings.
void show_video_settings(VideoSettings& settings, std::uint64_t job_id, const std::vector<AudioStreamInfo>& audio_streams,
                         const ThemePalette& palette, VideoSettingsRequests& requests);

// The rows with more than one control.
void show_video_resolution_row(VideoSettings& settings, std::uint64_t job_id, const ThemePalette& palette);
void show_video_audio_row(VideoSettings& settings, const ThemePalette& palette);
void show_video_output_row(VideoSettings& settings, const ThemePalette& palette, VideoSettingsRequests& requests);

// The label of an audio-track choice: "All" for none, "#{n+1} - {language}" or "#{n+1}".
std::string audio_track_label(const std::optional<std::uint64_t>& track, const std::vector<AudioStreamInfo>& audio_streams);

}  // namespace quennel
