// The pure tables of the ffmpeg command line: the picture size, the encoder, the quality, the
// output names and the argument list, and the window's size estimate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/scoped_language.h"
#include "support/temp_dir.h"
#include "video/video_command.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// The path is dereferenced unchecked, so it must be one that LocalPath::from_text accepts.
// Duration, bit rate and audio keep their defaults; a test that depends on them sets them
// afterwards.
VideoProbe probe_of(const std::string& path, std::uint32_t width, std::uint32_t height) {
    VideoProbe probe(*LocalPath::from_text(path));
    probe.width = width;
    probe.height = height;
    return probe;
}

VideoSettings at(ResolutionPreset resolution, bool upscaling = false) {
    VideoSettings settings;
    settings.resolution = resolution;
    settings.allow_upscaling = upscaling;
    return settings;
}

// A preset fixes the width, and the height follows from the input's proportions: 1440x1080 at
// Res480p becomes 854 wide, 854 * 1080 / 1440 = 640.5 rounds to 641, and the even step gives 640,
// not 480. The sides have to be even because yuv420p stores colour at half size in both
// directions.
TEST(VideoCommandSize, TargetPictureSizes) {
    using R = ResolutionPreset;
    struct Case {
        std::uint32_t w, h;
        VideoSettings settings;
        std::optional<PictureSize> target;
    };
    VideoSettings custom_small = at(R::Custom, true);
    custom_small.custom_width = 100;
    // Width 10000 is held to 7680, and 1080 * 7680 / 1920 = 4320. Upscaling must be allowed here,
    // since 7680 is wider than the input and the answer would otherwise be empty.
    VideoSettings custom_large = at(R::Custom, true);
    custom_large.custom_width = 10000;
    // The thin pictures try the rounding at its edge: 100x1 widened to 640 has a height of 6.4,
    // which becomes 6, while 4000x1 narrowed to 640 has 0.16, which rounds to 0 and is raised to
    // 2. An empty target means that the picture keeps its size.
    const Case cases[] = {
        {1920, 1080, at(R::Res720p), PictureSize{1280, 720}},
        {1920, 1080, at(R::Res4K), std::nullopt},  // never enlarged unless allowed
        {1920, 1080, at(R::Res4K, true), PictureSize{3840, 2160}},
        {1920, 1080, at(R::Res1080p), std::nullopt},          // the same width changes nothing
        {1440, 1080, at(R::Res480p), PictureSize{854, 640}},  // 641 made even
        {100, 1, at(R::Res360p, true), PictureSize{640, 6}},
        {4000, 1, at(R::Res360p), PictureSize{640, 2}},  // 0 raised to 2
        {1920, 1080, custom_small, PictureSize{160, 90}},
        {1920, 1080, custom_large, PictureSize{7680, 4320}},
        {1920, 0, at(R::Res720p), std::nullopt},  // unknown height
        {1920, 1080, at(R::Original, true), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(target_picture_size(probe_of("/v/a.mp4", c.w, c.h), c.settings), c.target)
            << c.w << "x" << c.h << " preset " << static_cast<int>(c.settings.resolution);
    }
}

TEST(VideoCommandEncoder, ChoiceQualityAndPresets) {
    // One working encoder per codec, the HEVC one first: for H.264, Automatic has to pass over
    // hevc_nvenc to reach h264_qsv, so simply taking the first entry would fail.
    const std::vector<std::string> working{"hevc_nvenc", "h264_qsv"};
    EXPECT_EQ(choose_video_encoder(VideoCodec::H264, EncoderChoice::Automatic, working), "h264_qsv");
    EXPECT_EQ(choose_video_encoder(VideoCodec::Hevc, EncoderChoice::Automatic, working), "hevc_nvenc");
    EXPECT_EQ(choose_video_encoder(VideoCodec::H264, EncoderChoice::Automatic, {}), "libx264");
    EXPECT_EQ(choose_video_encoder(VideoCodec::Hevc, EncoderChoice::Automatic, {}), "libx265");
    EXPECT_EQ(choose_video_encoder(VideoCodec::H264, EncoderChoice::Nvenc, {}), "h264_nvenc");  // even when it failed its test
    EXPECT_EQ(choose_video_encoder(VideoCodec::Hevc, EncoderChoice::MediaFoundation, {}), "hevc_mf");
    // An explicit choice wins over the list both ways: Software ignores the working hevc_nvenc,
    // and Amf is returned although h264_qsv is the one that works.
    EXPECT_EQ(choose_video_encoder(VideoCodec::Hevc, EncoderChoice::Software, working), "libx265");
    EXPECT_EQ(choose_video_encoder(VideoCodec::H264, EncoderChoice::Amf, working), "h264_amf");

    // The pairs fit 16 + quality * 16 / 100, rounded to the nearest whole number: 60 gives 25.6
    // and so 26, 3 gives 16.48 and so 16, 97 gives 31.52 and so 32. A larger setting therefore
    // means stronger compression.
    for (const auto& [quality, q] : std::vector<std::pair<std::uint32_t, int>>{{0, 16}, {50, 24}, {60, 26}, {100, 32}, {3, 16}, {97, 32}}) {
        EXPECT_EQ(quality_number(quality), q) << quality;
    }
    // Speed 0 is the fastest step and 3 the slowest. AMF has fewer names for them than the others,
    // so 2 and 3 both map to "quality".
    EXPECT_EQ(encoder_preset("h264_nvenc", 0), "p3");
    EXPECT_EQ(encoder_preset("hevc_nvenc", 3), "p7");
    EXPECT_EQ(encoder_preset("h264_amf", 2), "quality");
    EXPECT_EQ(encoder_preset("h264_amf", 3), "quality");
    EXPECT_EQ(encoder_preset("h264_qsv", 1), "medium");
    EXPECT_EQ(encoder_preset("libx265", 0), "fast");
    EXPECT_EQ(encoder_preset("libx264", 3), "veryslow");
    // The empty string means that this encoder takes no preset; its argument list below has no
    // "-preset" either.
    EXPECT_EQ(encoder_preset("h264_mf", 1), "");
}

// The arguments between "-c:v" and the audio options.
std::vector<std::string> encoder_options(const std::vector<std::string>& args) {
    auto begin = std::find(args.begin(), args.end(), "-c:v");
    // This relies on the builder writing "-an" or "-c:a" after the video options; without one the
    // range would run on to the output name.
    auto end = std::find_if(begin, args.end(), [](const std::string& a) { return a == "-an" || a == "-c:a"; });
    return std::vector<std::string>(begin, end);
}

// The list must hold "-an" or "-c:a" and end with the output name, since the cuts are placed by
// them.
std::vector<std::string> audio_options(const std::vector<std::string>& args) {
    auto begin = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "-an" || a == "-c:a"; });
    auto end = std::find(begin, args.end(), "-movflags");
    // An MKV list has no "-movflags", so the output name is all that follows the audio options,
    // and leaving off the last element drops it.
    if (end == args.end()) end = args.end() - 1;
    return std::vector<std::string>(begin, end);
}

