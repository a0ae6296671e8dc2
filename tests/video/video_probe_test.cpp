// ffprobe's description read into a VideoProbe: the JSON cases of the number and stream rules, fake
// ffprobe scripts for what a real one never prints, and real ffprobe on tiny lavfi clips.
#include <gtest/gtest.h>

#include "app/scoped_language.h"
#include "core/unicode_text.h"
#include "video/video_fixture.h"
#include "video/video_probe.h"
#include "video/video_tools.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

// The parse tests hand this path in beside ready JSON, and it shows up only in the error text.
const LocalPath clip_path = *LocalPath::from_text("/v/clip.mp4");

// The fixed 1234 is the file's size, which the JSON does not carry; it has to come back unchanged
// as file_size.
Result<VideoProbe> parse(const std::string& json, const std::string& err = "") { return parse_video_probe(clip_path, json, err, 1234); }

// The readers differ in strictness: the unsigned one takes digits with an optional plus and
// nothing else, while the decimal and rate readers also accept blanks around the number.
TEST(VideoProbeNumbers, DecimalFrameRateAndBitRateRules) {
    EXPECT_EQ(parse_unsigned_decimal("2500000"), 2500000u);
    EXPECT_EQ(parse_unsigned_decimal("+7"), 7u);
    // 18446744073709551616 is 2^64, one more than 64 bits hold, and must give no value rather than
    // wrap to 0; the largest value that fits is checked on its own below.
    for (const char* bad : {"", "+", "-1", "1.5", " 1", "18446744073709551616", "12a"}) EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
    EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), 18446744073709551615u);

    EXPECT_EQ(parse_decimal(" 12.500000 "), 12.5);
    EXPECT_EQ(parse_decimal("+3"), 3.0);
    EXPECT_EQ(parse_decimal("-2.5"), -2.5);
    // "inf" and "nan" are words the standard number parsers accept, so they need refusing here;
    // 1e999 is past the range of a double, and "+-1" shows that a leading plus may not be followed
    // by a second sign.
    for (const char* bad : {"", "abc", "1.2.3", "inf", "nan", "+-1", "1e999", "N/A"}) EXPECT_FALSE(parse_decimal(bad)) << bad;

    // 30000/1001 has no exact double, hence the tolerance; the other rates here are exact and
    // compared for equality.
    EXPECT_NEAR(*parse_frame_rate("30000/1001"), 29.97002997, 1e-8);
    EXPECT_EQ(parse_frame_rate("25"), 25.0);
    EXPECT_EQ(parse_frame_rate(" 50/2 "), 25.0);
    // A zero denominator leaves the numerator as the rate, so 0/0 gives 0.0 and 24/0 gives 24.0.
    // An unreadable numerator before a slash counts as 0.
    EXPECT_EQ(parse_frame_rate("0/0"), 0.0);
    EXPECT_EQ(parse_frame_rate("24/0"), 24.0);
    EXPECT_EQ(parse_frame_rate("x/5"), 0.0);
    // Without a slash the whole text must be a number; otherwise there is no value at all, which
    // differs from the 0.0 of "x/5".
    EXPECT_FALSE(parse_frame_rate("abc"));
    EXPECT_FALSE(parse_frame_rate(""));
}

