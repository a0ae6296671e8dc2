// Which hardware encoders the local ffmpeg can really use: the candidates it lists are each tried
// on two frames of a generated black picture, all at once, and those whose test ends with exit
// code 0 are kept; with them comes whether ffmpeg offers automatic hardware decoding.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// The hardware encoders looked for, in the order each line of the listing is examined.
inline constexpr std::array<std::string_view, 8> hardware_encoder_candidates{"h264_amf", "h264_nvenc", "h264_qsv", "h264_mf",
                                                                             "hevc_amf", "hevc_nvenc", "hevc_qsv", "hevc_mf"};

struct EncoderDiscovery {
    std::vector<std::string> working;  // the candidates whose test passed, in candidate order
    bool hwaccel_auto = false;         // ffmpeg lists "auto" among its hardware decoding methods
};

// The candidates named by whole words of the lines of "ffmpeg -hide_banner -encoders", in the order
// of the lines (a name on several lines comes each time).
std::vector<std::string> encoder_candidates_in(std::string_view encoders_output);

// Whether a line of "ffmpeg -hide_banner -hwaccels", trimmed, is exactly "auto".
bool hwaccels_list_auto(std::string_view hwaccels_output);

// The arguments of the test encode of one encoder (the QSV ones set up their device first).
std::vector<std::string> hardware_encoder_test_arguments(std::string_view name);

// Runs the test encode (with the tools' time limit); the name when ffmpeg ended with code 0.
std::optional<std::string> hw_encoder_probe_worker(const LocalPath& ffmpeg, std::string_view name, std::chrono::milliseconds time_limit,
                                                   const CancelToken& cancel);

// The whole discovery: the listing, the tests (one helper thread of the task each, joined before
// it returns; a test that gets no thread runs on the task's own thread), then the decoding methods.
// A listing that cannot be run gives no candidates, or a false flag.
EncoderDiscovery discover_hardware_encoders(const LocalPath& ffmpeg, const TaskContext& task, std::chrono::milliseconds time_limit);

}  // namespace quennel
