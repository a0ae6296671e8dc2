/*
 * Runs ffprobe on a file and turns its JSON answer into a VideoProbe. probe_video first rules out
 * a failed, timed-out or cut-off run, then parse_video_probe reads the answer through small
 * helpers that replace a missing or wrongly typed member with "?", an empty text or 0. Past that
 * point, only unparsable JSON or a video width of 0 makes the result an error. ffprobe's error
 * output serves just to explain such an error.
 */
#include "video/video_probe.h"

#include <charconv>
#include <cmath>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "core/unicode_text.h"
#include "video/video_texts.h"
#include "video/video_tools.h"

namespace quennel {

namespace {

using nlohmann::json;

// The member `key` of `object` when `object` is a JSON object holding it; nullptr otherwise.
const json* member(const json* object, std::string_view key) {
    // Accepting nullptr lets lookups be chained, as in tags then language, without a test at each
    // step. The pointer returned points into the parsed document and is valid only as long as that
    // is.
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

std::string string_or(const json* value, std::string_view fallback) {
    if (value != nullptr && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

// A non-negative JSON integer, its low 32 bits; 0 otherwise.
std::uint32_t low_32_bits(const json* value) {
    if (value == nullptr) return 0;
    // The parser stores non-negative integers as unsigned, so this is the usual branch. Larger
    // values wrap: 4294967298 becomes 2.
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) {
        const std::int64_t n = value->get<std::int64_t>();
        return n < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(n));
    }
    return 0;
}

// "bit_rate": only a string counts.
std::uint64_t bit_rate_of(const json* value) {
    if (value == nullptr || !value->is_string()) return 0;
    // The whole string must be a number: "128000" counts, while "128k" or "N/A" gives 0, which
    // callers treat as unknown.
    return parse_unsigned_decimal(value->get_ref<const std::string&>()).value_or(0);
}

double duration_of(const json* value) {
    if (value == nullptr) return 0.0;
    // Both a JSON number and a string holding one are accepted; text that is no number, such as
    // "N/A", gives 0.
    if (value->is_number()) {
        const double d = value->get<double>();
        return std::isfinite(d) ? d : 0.0;
    }
    if (value->is_string()) return parse_decimal(value->get_ref<const std::string&>()).value_or(0.0);
    return 0.0;
}

std::uint64_t file_size_of(const LocalPath& path) {
    struct stat st {};
    // A file that can't be examined gets size 0 and doesn't fail the probe.
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
    // from_chars takes no plus sign, so one is removed here. "+12" gives 12; "-5", "12 " and a
    // value beyond 64 bits give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_ascii(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Once the plus is gone from_chars would accept "-5", so "+-5" has to be refused here.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finite test turns away. The end test
    // refuses trailing text such as "25fps".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> parse_frame_rate(std::string_view text) {
    text = trim_ascii(text);
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return parse_decimal(text);
    const double numerator = parse_decimal(text.substr(0, slash)).value_or(0.0);
    const double denominator = parse_decimal(text.substr(slash + 1)).value_or(0.0);
    // "30000/1001" gives about 29.97. A zero or unreadable denominator leaves the numerator, so
    // "25/0" gives 25 and "0/0" gives 0. With a slash the result is therefore always a value, and
    // the caller has to test for more than 0.
    return denominator > 0.0 ? numerator / denominator : numerator;
}

std::vector<std::string> video_probe_arguments(const LocalPath& path) {
    return {"-v",
            "error",
            "-print_format",
            "json",
            "-show_entries",
            "format=format_name,duration,bit_rate:stream=codec_type,codec_name,width,height,pix_fmt,bit_rate,avg_frame_rate,r_frame_rate,"
            "channels:stream_tags=language",
            ffmpeg_file_argument(path)};
}

// Goes through all lines and remembers the last non-empty one and the last one with a bracketed
// prefix. The bracketed one wins even if a general line follows: "[mov @ 0x1] moov atom not found"
// and then "file:/v/clip.mp4: Invalid data" gives "moov atom not found".
std::string ffprobe_error_reason(std::string_view err, const LocalPath& path) {
    std::string_view last;
    std::string_view last_of_reader;
    while (!err.empty()) {
        const std::size_t end = err.find('\n');
        const std::string_view line = trim_ascii(err.substr(0, end));
        // The last line may lack a newline; emptying the rest then ends the loop.
        err = end == std::string_view::npos ? std::string_view() : err.substr(end + 1);
        if (line.empty()) continue;
        last = line;
        // "[mov,mp4,m4a @ 0x55d0c8] moov atom not found": a reader's own words.
        if (line.front() == '[') {
            const std::size_t close = line.find("] ");
            if (close != std::string_view::npos) last_of_reader = trim_ascii(line.substr(close + 2));
        }
    }
    if (!last_of_reader.empty()) return outside_text_excerpt(last_of_reader);
    // "file:/v/clip.mp4: Invalid data found when processing input": the file's name is said already.
    for (const std::string& name : {ffmpeg_file_argument(path), path.str()}) {
        // The name is tried in the form given to ffprobe and then as the plain path; the 2 skips
        // the colon and the space.
        if (last.starts_with(name + ": ")) return outside_text_excerpt(last.substr(name.size() + 2));
    }
    return outside_text_excerpt(last);
}

Result<VideoProbe> parse_video_probe(const LocalPath& path, std::string_view out, std::string_view err, std::uint64_t file_size) {
    json root;
    try {
        root = json::parse(out);
    } catch (const json::exception& e) {
        return make_error(fill("{} ({})", {outside_text_excerpt(e.what()), outside_text_excerpt(err)}));
    }
    VideoProbe probe(path);
    const json* format = member(&root, "format");
    probe.format_name = string_or(member(format, "format_name"), "?");
    probe.duration = duration_of(member(format, "duration"));

    std::uint64_t video_bit_rate = 0;
    if (const json* streams = member(&root, "streams"); streams != nullptr && streams->is_array()) {
        for (const json& stream : *streams) {
            const json* type = member(&stream, "codec_type");
            if (type == nullptr || !type->is_string()) continue;
            const std::string& kind = type->get_ref<const std::string&>();
            if (kind == "video") {
                // With several video streams, the last one read fills these fields.
                probe.video_codec = string_or(member(&stream, "codec_name"), "?");
                probe.width = low_32_bits(member(&stream, "width"));
                probe.height = low_32_bits(member(&stream, "height"));
                probe.pix_fmt = string_or(member(&stream, "pix_fmt"), "?");
                video_bit_rate = bit_rate_of(member(&stream, "bit_rate"));
                const json* rate = member(&stream, "avg_frame_rate");
                // r_frame_rate is consulted only when avg_frame_rate is missing or no string. An
                // average of "0/0" is a string, so it doesn't lead here.
                if (rate == nullptr || !rate->is_string()) rate = member(&stream, "r_frame_rate");
                const std::string rate_text = string_or(rate, "");
                // A rate of 0 or an unreadable one leaves fps as it was.
                if (const std::optional<double> fps = parse_frame_rate(rate_text); fps && *fps > 0.0) probe.fps = *fps;
            } else if (kind == "audio") {
                AudioStreamInfo audio;
                audio.codec = string_or(member(&stream, "codec_name"), "?");
                audio.language = string_or(member(member(&stream, "tags"), "language"), "");
                audio.channels = low_32_bits(member(&stream, "channels"));
                // Keeps the first audio stream's codec, while audio_streams collects them all in
                // order.
                if (probe.audio_codec.empty()) probe.audio_codec = audio.codec;
                probe.audio_streams.push_back(std::move(audio));
            }
        }
    }
    probe.file_size = file_size;
    // The video stream's own rate is preferred; the container's, which covers the other streams as
    // well, stands in when the stream names none. If both are missing the rate stays 0.
    probe.bit_rate = video_bit_rate != 0 ? video_bit_rate : bit_rate_of(member(format, "bit_rate"));
    // Width 0 is the sign that no usable video stream was found, as in a file holding only sound.
    // The message names the file and adds ffprobe's reason when there is one.
    if (probe.width == 0) {
        const std::string reason = ffprobe_error_reason(err, path);
        return make_error(reason.empty() ? utf8_lossy(path.str()) : fill("{} ({})", {utf8_lossy(path.str()), reason}));
    }
    return probe;
}

Result<VideoProbe> probe_video(const LocalPath& ffprobe, const LocalPath& path, std::chrono::milliseconds time_limit,
                               const CancelToken& cancel) {
    Result<HiddenOutput> run = run_hidden_command(ffprobe, video_probe_arguments(path), time_limit, cancel, video_probe_answer_limit);
    if (!run.ok()) return make_error(run.error());
    if (run->timed_out) return make_error(tool_timed_out_text(ffprobe, time_limit));
    // Tested before parsing, because a cut answer is broken JSON and would be reported as a syntax
    // error instead of as too long.
    if (run->out_cut) {
        // The shift turns bytes into whole mebibytes: a limit of 8388608 would read as 8.
        return make_error(fill(tr(video_texts::probe_answer_too_long), {std::to_string(video_probe_answer_limit >> 20)}));
    }
    return parse_video_probe(path, run->out, run->err, file_size_of(path));
}

}  // namespace quennel