TEST(VideoProbeJson, FieldsStreamsAndUnknownValues) {
    // Two audio streams, the rate as a fraction, the duration as a string.
    Result<VideoProbe> probe = parse(R"({"streams":[
        {"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"pix_fmt":"yuv420p","avg_frame_rate":"30000/1001","bit_rate":"4000000"},
        {"codec_type":"audio","codec_name":"aac","channels":2,"tags":{"language":"eng"}},
        {"codec_type":"audio","codec_name":"ac3","channels":6},
        {"codec_type":"subtitle","codec_name":"mov_text"}],
        "format":{"format_name":"mov,mp4,m4a","duration":"12.500000","bit_rate":"5000000"}})");
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe->format_name, "mov,mp4,m4a");
    EXPECT_EQ(probe->video_codec, "h264");
    EXPECT_EQ(probe->width, 1920u);
    EXPECT_EQ(probe->height, 1080u);
    EXPECT_EQ(probe->pix_fmt, "yuv420p");
    EXPECT_NEAR(probe->fps, 29.97002997, 1e-8);
    EXPECT_EQ(probe->bit_rate, 4000000u);  // the video stream's first
    EXPECT_EQ(probe->duration, 12.5);
    EXPECT_EQ(probe->file_size, 1234u);
    EXPECT_EQ(probe->audio_codec, "aac");
    // The list keeps ffprobe's order and audio_codec is the first entry's. A stream without tags
    // gets an empty language, and the subtitle stream adds nothing.
    EXPECT_EQ(probe->audio_streams, (std::vector<AudioStreamInfo>{{"aac", "eng", 2}, {"ac3", "", 6}}));

    // Missing and mistyped values give the unknown ones; the file's bit rate stands in.
    probe = parse(R"({"streams":[{"codec_type":"video","width":640,"height":-5,"bit_rate":4000000,"r_frame_rate":"25"},
        {"codec_type":"audio","codec_name":7,"channels":"2","tags":"x"},{"codec_type":"Video","width":9}],
        "format":{"duration":12,"bit_rate":"2500000"}})");
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_EQ(probe->format_name, "?");
    EXPECT_EQ(probe->video_codec, "?");
    EXPECT_EQ(probe->pix_fmt, "?");
    // The later stream typed "Video" is passed over because the type is compared with its case;
    // were it matched, its width of 9 would replace 640.
    EXPECT_EQ(probe->width, 640u);
    EXPECT_EQ(probe->height, 0u);
    // With no avg_frame_rate in the stream, r_frame_rate supplies the rate.
    EXPECT_EQ(probe->fps, 25.0);
    EXPECT_EQ(probe->bit_rate, 2500000u);  // a JSON number does not count
    // The duration is accepted as a JSON number as well as a string, unlike the bit rate.
    EXPECT_EQ(probe->duration, 12.0);
    // A stream whose codec, channels and tags all have the wrong type still counts as a stream,
    // with the unknown value in each field.
    EXPECT_EQ(probe->audio_streams, (std::vector<AudioStreamInfo>{{"?", "", 0}}));
    EXPECT_EQ(probe->audio_codec, "?");

    // 4294967297 is 2^32 + 1, so 1 is left of it. The description has no "format" object either,
    // which gives zeros rather than a failure.
    probe = parse(R"({"streams":[{"codec_type":"video","width":4294967297,"height":2}]})");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe->width, 1u);  // the low 32 bits
    EXPECT_EQ(probe->duration, 0.0);
    EXPECT_EQ(probe->bit_rate, 0u);
}

// Each video stream overwrites codec, size, pixel format and bit rate, so the last one wins even
// where it lacks a value: the missing bit rate turns 4000000 into 0. The frame rate is replaced
// only by one that is not zero, so 0/0 leaves 25.
TEST(VideoProbeJson, ACoverPictureAfterTheMainStreamDecidesThePictureFieldsButNotTheRate) {
    Result<VideoProbe> probe = parse(R"({"streams":[
        {"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"25/1","bit_rate":"4000000","pix_fmt":"yuv420p"},
        {"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,"avg_frame_rate":"0/0","pix_fmt":"yuvj420p"}]})");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe->video_codec, "mjpeg");
    EXPECT_EQ(probe->width, 600u);
    EXPECT_EQ(probe->pix_fmt, "yuvj420p");
    EXPECT_EQ(probe->bit_rate, 0u);
    EXPECT_EQ(probe->fps, 25.0);
}

TEST(VideoProbeJson, Failures) {
    // No picture: the path is the text.
    Result<VideoProbe> probe = parse(R"({"streams":[{"codec_type":"audio","codec_name":"aac"}],"format":{}})");
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error(), "/v/clip.mp4");
    // Valid JSON of the wrong shape, an object where the stream array belongs or an array at the
    // top, must come back as a failed result.
    EXPECT_FALSE(parse(R"({"streams":{}})").ok());
    EXPECT_FALSE(parse("[1,2]").ok());
    // Not JSON, or text after it: the reader's words and ffprobe's complaint.
    for (const char* text : {"", "{", "{\"streams\":[]} warning", "\x01"}) {
        probe = parse(text, "clip.mp4: Invalid data found when processing input");
        ASSERT_FALSE(probe.ok()) << text;
        // Only the tail is compared, because the JSON reader's own wording stands before the
        // parentheses.
        EXPECT_TRUE(probe.error().ends_with(" (clip.mp4: Invalid data found when processing input)")) << probe.error();
    }
    // White space after the value is fine.
    EXPECT_TRUE(parse("{\"streams\":[{\"codec_type\":\"video\",\"width\":2}]}\r\n\t \n").ok());
}