// The list is compared whole because ffmpeg reads it by position: options before "-i" belong to
// the input, those after it to the output. Each element is one argument, so the space in the path
// needs no quoting.
TEST(VideoCommandArgs, TheWholeListForTheDefaults) {
    VideoProbe probe = probe_of("/v/clip one.mov", 1920, 1080);
    probe.audio_codec = "aac";
    probe.audio_streams = {{"aac", "eng", 2}};
    const LocalPath output = *LocalPath::from_text("/v/clip one_h264_1080p.mp4");
    // "-progress pipe:1" puts machine-readable progress on standard output, apart from the log on
    // standard error. The question mark in "0:a?" lets an input without sound pass.
    EXPECT_EQ(build_ffmpeg_args(VideoSettings{}, probe, {}, false, output), (std::vector<std::string>{"-hide_banner",
                                                                                                      "-loglevel",
                                                                                                      "info",
                                                                                                      "-y",
                                                                                                      "-nostats",
                                                                                                      "-progress",
                                                                                                      "pipe:1",
                                                                                                      "-i",
                                                                                                      "file:/v/clip one.mov",
                                                                                                      "-map",
                                                                                                      "0:v:0",
                                                                                                      "-map",
                                                                                                      "0:a?",
                                                                                                      "-c:v",
                                                                                                      "libx264",
                                                                                                      "-preset",
                                                                                                      "medium",
                                                                                                      "-crf",
                                                                                                      "26",
                                                                                                      "-pix_fmt",
                                                                                                      "yuv420p",
                                                                                                      "-c:a",
                                                                                                      "copy",
                                                                                                      "-movflags",
                                                                                                      "+faststart",
                                                                                                      "file:/v/clip one_h264_1080p.mp4"}));
    // Hardware decoding only when ffmpeg offers "auto" and the setting asks for it.
    VideoSettings settings;
    // Seven global arguments, "-hide_banner" to "pipe:1", come first, so elements 7 and 8 are the
    // pair directly before "-i", where an input option has to stand. A new global argument would
    // shift these offsets.
    std::vector<std::string> args = build_ffmpeg_args(settings, probe, {}, true, output);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 7, args.begin() + 9), (std::vector<std::string>{"-hwaccel", "auto"}));
    // The fourth argument is still true, so the setting alone must be enough to leave the option
    // out.
    settings.hardware_decode = false;
    args = build_ffmpeg_args(settings, probe, {}, true, output);
    EXPECT_EQ(std::find(args.begin(), args.end(), "-hwaccel"), args.end());
}

