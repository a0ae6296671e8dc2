#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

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

}  // namespace
}  // namespace quennel::test
