#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

using namespace std::chrono_literals;

TEST(WindowE2E, OpensWithItsTitleDrawsAndClosesCleanly) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x);
    const unsigned long window = run.wait_window();
    ASSERT_NE(window, 0u) << run.stderr_text();
    EXPECT_EQ(run.xdotool({"getwindowname", std::to_string(window)}), "Quennel Zidov");
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    const PngInfo shot = inspect_png(run.screenshot_path());
    keep_test_output(run.screenshot_path(), "window-first-frame.png");
    ASSERT_TRUE(shot.ok);
    EXPECT_GT(shot.distinct_colours, 1) << "the first frame is blank";
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    // The settings file written at exit loads back to the same record.
    const auto written = read_file(run.config_dir() / "config.json");
    ASSERT_FALSE(written.empty());
    const auto parsed = parse_config_text(written);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(serialize_config(*parsed), written);
}

// The frame of the window's present size is laid out: the status bar ends at its bottom edge.
bool laid_out_at(const std::vector<RecordedItem>& items, int width, int height) {
    const std::optional<RecordedItem> status = find_recorded_window(items, "status_bar");
    return status && std::lround(status->max.y) == height && std::lround(status->max.x) == width;
}

// Resized by the X server as a window manager does, smaller and larger than at start (a maximise
// to the whole screen), at both zooms: the program runs on, shows on screen the whole frame of the
// new layout, and the editor keeps its unsaved text.
TEST(WindowE2E, ResizedByTheWindowSystemItShowsTheNewLayoutWholeAndRunsOn) {
    TempDir data;
    write_file(data / "notes.txt", "first line\n");
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Xvfb x(1600, 1000);
        ASSERT_TRUE(x.ok());
        AppConfig config = english_config_with_panes(data.path(), data.path());
        config.scale = zoom;
        ProgramRun run(x, {}, {}, writing_config(config));
        const unsigned long window = run.wait_window();
        ASSERT_NE(window, 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        const std::optional<std::pair<int, int>> start = run.window_size();
        ASSERT_TRUE(start);
        run.xdotool({"windowmove", "--sync", std::to_string(window), "0", "0"});
        run.key("Down");
        run.key("F4");
        ASSERT_TRUE(run.wait_item(in_window("notes.txt##quennel_editor", "Save"))) << run.stderr_text();
        run.type("unsaved ");
        ASSERT_TRUE(run.settle());

        for (const auto& [width, height] : {std::pair{760, 480}, std::pair{1600, 1000}, *start}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            run.resize_window(width, height);
            ASSERT_TRUE(run.wait_items([&](const std::vector<RecordedItem>& items) { return laid_out_at(items, width, height); }))
                << run.stderr_text();
            ASSERT_FALSE(run.wait_exit(0ms)) << run.stderr_text();
            // The screen shows the frame the program drew, all of it. A frame drawn between the
            // screenshot and the read of the screen (a caret's blink, a loaded machine's late frame)
            // may differ: a picture broken for good differs at every try.
            std::optional<ProgramRun::Pixels> drawn, shown;
            double differing = 1.0;
            for (int attempt = 0; attempt < 5 && differing >= 0.005; ++attempt) {
                ASSERT_TRUE(run.take_screenshot());
                drawn = png_pixels(run.screenshot_path());
                shown = run.window_pixels();
                ASSERT_TRUE(drawn && shown);
                differing = differing_share(*drawn, *shown);
            }
            const std::string name = "window-resized-" + std::to_string(width) + "x" + std::to_string(height) + "-zoom" +
                                     std::to_string(static_cast<int>(zoom * 100)) + ".png";
            keep_test_output(run.screenshot_path(), name);
            EXPECT_EQ(shown->width, width);
            EXPECT_EQ(shown->height, height);
            EXPECT_LT(differing, 0.005);
        }

        // The unsaved text is still there: closing asks about it.
        run.close_window();
        ASSERT_TRUE(run.wait_item(in_window("notes.txt##quennel_editor", "Close without saving"))) << run.stderr_text();
        ASSERT_TRUE(run.click_item(in_window("notes.txt##quennel_editor", "Close without saving")));
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    }
}

TEST(WindowE2E, WithoutADisplayItFailsWithAnError) {
    const CommandResult r =
        run_command({"sh", "-c", std::string("unset DISPLAY WAYLAND_DISPLAY; exec '") + QUENNEL_BINARY + "' 2>&1"}, {{"HOME", "/tmp"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace quennel::test
