// Index of this file:
// [SECTION] Settings
// [SECTION] Picture size, encoder and quality
// [SECTION] Output file
// [SECTION] ffmpeg arguments
// [SECTION] Size estimate
#include "video/video_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>

#include <sys/stat.h>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "video/video_texts.h"
#include "video/video_tools.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

bool same_output_name_inputs(const VideoSettings& a, const VideoSettings& b) {
    // The picture height from the probe also shapes the name but is not compared here:
    // take_analysis_events drops the remembered settings when a new probe arrives. custom_width
    // counts even while another preset is chosen, which at worst asks for the same name again.
    return a.output_folder == b.output_folder && a.codec == b.codec && a.container == b.container && a.resolution == b.resolution &&
           a.custom_width == b.custom_width && a.allow_upscaling == b.allow_upscaling;
}

std::string_view codec_name_part(VideoCodec codec) { return codec == VideoCodec::Hevc ? "hevc" : "h264"; }
std::string_view software_encoder(VideoCodec codec) { return codec == VideoCodec::Hevc ? "libx265" : "libx264"; }
std::string_view codec_file_tag(VideoCodec codec) { return codec == VideoCodec::Hevc ? "h265" : "h264"; }
std::string_view container_extension(Container container) { return container == Container::Mkv ? "mkv" : "mp4"; }

//-----------------------------------------------------------------------------
// [SECTION] Picture size, encoder and quality
//-----------------------------------------------------------------------------

std::uint32_t preset_width(ResolutionPreset preset, std::uint32_t custom_width) {
    switch (preset) {
        // target_picture_size returns before asking for Original's width, so this 0 never becomes
        // a scale width there.
        case ResolutionPreset::Original: return 0;
        case ResolutionPreset::Res4K: return 3840;
        case ResolutionPreset::Res1440p: return 2560;
        case ResolutionPreset::Res1080p: return 1920;
        case ResolutionPreset::Res720p: return 1280;
        case ResolutionPreset::Res480p: return 854;
        case ResolutionPreset::Res360p: return 640;
        case ResolutionPreset::Custom: return std::clamp(custom_width, min_custom_width, max_custom_width);
    }
    return 0;
}

std::optional<PictureSize> target_picture_size(const VideoProbe& probe, const VideoSettings& settings) {
    const std::uint32_t w = probe.width;
    const std::uint32_t h = probe.height;
    if (w == 0 || h == 0 || settings.resolution == ResolutionPreset::Original) return std::nullopt;
    const std::uint32_t target_width = preset_width(settings.resolution, settings.custom_width);
    // Width alone decides what an enlargement is: an upright 1080x1920 picture with Res1080p gives
    // 1920 / 1080, about 1.78, and stays unscaled unless upscaling is allowed. An equal width
    // counts too, so a 1920 wide input is not rescaled to 1920 by default.
    if (static_cast<double>(target_width) / static_cast<double>(w) >= 1.0 && !settings.allow_upscaling) return std::nullopt;
    // Adding half the divisor rounds to the nearest whole number in integer arithmetic: 1920x1080
    // to a width of 1000 gives (1080000 + 960) / 1920 = 563. The 64-bit product cannot overflow,
    // as both factors are 32-bit values.
    std::uint64_t target_height = (static_cast<std::uint64_t>(h) * target_width + w / 2) / w;
    // 4:2:0 video, which every encoder branch below asks for, needs an even height; clearing the
    // lowest bit steps an odd one down, so 563 becomes 562.
    target_height &= ~std::uint64_t{1};
    // A very flat picture such as 7680x4 at a width of 640 comes to 0 and is lifted to 2.
    if (target_height < 3) target_height = 2;
    return PictureSize{target_width, static_cast<std::uint32_t>(std::min<std::uint64_t>(target_height, UINT32_MAX - 1))};
}

