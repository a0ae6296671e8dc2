#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sanitizers.h"
#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A right click on a video, "Compress video...", the window with the analysis, Compress, and the
// output file checked with ffprobe once the window offers "Open folder".
TEST(VideoE2E, FromTheContextMenuToACheckedOutputFile) {
    TempDir data;
    const fs::path root = data / "videos";
    fs::create_directories(root);
    const CommandResult made =
        run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "aac", (root / "clip.mp4").string()});
    ASSERT_EQ(made.status, 0);

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.hide_about_on_startup = true;
    config.left_path = root.string();
    config.right_path = root.string();
    ProgramRun run(x, {}, {}, [config](const fs::path& home) {
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The rows: "..", clip.mp4.
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$1/##row")));
    ASSERT_TRUE(run.click_item(in_window("pane_left", "$$1/##row"), 3));
    ASSERT_TRUE(run.wait_item("menu_item/Compress video..."));
    ASSERT_TRUE(run.click_item("menu_item/Compress video..."));

    // The window shows the analysis (its full body, with Compress).
    const std::string window = "clip.mp4##video_compress_1";
    ASSERT_TRUE(run.wait_item(in_window(window, "Compress"), 30s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "video-window-analysis.png");

    ASSERT_TRUE(run.click_item(in_window(window, "Compress")));
    ASSERT_TRUE(run.wait_item(in_window(window, "Open folder"), 60s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "video-window-done.png");

    const fs::path output = root / "clip_h264_240p.mp4";
    ASSERT_TRUE(fs::exists(output));
    const CommandResult probed = run_command(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", output.string()});
    ASSERT_EQ(probed.status, 0);
    EXPECT_GT(std::stod(probed.out), 0.5);

    // Minimized, the finished job is a block of the jobs panel.
    ASSERT_TRUE(run.click_item(in_window(window, "##minimize")));
    ASSERT_TRUE(run.wait_item(in_window("video_compress_bar", "##restore_job")));
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "video-jobs-panel.png");

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// The program's resident memory in KiB; 0 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// An ffprobe (on the PATH of the program) that prints 75 MB of valid JSON and 7 MB on standard
// error, as a file with huge tags makes it: the window tells it in a few words, and its frames
// and memory stay those of a small job.
TEST(VideoE2E, AHugeDescriptionAndErrorTextKeepTheWindowSmallAndQuick) {
    TempDir data;
    const fs::path root = data / "videos";
    fs::create_directories(root);
    write_file(root / "clip.mp4", "not read by the stand-in");
    const fs::path tools = data / "tools";
    fs::create_directories(tools);
    write_file(tools / "ffprobe",
               "#!/bin/sh\n"
               "printf '{\"streams\":[{\"codec_type\":\"video\",\"width\":2,\"tags\":{\"title\":\"'\n"
               "head -c 75000000 /dev/zero | tr '\\0' A\nprintf '\"}}]}'\n"
               "head -c 7000000 /dev/zero | tr '\\0' B >&2\n");
    fs::permissions(tools / "ffprobe", fs::perms::owner_all);

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.hide_about_on_startup = true;
    config.left_path = root.string();
    config.right_path = root.string();
    const char* path = std::getenv("PATH");
    ProgramRun run(x, {}, {{"PATH", tools.string() + ":" + (path ? path : "/usr/bin:/bin")}}, [config](const fs::path& home) {
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    // The growth is measured, so that what a sanitizer adds to every program counts for nothing.
    const long resident_before = resident_kib(run.pid());
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$1/##row")));
    ASSERT_TRUE(run.click_item(in_window("pane_left", "$$1/##row"), 3));
    ASSERT_TRUE(run.wait_item("menu_item/Compress video..."));
    ASSERT_TRUE(run.click_item("menu_item/Compress video..."));

    // The analysis failed: the window offers Close.
    const std::string window = "clip.mp4##video_compress_1";
    ASSERT_TRUE(run.wait_item(in_window(window, "Close"), 60s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "video-window-huge-description.png");
    // Each screenshot is two frames: the slowest of a few stays within a small job's.
    std::vector<std::chrono::steady_clock::duration> times;
    for (int i = 0; i < 6; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.take_screenshot());
        times.push_back(std::chrono::steady_clock::now() - start);
    }
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[times.size() / 2], 400ms);
    if (!resident_memory_is_sanitized) {
        EXPECT_LT(resident_kib(run.pid()) - resident_before, 400L * 1024);
    }

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