TEST(VideoProbeRun, FakeFfprobeOutputs) {
    // The error texts compared below are the English ones, so the language is fixed for the length
    // of the test.
    ScopedLanguage english(true);
    FakeTools tools;
    // Latin-1 bytes inside a string: read as U+FFFD, the analysis goes on.
    tools.write("latin1", "printf '{\"streams\":[{\"codec_type\":\"video\",\"width\":320,\"height\":240,\"codec_name\":\"h\\351\"}]}'\n");
    // A file ffprobe rejects: nothing on standard output, its message on standard error.
    tools.write("rejects", "echo \"$7: No such file or directory\" >&2; exit 1\n");
    // One that never ends.
    tools.write("hangs", "exec sleep 30\n");
    const LocalPath input = *LocalPath::from_text("/v/clip.mp4");
    const auto fake = [&](const char* name) { return *LocalPath::from_text(tools.path(name).string()); };

    Result<VideoProbe> probe = probe_video(fake("latin1"), input, 10s, no_cancel);
    ASSERT_TRUE(probe.ok()) << probe.error();
    // Octal 351 is the byte E9, which is not valid UTF-8 before a closing quote; the three bytes
    // EF BF BD are U+FFFD.
    EXPECT_EQ(probe->video_codec, "h\xEF\xBF\xBD");

    probe = probe_video(fake("rejects"), input, 10s, no_cancel);
    ASSERT_FALSE(probe.ok());
    // The script's $7 is the input, the last of the seven arguments video_probe_arguments builds,
    // so a change in their number breaks this script. The newline before the parenthesis is the
    // one echo wrote.
    EXPECT_TRUE(probe.error().ends_with(" (file:/v/clip.mp4: No such file or directory\n)")) << probe.error();

    // The script execs sleep, so the process to be stopped is the sleep itself and not a shell
    // waiting for it. Returning in under 10 s shows that its 30 s were not waited out.
    const auto start = std::chrono::steady_clock::now();
    probe = probe_video(fake("hangs"), input, 300ms, no_cancel);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(probe.ok());
    // The message names the program by its file name and gives the limit in whole seconds, so 300
    // ms reads as 1 s and not as 0 s.
    EXPECT_EQ(probe.error(), "hangs did not finish within 1 s and was stopped.");

    probe = probe_video(*LocalPath::from_text("/nonexistent/ffprobe"), input, 10s, no_cancel);
    ASSERT_FALSE(probe.ok());
    EXPECT_NE(probe.error().find("No such file"), std::string::npos) << probe.error();
}

