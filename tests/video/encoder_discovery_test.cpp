// Hardware encoder discovery: the listing rules, the test arguments, fake ffmpeg scripts with and
// without working NVENC and QSV, a test that never ends, and the real ffmpeg of this machine.
#include <gtest/gtest.h>

#include "video/encoder_discovery.h"
#include "video/video_fixture.h"
#include "video/video_tools.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

TEST(VideoEncoderListing, WholeWordsInLineOrder) {
    const std::string listing =
        "Encoders:\n"
        " V....D libx264              libx264 H.264 / AVC\r\n"
        " V....D hevc_nvenc           NVIDIA NVENC hevc encoder (codec hevc)\n"
        " V....D h264_amfx            not this one\n"
        " V..... h264_qsv             H.264 (Intel Quick Sync Video acceleration) (codec h264)\n"
        " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264) alias hevc_nvenc\n";
    EXPECT_EQ(encoder_candidates_in(listing), (std::vector<std::string>{"hevc_nvenc", "h264_qsv", "h264_nvenc", "hevc_nvenc"}));
    EXPECT_TRUE(encoder_candidates_in("libx264\n").empty());
    EXPECT_TRUE(encoder_candidates_in("").empty());

    EXPECT_FALSE(hwaccels_list_auto("Hardware acceleration methods:\nvdpau\ncuda\nvaapi\n"));
    EXPECT_TRUE(hwaccels_list_auto("Hardware acceleration methods:\n  auto  \r\ncuda\n"));
    EXPECT_FALSE(hwaccels_list_auto("autodetect\n"));
}

TEST(VideoEncoderListing, TestArguments) {
    EXPECT_EQ(hardware_encoder_test_arguments("h264_amf"),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=320x240:r=30",
                                        "-frames:v", "2", "-c:v", "h264_amf", "-f", "null", "-"}));
    EXPECT_EQ(
        hardware_encoder_test_arguments("h264_qsv"),
        (std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y", "-init_hw_device", "qsv=hw", "-filter_hw_device", "hw", "-f",
                                  "lavfi", "-i", "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v", "h264_qsv", "-f", "null", "-"}));
}

// A fake ffmpeg: its encoder list, its decoding methods, and which test encodes pass (by the
// encoder's name, found after "-c:v"); a test of `hangs` never ends. Every call is logged.
void write_fake_ffmpeg(FakeTools& tools, const std::string& encoders, const std::string& hwaccels, const std::string& passing,
                       const std::string& hangs = "none") {
    tools.write("ffmpeg", "echo \"$*\" >> '" + tools.path("calls").string() + "'\n" +
                              "case \"$2\" in\n"
                              "  -encoders) printf '" +
                              encoders +
                              "'; exit 0;;\n"
                              "  -hwaccels) printf '" +
                              hwaccels +
                              "'; exit 0;;\n"
                              "esac\n"
                              "prev=''; for a in \"$@\"; do if [ \"$prev\" = -c:v ]; then enc=$a; fi; prev=$a; done\n"
                              "if [ \"$enc\" = '" +
                              hangs +
                              "' ]; then exec sleep 30; fi\n"
                              "case ' " +
                              passing +
                              " ' in *\" $enc \"*) exit 0;; esac\n"
                              "echo 'Cannot load encoder' >&2; exit 1\n");
}

EncoderDiscovery discover(const FakeTools& tools, std::chrono::milliseconds limit = 10s) {
    return discover_hardware_encoders(*LocalPath::from_text(tools.path("ffmpeg").string()), TaskContext::outside_services(), limit);
}

TEST(VideoEncoderDiscovery, OnlyTheEncodersWhoseTestPasses) {
    FakeTools tools;
    write_fake_ffmpeg(tools, " V h264_nvenc x\\n V hevc_nvenc x\\n V h264_qsv x\\n V libx264 x\\n", "Hardware acceleration methods:\\nauto\\n",
                      "h264_qsv hevc_nvenc");
    const EncoderDiscovery found = discover(tools);
    EXPECT_EQ(found.working, (std::vector<std::string>{"hevc_nvenc", "h264_qsv"}));
    EXPECT_TRUE(found.hwaccel_auto);
    // The QSV test sets its device up; the NVENC one does not.
    const std::string calls = read_file(tools.path("calls"));
    EXPECT_NE(calls.find("-init_hw_device qsv=hw -filter_hw_device hw -f lavfi -i color=c=black:s=320x240:r=30 -frames:v 2 -c:v h264_qsv"),
              std::string::npos);
    EXPECT_NE(calls.find("-hide_banner -loglevel error -y -f lavfi -i color=c=black:s=320x240:r=30 -frames:v 2 -c:v h264_nvenc"),
              std::string::npos);
}

TEST(VideoEncoderDiscovery, NoGpuNoCandidatesAndBrokenTools) {
    FakeTools tools;
    // NVENC listed but unusable (no NVIDIA GPU): both tests fail.
    write_fake_ffmpeg(tools, " V h264_nvenc x\\n V hevc_nvenc x\\n", "Hardware acceleration methods:\\ncuda\\nvaapi\\n", "");
    EncoderDiscovery found = discover(tools);
    EXPECT_TRUE(found.working.empty());
    EXPECT_FALSE(found.hwaccel_auto);
    // Without a hardware encoder in the list no test runs.
    write_fake_ffmpeg(tools, " V libx264 x\\n", "", "");
    std::filesystem::remove(tools.path("calls"));
    EXPECT_TRUE(discover(tools).working.empty());
    EXPECT_EQ(read_file(tools.path("calls")), "-hide_banner -encoders\n-hide_banner -hwaccels\n");
    // An ffmpeg that cannot be started: an empty list and no automatic decoding.
    found = discover_hardware_encoders(*LocalPath::from_text("/nonexistent/ffmpeg"), TaskContext::outside_services(), 10s);
    EXPECT_TRUE(found.working.empty());
    EXPECT_FALSE(found.hwaccel_auto);
}

TEST(VideoEncoderDiscovery, ATestThatNeverEndsIsStoppedAtTheTimeLimit) {
    FakeTools tools;
    write_fake_ffmpeg(tools, " V h264_nvenc x\\n V h264_qsv x\\n", "auto\\n", "h264_qsv h264_nvenc", "h264_nvenc");
    const auto start = std::chrono::steady_clock::now();
    const EncoderDiscovery found = discover(tools, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(found.working, (std::vector<std::string>{"h264_qsv"}));
    EXPECT_TRUE(found.hwaccel_auto);
}

TEST(VideoEncoderDiscovery, TheRealFfmpegOfThisMachine) {
    const std::optional<LocalPath> ffmpeg = find_tool_executable("ffmpeg");
    ASSERT_TRUE(ffmpeg);
    const EncoderDiscovery found = discover_hardware_encoders(*ffmpeg, TaskContext::outside_services(), 30s);
    // Whatever it finds passed a real test encode; without a GPU (the usual test machine) nothing.
    for (const std::string& name : found.working) {
        EXPECT_NE(std::find(hardware_encoder_candidates.begin(), hardware_encoder_candidates.end(), name), hardware_encoder_candidates.end());
    }
}

}  // namespace
}  // namespace quennel::test