// Each family spells constant quality its own way. The number is the one from quality_number, 60
// giving 26 for NVENC and libx264, while the Media Foundation row carries the setting itself, 60.
TEST(VideoCommandArgs, EncoderOptionsByFamily) {
    const VideoProbe probe = probe_of("/v/a.mp4", 1920, 1080);
    const LocalPath output = *LocalPath::from_text("/v/out.mkv");
    struct Case {
        EncoderChoice encoder;
        VideoCodec codec;
        std::uint8_t speed;
        std::uint32_t quality;
        std::vector<std::string> options;
    };
    // The comparison is exact, so order counts: libx265 has "-crf" before "-preset", libx264 the
    // reverse. For NVENC, "-b:v 0" lifts the bit-rate target so that "-cq" decides. libx265 writes
    // a log of its own, which "log-level=error" quiets.
    const Case cases[] = {
        {EncoderChoice::Nvenc,
         VideoCodec::H264,
         1,
         60,
         {"-c:v", "h264_nvenc", "-preset", "p5", "-rc", "vbr", "-cq", "26", "-b:v", "0", "-pix_fmt", "yuv420p"}},
        {EncoderChoice::Amf,
         VideoCodec::Hevc,
         0,
         0,
         {"-c:v", "hevc_amf", "-quality", "speed", "-rc", "cqp", "-qp_i", "16", "-qp_p", "16", "-pix_fmt", "yuv420p"}},
        {EncoderChoice::Qsv,
         VideoCodec::H264,
         3,
         100,
         {"-c:v", "h264_qsv", "-preset", "veryslow", "-global_quality", "32", "-pix_fmt", "yuv420p"}},
        {EncoderChoice::MediaFoundation,
         VideoCodec::H264,
         2,
         60,
         {"-c:v", "h264_mf", "-rate_control", "quality", "-quality", "60", "-pix_fmt", "yuv420p"}},
        {EncoderChoice::Software,
         VideoCodec::Hevc,
         2,
         50,
         {"-c:v", "libx265", "-crf", "24", "-preset", "slow", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"}},
        {EncoderChoice::Software, VideoCodec::H264, 0, 60, {"-c:v", "libx264", "-preset", "fast", "-crf", "26", "-pix_fmt", "yuv420p"}},
    };
    for (const Case& c : cases) {
        VideoSettings settings;
        settings.encoder = c.encoder;
        settings.codec = c.codec;
        settings.speed = c.speed;
        settings.quality = c.quality;
        EXPECT_EQ(encoder_options(build_ffmpeg_args(settings, probe, {}, false, output)), c.options) << c.options[1];
    }
}

TEST(VideoCommandArgs, StreamsScaleAndAudio) {
    VideoProbe probe = probe_of("/v/a.mp4", 1920, 1080);
    // audio_codec has to agree with the first stream. The two streams give opposite answers for
    // MP4, so the result shows which one the builder looked at.
    probe.audio_codec = "pcm_s16le";
    probe.audio_streams = {{"pcm_s16le", "", 2}, {"ac3", "fra", 6}};
    const LocalPath output = *LocalPath::from_text("/v/out");
    // Settings start afresh in each call, so a change made for one check cannot leak into the
    // next.
    const auto args_with = [&](const std::function<void(VideoSettings&)>& change) {
        VideoSettings settings;
        change(settings);
        return build_ffmpeg_args(settings, probe, {}, false, output);
    };
    // The run must be contiguous, so that an option is matched together with its own value and not
    // with another option's.
    const auto has_run = [](const std::vector<std::string>& args, const std::vector<std::string>& run) {
        return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
    };
    // PCM cannot go into MP4 unchanged; into MKV it is copied.
    EXPECT_EQ(audio_options(args_with([](VideoSettings&) {})), (std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}));
    EXPECT_EQ(audio_options(args_with([](VideoSettings& s) { s.container = Container::Mkv; })), (std::vector<std::string>{"-c:a", "copy"}));
    // The chosen track decides the copy (AC-3 fits MP4) and is the one mapped.
    std::vector<std::string> args = args_with([](VideoSettings& s) { s.audio_track = 1; });
    EXPECT_TRUE(has_run(args, {"-map", "0:a:1"}));
    EXPECT_EQ(audio_options(args), (std::vector<std::string>{"-c:a", "copy"}));
    // A track beyond the streams keeps every stream, and the first codec decides.
    args = args_with([](VideoSettings& s) { s.audio_track = 3; });
    // The valid track numbers here are 0 and 1. Falling back avoids "0:a:3", which ffmpeg rejects
    // because it matches no stream.
    EXPECT_TRUE(has_run(args, {"-map", "0:a?"}));
    EXPECT_EQ(audio_options(args), (std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}));
    // AAC with its bit rate held within 32..512; no audio at all.
    EXPECT_EQ(audio_options(args_with([](VideoSettings& s) {
                  s.audio_mode = AudioMode::Aac;
                  s.audio_bitrate_kbps = 1000;
              })),
              (std::vector<std::string>{"-c:a", "aac", "-b:a", "512k"}));
    args = args_with([](VideoSettings& s) { s.audio_mode = AudioMode::None; });
    EXPECT_EQ(audio_options(args), (std::vector<std::string>{"-an"}));
    EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 1);
    // MKV keeps the subtitles; MP4 moves its index to the front.
    args = args_with([](VideoSettings& s) { s.container = Container::Mkv; });
    EXPECT_TRUE(has_run(args, {"-map", "0:s?", "-c:s", "copy"}));
    EXPECT_EQ(std::find(args.begin(), args.end(), "-movflags"), args.end());
    // The scale filter of the target.
    EXPECT_TRUE(has_run(args_with([](VideoSettings& s) { s.resolution = ResolutionPreset::Res720p; }), {"-vf", "scale=1280:720:flags=lanczos"}));
    // A name that looks like an option or a protocol stays a file.
    const VideoProbe odd = probe_of("/v/-i http:x.mp4", 320, 240);
    args = build_ffmpeg_args(VideoSettings{}, odd, {}, false, *LocalPath::from_text("/v/-y.mp4"));
    EXPECT_TRUE(has_run(args, {"-i", "file:/v/-i http:x.mp4"}));
    EXPECT_EQ(args.back(), "file:/v/-y.mp4");
}