std::string choose_video_encoder(VideoCodec codec, EncoderChoice choice, const std::vector<std::string>& working) {
    const std::string c(codec_name_part(codec));
    switch (choice) {
        case EncoderChoice::Automatic:
            // The order of this list is the order of preference, and the match is on the whole
            // name: for Hevc with "h264_amf" and "hevc_qsv" working, the answer is "hevc_qsv".
            for (std::string_view family : {"amf", "nvenc", "qsv", "mf"}) {
                const std::string name = c + "_" + std::string(family);
                if (std::find(working.begin(), working.end(), name) != working.end()) return name;
            }
            return std::string(software_encoder(codec));
        case EncoderChoice::Amf: return c + "_amf";
        case EncoderChoice::Nvenc: return c + "_nvenc";
        case EncoderChoice::Qsv: return c + "_qsv";
        case EncoderChoice::MediaFoundation: return c + "_mf";
        case EncoderChoice::Software: return std::string(software_encoder(codec));
    }
    return std::string(software_encoder(codec));
}

int quality_number(std::uint32_t quality) {
    // The default 60 gives 25.6, so 26; 0 gives 16 and 100 gives 32. Clamping comes before the
    // cast to int, so a quality far above 100 also ends at 32.
    const double q = std::round(static_cast<double>(quality) / 100.0 * 16.0 + 16.0);
    return static_cast<int>(std::clamp(q, 16.0, 32.0));
}

std::string_view encoder_preset(std::string_view encoder, std::uint8_t speed) {
    static constexpr std::array<std::string_view, 4> nvenc{"p3", "p5", "p6", "p7"};
    static constexpr std::array<std::string_view, 4> amf{"speed", "balanced", "quality", "quality"};
    static constexpr std::array<std::string_view, 4> qsv{"veryfast", "medium", "slow", "veryslow"};
    static constexpr std::array<std::string_view, 4> x26x{"fast", "medium", "slow", "veryslow"};
    // Speeds above 3 use the last entry, which keeps the index inside all four tables.
    const std::size_t i = std::min<std::size_t>(speed, 3);
    if (encoder.ends_with("_nvenc")) return nvenc[i];
    if (encoder.ends_with("_amf")) return amf[i];
    if (encoder.ends_with("_qsv")) return qsv[i];
    if (encoder.ends_with("_mf")) return {};
    return x26x[i];
}

//-----------------------------------------------------------------------------
// [SECTION] Output file
//-----------------------------------------------------------------------------