// A description past the bound read of it, and a reader's message and an error text of megabytes:
// each a short text.
TEST(VideoProbeRun, AHugeAnswerOrErrorGivesAShortText) {
    ScopedLanguage english(true);
    FakeTools tools;
    // 75 MB of valid JSON (a tag of 75 MB), as a file's tags can make it.
    tools.write("huge",
                "printf '{\"streams\":[{\"codec_type\":\"video\",\"width\":2,\"tags\":{\"title\":\"'\n"
                "head -c 75000000 /dev/zero | tr '\\0' A\nprintf '\"}}]}'\n");
    // A JSON string cut short, and 7 MB on standard error.
    tools.write("noisy",
                "printf '{\"streams\":[{\"codec_type\":\"video\",\"width\":2,\"tags\":{\"title\":\"'\n"
                "head -c 3000000 /dev/zero | tr '\\0' A\nhead -c 7000000 /dev/zero | tr '\\0' B >&2\n");
    const LocalPath input = *LocalPath::from_text("/v/clip.mp4");
    const auto fake = [&](const char* name) { return *LocalPath::from_text(tools.path(name).string()); };

    // The output is well-formed and describes a picture, so only the size bound can refuse it.
    Result<VideoProbe> probe = probe_video(fake("huge"), input, 60s, no_cancel);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error(), "ffprobe's description passes 4 MiB and was not read");

    probe = probe_video(fake("noisy"), input, 60s, no_cancel);
    // 3,000,000 bytes stay under the 4 MiB (4,194,304) bound, so this answer does reach the JSON
    // reader, which fails at the unclosed string.
    ASSERT_FALSE(probe.ok());
    // The text is two excerpts, the reader's message and standard error, each held to
    // outside_text_bytes. The 20 covers the parentheses, the blank and the two "..." marks.
    EXPECT_LE(probe.error().size(), 2 * outside_text_bytes + 20) << probe.error().size();
    EXPECT_TRUE(probe.error().starts_with("[json.exception.parse_error")) << probe.error().substr(0, 200);
    // The dots directly after the B's show that standard error was cut and not dropped.
    EXPECT_NE(probe.error().find("BBB..."), std::string::npos) << probe.error();

    // Only the fields read are asked for, so that no tag but the language comes.
    const std::vector<std::string> args = video_probe_arguments(input);
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[4], "-show_entries");
    EXPECT_NE(args[5].find("stream_tags=language"), std::string::npos);
    // The "file:" prefix makes ffprobe take the rest as a file name, even when a colon in it would
    // look like a protocol.
    EXPECT_EQ(args[6], "file:/v/clip.mp4");
    // Either option would print whole sections, bringing back the tags that the entry list leaves
    // out.
    for (const std::string& arg : args) EXPECT_TRUE(arg != "-show_format" && arg != "-show_streams") << arg;
}

