// The texts that the compression window and the jobs panel compose from a job: the source summary,
// the audio chips, the encoder line with its size estimate, and the progress figures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/local_files.h"
#include "video/video_jobs.h"
#include "video/video_probe.h"

namespace quennel {

// The file name of a path as text (invalid bytes replaced), empty without one.
std::string video_file_name(const LocalPath& path);

// "{width}x{height}", the codec, "{fps} fps" (two decimals), the duration, the file size, and
// "{m} Mb/s" (one decimal) when the bit rate is known.
std::vector<std::string> video_source_summary(const VideoProbe& probe);

// "{language} {codec} {channels}ch", or "{codec} {channels}ch" without a language.
std::string audio_chip_label(const AudioStreamInfo& stream);

// "Encoder: {name}" with "  -  Estimated size: ~{size}" when there is an estimate.
std::string video_encoder_line(const VideoJob& job);

// "{speed}x - {fps} fps - {bitrate}": the speed with one decimal, the fps in its shortest form, the
// bit rate or "-".
std::string video_progress_figures(double speed, double fps, std::string_view bitrate);

// A number with exactly `decimals` decimals, and in its shortest form; never the locale's comma.
std::string fixed_decimals(double value, int decimals);
std::string shortest_decimal(double value);

}  // namespace quennel