// The files made along the way add up, and each expected number follows from the names taken
// before it, so the order of the steps matters.
TEST(VideoCommandOutput, NamesAndFreeNumberedVariants) {
    TempDir dir;
    const std::string input = (dir / "clip.mov").string();
    write_file(input, "v");
    VideoProbe probe = probe_of(input, 1920, 1080);
    VideoSettings settings;
    settings.codec = VideoCodec::Hevc;
    settings.container = Container::Mkv;
    EXPECT_EQ(video_output_path(probe, settings)->str(), (dir / "clip_h265_1080p.mkv").string());
    write_file(dir / "clip_h265_1080p.mkv", "x");
    EXPECT_EQ(video_output_path(probe, settings)->str(), (dir / "clip_h265_1080p (1).mkv").string());
    fs::create_directory(dir / "clip_h265_1080p (1).mkv");                 // a folder counts
    // A check that follows links would call this name free, and an encoder would then write
    // through the link. With the plain name, (1) and (2) taken, (3) is next.
    fs::create_symlink(dir / "nowhere", dir / "clip_h265_1080p (2).mkv");  // and a broken link
    EXPECT_EQ(video_output_path(probe, settings)->str(), (dir / "clip_h265_1080p (3).mkv").string());
    // The target's height; no height part when it is unknown; the name's bytes are kept.
    settings = at(ResolutionPreset::Res720p);
    EXPECT_EQ(video_output_name(probe, settings), "clip_h264_720p.mp4");
    // A leading dot does not start an extension, so ".hidden" is the whole stem, and the height 0
    // drops the height part with its underscore.
    EXPECT_EQ(video_output_name(probe_of("/v/.hidden", 640, 0), VideoSettings{}), ".hidden_h264.mp4");
    EXPECT_EQ(video_output_name(probe_of("/v/a.b.c", 640, 480), VideoSettings{}), "a.b_h264_480p.mp4");
    // The E9 bytes are Latin-1 and not valid UTF-8, which a Linux file name may hold. A hex escape
    // runs on while hex digits follow; here t, the dot and the underscore end it.
    EXPECT_EQ(video_output_name(probe_of("/v/\xE9t\xE9.avi", 640, 480), VideoSettings{}), "\xE9t\xE9_h264_480p.mp4");
    // An output folder that exists takes the file; one that does not leaves it beside the input.
    fs::create_directory(dir / "out");
    settings = VideoSettings{};
    settings.output_folder = LocalPath::from_text((dir / "out").string());
    EXPECT_EQ(video_output_path(probe, settings)->str(), (dir / "out/clip_h264_1080p.mp4").string());
    settings.output_folder = LocalPath::from_text((dir / "gone").string());
    EXPECT_EQ(video_output_path(probe, settings)->str(), (dir / "clip_h264_1080p.mp4").string());
}