namespace {

// Whether anything has the name; only a definite "no such entry" (or a name too long to exist)
// makes it free.
bool taken(const LocalPath& path) {
    struct stat st {};
    // lstat looks at a link itself, so one whose target is gone still counts as taken; stat would
    // report it as missing.
    if (::lstat(path.c_str(), &st) == 0) return true;
    // A refusal such as EACCES counts as taken too, so in a folder that may not be searched
    // video_output_path runs out of numbers and returns its error.
    return errno != ENOENT && errno != ENAMETOOLONG;
}

bool is_folder(const LocalPath& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file name without its last extension; a name whose only dot leads keeps it whole.
std::string_view file_stem(std::string_view name) {
    // "trip.day1.mov" gives "trip.day1", while ".mov" and "trip" stay as they are. The result
    // points into name and lives no longer than its text.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

namespace {

// An output name in its parts: the input's stem, then what follows it before the extension.
struct OutputNameParts {
    std::string stem;
    std::string tail;  // "_{tag}_{height}p" or "_{tag}"
    std::string_view extension;
};

OutputNameParts output_name_parts(const VideoProbe& probe, const VideoSettings& settings) {
    const std::string_view name = path_text_plain_name(probe.path.str());
    OutputNameParts parts{name.empty() ? std::string("video") : std::string(file_stem(name)), {}, container_extension(settings.container)};
    std::uint32_t height = probe.height;
    // The scaled height wins over the input's, so the name tells what the file will hold:
    // 1920x1080 sent to Res720p as H264 gives the tail "_h264_720p".
    if (const std::optional<PictureSize> target = target_picture_size(probe, settings)) height = target->height;
    const std::string_view tag = codec_file_tag(settings.codec);
    parts.tail = height == 0 ? fill("_{}", {tag}) : fill("_{}_{}p", {tag, std::to_string(height)});
    return parts;
}

// "{stem}{tail}{number}.{ext}" within a folder entry's limit: the stem is shortened at a character
// boundary when the whole would pass it.
std::string fitted_output_name(const OutputNameParts& parts, std::string_view number) {
    // The 1 is the dot. For "_h264_1080p", " (12)" and "mp4" this is 11 + 5 + 1 + 3 = 20 bytes,
    // leaving 235 of 255 for the stem. Only the stem gives way, so numbered names stay distinct
    // however long the input's name is.
    const std::size_t fixed = parts.tail.size() + number.size() + 1 + parts.extension.size();
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // length.
    std::string name(utf8_prefix(parts.stem, NAME_MAX > fixed ? NAME_MAX - fixed : 0));
    return name.append(parts.tail).append(number).append(".").append(parts.extension);
}

}  // namespace

std::string video_output_name(const VideoProbe& probe, const VideoSettings& settings) {
    return fitted_output_name(output_name_parts(probe, settings), {});
}

Result<LocalPath> video_output_path(const VideoProbe& probe, const VideoSettings& settings) {
    const OutputNameParts parts = output_name_parts(probe, settings);
    LocalPath folder = probe.path.parent().value_or(*LocalPath::from_text("/"));
    // A chosen folder that has vanished is passed over without an error, and the output goes
    // beside the input.
    if (settings.output_folder && is_folder(*settings.output_folder)) folder = *settings.output_folder;
    const LocalPath candidate = folder.join(fitted_output_name(parts, {}));
    if (!taken(candidate)) return candidate;
    for (int i = 1; i <= 9999; ++i) {
        // The name is fitted anew for each number, since " (9999)" takes three bytes more than "
        // (1)".
        const LocalPath numbered = folder.join(fitted_output_name(parts, fill(" ({})", {std::to_string(i)})));
        if (!taken(numbered)) return numbered;
    }
    return make_error(fill(tr(video_texts::no_free_output_name), {utf8_lossy(candidate.str())}));
}

//-----------------------------------------------------------------------------
// [SECTION] ffmpeg arguments
//-----------------------------------------------------------------------------

namespace {

// The audio stream that audio_track names, when it names one.
const AudioStreamInfo* chosen_audio_stream(const VideoSettings& settings, const VideoProbe& probe) {
    // A track number past the end gives null like no choice at all, and build_ffmpeg_args then
    // maps all audio streams. The pointer leads into probe and must not outlive it.
    if (!settings.audio_track || *settings.audio_track >= probe.audio_streams.size()) return nullptr;
    return &probe.audio_streams[static_cast<std::size_t>(*settings.audio_track)];
}

bool fits_mp4_unchanged(std::string_view codec) {
    for (std::string_view name : {"aac", "mp3", "ac3", "eac3", "opus", "flac", "alac"}) {
        if (codec == name) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> build_ffmpeg_args(const VideoSettings& settings, const VideoProbe& probe, const std::vector<std::string>& working,
                                           bool hwaccel_available, const LocalPath& output) {
    // ffmpeg reads options by position: those before "-i" belong to the input, those after it to
    // the output, which is why the order of the insertions below matters.
    std::vector<std::string> args{"-hide_banner", "-loglevel", "info", "-y", "-nostats", "-progress", "pipe:1"};
    if (hwaccel_available && settings.hardware_decode) args.insert(args.end(), {"-hwaccel", "auto"});
    // Once a "-map" is given ffmpeg stops choosing streams itself, so whatever is to be in the
    // output must be mapped explicitly; this takes the first video stream only.
    args.insert(args.end(), {"-i", ffmpeg_file_argument(probe.path), "-map", "0:v:0"});
    const AudioStreamInfo* track = chosen_audio_stream(settings, probe);
    if (settings.audio_mode != AudioMode::None) {
        args.push_back("-map");
        // The question mark lets a file without audio pass; a chosen track needs none because it
        // was found in the probe.
        args.push_back(track != nullptr ? "0:a:" + std::to_string(*settings.audio_track) : std::string("0:a?"));
    }
    if (settings.container == Container::Mkv) args.insert(args.end(), {"-map", "0:s?", "-c:s", "copy"});
    if (const std::optional<PictureSize> target = target_picture_size(probe, settings)) {
        args.insert(args.end(), {"-vf", fill("scale={}:{}:flags=lanczos", {std::to_string(target->width), std::to_string(target->height)})});
    }
    const std::string encoder = choose_video_encoder(settings.codec, settings.encoder, working);
    args.insert(args.end(), {"-c:v", encoder});
    const std::string q = std::to_string(quality_number(settings.quality));
    const std::string preset(encoder_preset(encoder, settings.speed));
    if (encoder.ends_with("_nvenc")) {
        // A video bit rate of 0 lifts the encoder's default target so that "-cq" governs the
        // quality.
        args.insert(args.end(), {"-preset", preset, "-rc", "vbr", "-cq", q, "-b:v", "0", "-pix_fmt", "yuv420p"});
    } else if (encoder.ends_with("_amf")) {
        args.insert(args.end(), {"-quality", preset, "-rc", "cqp", "-qp_i", q, "-qp_p", q, "-pix_fmt", "yuv420p"});
    } else if (encoder.ends_with("_qsv")) {
        args.insert(args.end(), {"-preset", preset, "-global_quality", q, "-pix_fmt", "yuv420p"});
    } else if (encoder.ends_with("_mf")) {
        const std::string m = std::to_string(std::min<std::uint32_t>(settings.quality, 100));
        args.insert(args.end(), {"-rate_control", "quality", "-quality", m, "-pix_fmt", "yuv420p"});
    } else if (encoder == "libx265") {
        args.insert(args.end(), {"-crf", q, "-preset", preset, "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"});
    } else {
        args.insert(args.end(), {"-preset", preset, "-crf", q, "-pix_fmt", "yuv420p"});
    }
    switch (settings.audio_mode) {
        case AudioMode::None: args.push_back("-an"); break;
        case AudioMode::Aac:
            args.insert(args.end(),
                        {"-c:a", "aac", "-b:a", std::to_string(std::clamp<std::uint32_t>(settings.audio_bitrate_kbps, 32, 512)) + "k"});
            break;
        case AudioMode::Copy: {
            const std::string& source = track != nullptr ? track->codec : probe.audio_codec;
            // An unknown (empty) codec is still copied. With "dts" as the source, Mp4 gets AAC at
            // 192k and Mkv gets the stream as it is.
            if (settings.container == Container::Mp4 && !source.empty() && !fits_mp4_unchanged(source)) {
                args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
            } else {
                args.insert(args.end(), {"-c:a", "copy"});
            }
            break;
        }
    }
    // Moves the index to the front of the file once encoding ends, so a player can start before it
    // has the whole file.
    if (settings.container == Container::Mp4) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(ffmpeg_file_argument(output));
    return args;
}

//-----------------------------------------------------------------------------
// [SECTION] Size estimate
//-----------------------------------------------------------------------------

std::optional<std::uint64_t> estimated_output_size(const VideoProbe& probe, const VideoSettings& settings) {
    // Written as a negated comparison so that a duration that is not a number is refused too.
    if (!(probe.duration > 0.0) || probe.bit_rate == 0 || probe.width == 0 || probe.height == 0) return std::nullopt;
    double pixel_ratio = 1.0;
    if (const std::optional<PictureSize> target = target_picture_size(probe, settings)) {
        pixel_ratio = (static_cast<double>(target->width) * static_cast<double>(target->height)) /
                      (static_cast<double>(probe.width) * static_cast<double>(probe.height));
    }
    const double q = quality_number(settings.quality);
    // Quality number 16 gives 1.0, 26 gives 0.65625 and 32 gives 0.45, so within quality_number's
    // range the lower bound of 0.3 is not reached.
    const double k = std::clamp(1.0 - 0.55 * (q - 16.0) / 16.0, 0.3, 1.0);
    const double audio = settings.audio_mode == AudioMode::Aac ? static_cast<double>(settings.audio_bitrate_kbps) * 1000.0 : 0.0;
    // 0.125 turns bits into bytes: 100 seconds at 8,000,000 bit/s, unscaled, with quality 60 and
    // audio copied, come to 800,000,000 x 0.65625 / 8 = 65,625,000 bytes.
    const double bytes = (probe.duration * ((pixel_ratio * static_cast<double>(probe.bit_rate)) * k + audio)) * 0.125;
    // The bound lies just under 2^64, about 1.845e19; converting a double that does not fit the
    // integer type is undefined.
    if (!std::isfinite(bytes) || bytes < 0.0 || bytes >= 1.8e19) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace quennel
