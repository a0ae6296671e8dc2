#include <gtest/gtest.h>

#include "settings/config_file.h"
#include "support/e2e.h"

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

TEST(WindowE2E, WithoutADisplayItFailsWithAnError) {
    const CommandResult r =
        run_command({"sh", "-c", std::string("unset DISPLAY WAYLAND_DISPLAY; exec '") + QUENNEL_BINARY + "' 2>&1"}, {{"HOME", "/tmp"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace quennel::test