TEST(VideoCommandOutput, NoFreeNameIsAnErrorNotAnOverwrite) {
    // The error text is compared word for word and depends on the language, so English is set for
    // this scope.
    ScopedLanguage english(true);
    TempDir dir;
    const VideoProbe probe = probe_of((dir / "c.mp4").string(), 320, 240);
    write_file(dir / "c_h264_240p.mp4", "keep");
    for (int i = 1; i <= 9999; ++i) {
        const fs::path taken = dir / ("c_h264_240p (" + std::to_string(i) + ").mp4");
        // Empty files suffice, since existence is what counts. Each descriptor is closed within
        // its round, or the loop could reach the limit on open files.
        const int fd = ::creat(taken.c_str(), 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const Result<LocalPath> path = video_output_path(probe, VideoSettings{});
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "no free output name: " + (dir / "c_h264_240p.mp4").string() + " and its variants (1) to (9999) all exist");
    EXPECT_EQ(read_file(dir / "c_h264_240p.mp4"), "keep");
}

// The base is the input's own size, bit rate times duration: 8,000,000 * 60 / 8 = 60,000,000
// bytes. The default quality keeps 65.625 percent of it.
TEST(VideoCommandEstimate, SizesOfTheWindowsExamples) {
    VideoProbe probe = probe_of("/v/a.mp4", 1920, 1080);
    probe.duration = 60.0;
    probe.bit_rate = 8'000'000;
    VideoSettings settings;
    EXPECT_EQ(estimated_output_size(probe, settings), 39'375'000u);
    settings.resolution = ResolutionPreset::Res720p;
    settings.audio_mode = AudioMode::Aac;
    settings.audio_bitrate_kbps = 128;
    // The picture area falls to (1280 * 720) / (1920 * 1080) = 4/9, so 39,375,000 becomes
    // 17,500,000; the AAC track adds 128,000 * 60 / 8 = 960,000.
    EXPECT_EQ(estimated_output_size(probe, settings), 18'460'000u);
    settings = VideoSettings{};
    settings.quality = 100;
    // 45 percent would be 27,000,000. The floating-point product ends just below that and the
    // conversion cuts the fraction, so reordering the multiplications can move this value by one.
    EXPECT_EQ(estimated_output_size(probe, settings), 26'999'999u);
    settings.quality = 0;
    EXPECT_EQ(estimated_output_size(probe, settings), 60'000'000u);
    // No estimate without a duration, a bit rate or a picture size.
    for (const auto& change :
         std::vector<std::function<void(VideoProbe&)>>{[](VideoProbe& p) { p.duration = 0; }, [](VideoProbe& p) { p.bit_rate = 0; },
                                                       [](VideoProbe& p) { p.height = 0; }, [](VideoProbe& p) { p.duration = 1e300; }}) {
        // Each change gets a fresh copy, so one bad value is tried at a time. At 1e300 seconds the
        // size would not fit in a 64-bit integer, and no estimate must come back.
        VideoProbe changed = probe;
        change(changed);
        EXPECT_FALSE(estimated_output_size(changed, VideoSettings{}));
    }
}

// The comparison covers the settings that can change the output path. Leaving one out would keep
// an outdated name; adding others would ask for the name again without need.
TEST(VideoCommandSettings, WhatMakesTheOutputName) {
    VideoSettings a;
    VideoSettings b = a;
    b.quality = 10;
    b.speed = 3;
    b.encoder = EncoderChoice::Nvenc;
    b.audio_mode = AudioMode::None;
    EXPECT_TRUE(same_output_name_inputs(a, b));
    for (const auto& change : std::vector<std::function<void(VideoSettings&)>>{
             [](VideoSettings& s) { s.codec = VideoCodec::Hevc; }, [](VideoSettings& s) { s.container = Container::Mkv; },
             [](VideoSettings& s) { s.resolution = ResolutionPreset::Custom; }, [](VideoSettings& s) { s.custom_width = 100; },
             [](VideoSettings& s) { s.allow_upscaling = true; }, [](VideoSettings& s) { s.output_folder = LocalPath::from_text("/x"); }}) {
        VideoSettings c = a;
        // One field differs per round. custom_width counts even while the resolution is not
        // Custom: the fields are compared, not whether they have an effect.
        change(c);
        EXPECT_FALSE(same_output_name_inputs(a, c));
    }
}

}  // namespace
}  // namespace quennel::test
