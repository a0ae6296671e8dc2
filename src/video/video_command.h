// From the user's choices for one video (VideoSettings) and what the analysis found (VideoProbe) to
// what an encode needs: the ffmpeg video encoder, a free output file name, and the complete ffmpeg
// argument list; and the estimate of the output's size that the window shows.
//
// Index of this file:
// [SECTION] Settings
// [SECTION] Picture size, encoder and quality
// [SECTION] Output file
// [SECTION] ffmpeg arguments
// [SECTION] Size estimate
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/local_files.h"
#include "video/video_probe.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

enum class EncoderChoice : std::uint8_t { Automatic = 0, Amf = 1, Nvenc = 2, Qsv = 3, MediaFoundation = 4, Software = 5 };
enum class ResolutionPreset : std::uint8_t {
    Original = 0,
    Res4K = 1,
    Res1440p = 2,
    Res1080p = 3,
    Res720p = 4,
    Res480p = 5,
    Res360p = 6,
    Custom = 7
};
enum class AudioMode : std::uint8_t { Copy = 0, Aac = 1, None = 2 };
enum class VideoCodec : std::uint8_t { H264 = 0, Hevc = 1 };
enum class Container : std::uint8_t { Mp4 = 0, Mkv = 1 };

inline constexpr std::uint32_t min_custom_width = 160;
inline constexpr std::uint32_t max_custom_width = 7680;
// Every switch of the audio mode sets the AAC bit rate to this.
inline constexpr std::uint32_t default_aac_kbps = 192;

struct VideoSettings {
    std::optional<std::uint64_t> audio_track;  // none: every audio stream; n: the n-th (0-based) only
    std::optional<LocalPath> output_folder;    // none: beside the input
    AudioMode audio_mode = AudioMode::Copy;
    std::uint32_t audio_bitrate_kbps = default_aac_kbps;  // used with Aac only
    std::uint32_t custom_width = 1920;
    std::uint32_t quality = 60;  // 0 the best picture .. 100 the smallest file
    VideoCodec codec = VideoCodec::H264;
    bool allow_upscaling = false;
    Container container = Container::Mp4;
    bool hardware_decode = true;
    std::uint8_t speed = 1;  // preset index, 0 fastest .. 3 slowest
    EncoderChoice encoder = EncoderChoice::Automatic;
    ResolutionPreset resolution = ResolutionPreset::Original;

    bool operator==(const VideoSettings&) const = default;
};

// Whether two settings give the same output name (folder, codec, container and picture size).
bool same_output_name_inputs(const VideoSettings& a, const VideoSettings& b);

// "h264" / "hevc", "libx264" / "libx265", the file tag "h264" / "h265", the extension "mp4" / "mkv".
std::string_view codec_name_part(VideoCodec codec);
std::string_view software_encoder(VideoCodec codec);
std::string_view codec_file_tag(VideoCodec codec);
std::string_view container_extension(Container container);

//-----------------------------------------------------------------------------
// [SECTION] Picture size, encoder and quality
//-----------------------------------------------------------------------------

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The preset's width (Custom: custom_width held within 160..7680); 0 for Original.
std::uint32_t preset_width(ResolutionPreset preset, std::uint32_t custom_width);

// The output picture size when the picture is scaled: none for Original, for an unknown input size
// and for an enlargement that is not allowed. The height keeps the aspect, rounded to the nearest
// even number, at least 2.
std::optional<PictureSize> target_picture_size(const VideoProbe& probe, const VideoSettings& settings);

// The ffmpeg encoder: Automatic takes the first of c_amf, c_nvenc, c_qsv, c_mf that passed its
// test (working), else the software encoder; a named family is used whether or not it passed.
std::string choose_video_encoder(VideoCodec codec, EncoderChoice choice, const std::vector<std::string>& working);

// (quality ÷ 100) × 16 + 16, rounded half away from zero, within 16..32.
int quality_number(std::uint32_t quality);

// The speed preset text of the encoder's family for the speed index (empty for Media Foundation).
std::string_view encoder_preset(std::string_view encoder, std::uint8_t speed);

//-----------------------------------------------------------------------------
// [SECTION] Output file
//-----------------------------------------------------------------------------

// "{stem}_{tag}_{height}p.{ext}", or "{stem}_{tag}.{ext}" when the height is unknown; the stem keeps
// the input name's bytes ("video" when the input has no name), shortened at a character boundary
// when the name would pass 255 bytes.
std::string video_output_name(const VideoProbe& probe, const VideoSettings& settings);

// The first free path for the output: the name above in the output folder (when it names an
// existing folder; else the input's folder), else "{stem} ({i}).{ext}" for i = 1 to 9999 (the stem
// shortened as above so that each fits 255 bytes). Anything
// at a path (file, folder, broken link) makes it taken. An error when all of them are taken: the
// output never replaces an existing file.
Result<LocalPath> video_output_path(const VideoProbe& probe, const VideoSettings& settings);

//-----------------------------------------------------------------------------
// [SECTION] ffmpeg arguments
//-----------------------------------------------------------------------------

// The ffmpeg arguments, program excluded: progress as key=value lines on standard output, the log
// on standard error, input and output as "file:" arguments. The "-y" lets ffmpeg write over the
// output file that the run has just created for itself (the runner reserves the free name first).
std::vector<std::string> build_ffmpeg_args(const VideoSettings& settings, const VideoProbe& probe, const std::vector<std::string>& working,
                                           bool hwaccel_available, const LocalPath& output);

//-----------------------------------------------------------------------------
// [SECTION] Size estimate
//-----------------------------------------------------------------------------

// Bytes: duration × (pixel ratio × bit rate × quality factor + AAC bit rate) ÷ 8; none unless the
// duration is above 0 and the bit rate, width and height are known.
std::optional<std::uint64_t> estimated_output_size(const VideoProbe& probe, const VideoSettings& settings);

}  // namespace quennel