// A line break at the very end does not count as the start of another line, so "short\n" passes
// unchanged; a third line is replaced by the dots.
TEST(OutsideText, AnExcerptOfALineOrTwo) {
    EXPECT_EQ(outside_text_excerpt("short\n"), "short\n");
    EXPECT_EQ(outside_text_excerpt("one\ntwo"), "one\ntwo");
    EXPECT_EQ(outside_text_excerpt("one\ntwo\nthree"), "one\ntwo...");
    // The limit counts bytes of the text kept, and the dots come on top: a limit of 10 gives 13
    // bytes.
    EXPECT_EQ(outside_text_excerpt(std::string(1000, 'a'), 10), "aaaaaaaaaa...");
    // Cut at a character, invalid bytes shown as U+FFFD.
    EXPECT_EQ(outside_text_excerpt("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9...");
    EXPECT_EQ(outside_text_excerpt("caf\xE9"), "caf\xEF\xBF\xBD");
}

// A file ffprobe cannot read: its path and ffprobe's reason.
TEST(VideoProbeRun, ABrokenVideoSaysWhyInFfprobesWords) {
    const std::optional<LocalPath> ffprobe = find_tool_executable("ffprobe");
    // These tests need a real ffprobe; a machine without one fails them rather than skipping them.
    ASSERT_TRUE(ffprobe);
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // The length is given because the bytes contain NULs, where a plain C string would end. The
    // literal is split after \x18 since the "f" of "ftyp" is a hex digit and would join the
    // escape. The leading 0x18 is the box's own length, 24.
    const std::string file_type(
        "\0\0\0\x18"
        "ftypmp42\0\0\0\0mp42isom",
        24);
    // The first file opens with a proper MP4 type box and then holds no index; the second has
    // nothing of Matroska but its name.
    const Case cases[] = {
        {"no-index.mp4", file_type + std::string(3000, '\0'), "moov atom not found"},
        {"noise.mkv", std::string(4000, '\x5a'), "EBML header parsing failed"},
    };
    for (const Case& c : cases) {
        write_file(dir / c.name, c.content);
        const LocalPath path = *LocalPath::from_text((dir / c.name).string());
        Result<VideoProbe> probe = probe_video(*ffprobe, path, 20s, no_cancel);
        ASSERT_FALSE(probe.ok()) << c.name;
        // The whole text is compared, so nothing else ffprobe prints may come through beside the
        // reason.
        EXPECT_EQ(probe.error(), path.str() + " (" + c.reason + ")") << c.name;
    }
}

TEST(VideoProbeRun, RealFfprobeOnLavfiClips) {
    const std::optional<LocalPath> ffprobe = find_tool_executable("ffprobe");
    ASSERT_TRUE(ffprobe);
    const auto probe = [&](const std::filesystem::path& file) {
        return probe_video(*ffprobe, *LocalPath::from_text(file.string()), 20s, no_cancel);
    };

    Result<VideoProbe> silent = probe(video_clip(VideoClip::Silent));
    ASSERT_TRUE(silent.ok()) << silent.error();
    EXPECT_EQ(silent->width, 320u);
    EXPECT_EQ(silent->height, 240u);
    EXPECT_EQ(silent->video_codec, "mpeg4");
    EXPECT_EQ(silent->fps, 25.0);
    EXPECT_NEAR(silent->duration, 1.0, 0.1);
    EXPECT_GT(silent->bit_rate, 0u);
    // The expected size is taken from the disk, as the JSON is not where the probe's size comes
    // from.
    EXPECT_EQ(silent->file_size, std::filesystem::file_size(video_clip(VideoClip::Silent)));
    EXPECT_TRUE(silent->audio_streams.empty());
    // No audio stream gives an empty codec; "?" is kept for a stream whose codec is unknown.
    EXPECT_EQ(silent->audio_codec, "");

    Result<VideoProbe> audio = probe(video_clip(VideoClip::WithAudio));
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_EQ(audio->audio_codec, "aac");
    ASSERT_EQ(audio->audio_streams.size(), 1u);
    EXPECT_EQ(audio->audio_streams[0].channels, 1u);

    Result<VideoProbe> two = probe(video_clip(VideoClip::TwoTracks));
    ASSERT_TRUE(two.ok()) << two.error();
    // The size is asserted, not just expected, because the lines below index both entries.
    ASSERT_EQ(two->audio_streams.size(), 2u);
    EXPECT_EQ(two->audio_streams[0].codec, "aac");
    EXPECT_EQ(two->audio_streams[0].language, "eng");
    EXPECT_EQ(two->audio_streams[1].codec, "ac3");
    EXPECT_EQ(two->audio_streams[1].language, "");
    // ffprobe names a format by a comma-separated list, so the name is searched for rather than
    // compared.
    EXPECT_NE(two->format_name.find("matroska"), std::string::npos);

    Result<VideoProbe> cover = probe(video_clip(VideoClip::CoverArt));
    ASSERT_TRUE(cover.ok()) << cover.error();
    EXPECT_EQ(cover->width, 64u);  // the picture stream comes last
    EXPECT_EQ(cover->video_codec, "png");
    EXPECT_EQ(cover->fps, 25.0);  // its rate is 0/0: the main stream's stays

    Result<VideoProbe> latin1 = probe(video_clip(VideoClip::Latin1Title));
    ASSERT_TRUE(latin1.ok()) << latin1.error();
    EXPECT_EQ(latin1->width, 320u);

    Result<VideoProbe> sound = probe(video_clip(VideoClip::AudioOnly));
    ASSERT_FALSE(sound.ok());
    // ffprobe reads this file without complaint, so the error is the bare path with no parentheses
    // after it.
    EXPECT_EQ(sound.error(), video_clip(VideoClip::AudioOnly).string());
}

}  // namespace
}  // namespace quennel::test
