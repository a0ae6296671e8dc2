// What ffprobe says a video holds: container, picture size, frame rate, bit rate, duration and the
// audio streams, read from its JSON description. The text ffprobe prints is outside input: every
// field is checked, and whatever is missing or of the wrong kind gives the field's unknown value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

struct AudioStreamInfo {
    std::string codec;     // "?" when absent
    std::string language;  // from the stream's tags; empty when absent
    std::uint32_t channels = 0;

    bool operator==(const AudioStreamInfo&) const = default;
};

struct VideoProbe {
    LocalPath path;
    std::string format_name;                     // ffprobe's comma-separated container names; "?" when absent
    std::string video_codec;                     // "?" when the stream gives none
    std::string audio_codec;                     // of the first audio stream; empty when there is none
    std::vector<AudioStreamInfo> audio_streams;  // in file order; audio_track indexes them
    std::string pix_fmt;                         // "?" when absent
    double fps = 0.0;                            // 0 when unknown
    std::uint64_t bit_rate = 0;                  // of the video stream, else of the whole file; 0 when unknown
    double duration = 0.0;                       // seconds; 0 when unknown
    std::uint64_t file_size = 0;
    std::uint32_t width = 0;   // never 0 in a probe that was delivered
    std::uint32_t height = 0;  // 0 when the stream gives none

    explicit VideoProbe(LocalPath p) : path(std::move(p)) {}
    bool operator==(const VideoProbe&) const = default;
};

// ffprobe's arguments for the file: "-v" "error" "-print_format" "json", "-show_entries" of the
// format's and the streams' fields read below (of the tags, the language alone, so that no tag
// makes the answer large), "file:PATH".
std::vector<std::string> video_probe_arguments(const LocalPath& path);

// The bytes of ffprobe's answer that are read; a longer one fails as such, unread.
inline constexpr std::size_t video_probe_answer_limit = std::size_t{4} << 20;

// The probe from ffprobe's standard output (one JSON value; only white space may follow it); the
// failure text of one that does not read is "{JSON error} ({stderr})", each cut to
// outside_text_excerpt. A description without a usable picture width fails with the path as text.
Result<VideoProbe> parse_video_probe(const LocalPath& path, std::string_view out, std::string_view err, std::uint64_t file_size);

// Why ffprobe could not read the file, from its standard error: the last line a reader wrote in its
// own words ("moov atom not found"), else the last line without the file's name before it; empty
// when it wrote nothing.
std::string ffprobe_error_reason(std::string_view err, const LocalPath& path);

// Runs ffprobe on the file (with the tools' time limit) and reads its answer; the file's size is the
// one the file system gives (links followed), 0 when it cannot be read. An answer past
// video_probe_answer_limit is an error that says so.
Result<VideoProbe> probe_video(const LocalPath& ffprobe, const LocalPath& path, std::chrono::milliseconds time_limit, const CancelToken& cancel);

// The number rules of the description, for the tests.
// An unsigned 64-bit decimal: an optional "+", then digits only; anything else gives none.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);
// A decimal floating-point number, the whole text (white space around it trimmed); none otherwise.
std::optional<double> parse_decimal(std::string_view text);
// A frame rate text: "num/den" (num ÷ den when den > 0, else num; a side that does not read counts
// 0) or a plain number; none when it does not read.
std::optional<double> parse_frame_rate(std::string_view text);

}  // namespace quennel
