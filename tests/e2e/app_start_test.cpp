/*
 * Starts the real program on a virtual X display with a prepared config and checks the window it
 * opens, its first drawn frame and the config it leaves behind. Each test writes the settings into
 * the run's private home, waits for the window and then for a screenshot, closes the window and
 * expects exit code 0. Where the stored config matters, it is read only after that exit. Together
 * the tests cover path arguments, language and theme, stored window sizes from ordinary to absurd,
 * and the help window at a small size.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <thread>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes settings into the program's private home before it starts.
std::function<void(const fs::path&)> with_settings(AppConfig config) {
    // The config is captured by value because the returned function runs after this one has
    // returned. Empty pane paths can be filled in only at that point, since the home folder is not
    // known earlier.
    return [config](const fs::path& home) {
        AppConfig c = config;
        if (c.left_path.empty()) c.left_path = home.string();
        if (c.right_path.empty()) c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

// Call this once the program has exited, as the tests do. If the text does not parse, the failure
// is recorded with that text and a default config is returned, so the caller's comparisons can
// still run.
AppConfig stored_after_exit(ProgramRun& run) {
    const auto text = read_file(run.config_dir() / "config.json");
    const auto parsed = parse_config_text(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : AppConfig{};
}

// The exit code is checked with EXPECT, so a bad exit is reported with the program's error output
// and the test goes on to its remaining checks.
void close_and_expect_clean_exit(ProgramRun& run) {
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

TEST(AppStartE2E, FolderArgumentOpensInTheLeftPaneFrenchDarkFirstFrameIsDrawn) {
    TempDir data;
    fs::create_directories(data / "projets");
    const std::string folder = (data / "projets").string();
    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = default_config();
    config.lang = UiLanguage::Fr;
    config.theme = Theme::Dark;
    // The first argument names a folder that was not created, the second one that exists. The left
    // pane must end up at the second, so a missing path is passed over and does not stop the
    // search.
    ProgramRun run(x, {(data / "absent").string(), folder}, {}, with_settings(config));
    const unsigned long window = run.wait_window();
    ASSERT_NE(window, 0u) << run.stderr_text();
    // The search by class prints window ids, so finding this id among them shows that the window
    // carries exactly the class "Quennel".
    EXPECT_NE(run.xdotool({"search", "--class", "^Quennel$"}).find(std::to_string(window)), std::string::npos);
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "app-first-frame-dark-fr.png");
    const PngInfo shot = inspect_png(run.screenshot_path());
    ASSERT_TRUE(shot.ok);
    // This test sets no size, so these are the dimensions that a start from the default config
    // gives.
    EXPECT_EQ(shot.width, 1440);
    EXPECT_EQ(shot.height, 880);
    // Panels, the About window and its texts: far more than a handful of colours.
    EXPECT_GT(shot.distinct_colours, 40) << "the first frame is blank or nearly so";
    close_and_expect_clean_exit(run);
    EXPECT_EQ(stored_after_exit(run).left_path, folder);
}

TEST(AppStartE2E, FileArgumentOpensItsFolderEnglishLightAtTheStoredSize) {
    TempDir data;
    fs::create_directories(data / "docs");
    write_file(data / "docs/report.txt", "r");
    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.theme = Theme::Zidov;
    config.window_size = {1000.0f, 600.0f};
    ProgramRun run(x, {(data / "docs/report.txt").string()}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "app-first-frame-zidov-en.png");
    EXPECT_EQ(run.window_size(), (std::pair{1000, 600}));
    const PngInfo shot = inspect_png(run.screenshot_path());
    EXPECT_EQ(shot.width, 1000);
    EXPECT_EQ(shot.height, 600);
    close_and_expect_clean_exit(run);
    const AppConfig saved = stored_after_exit(run);
    // The argument was the file report.txt, but what is stored is the folder that holds it.
    EXPECT_EQ(saved.left_path, (data / "docs").string());
    // Sizes are read and written back unchanged.
    EXPECT_FLOAT_EQ(saved.window_size[0], 1000.0f);
    EXPECT_FLOAT_EQ(saved.window_size[1], 600.0f);
}

TEST(AppStartE2E, AbsurdStoredSizeStillOpensAWindowThatFitsTheScreen) {
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    AppConfig config = default_config();
    // One side is far too large and the other is zero, so a single start shows both limits: the
    // width comes down to 1600 - 16 = 1584 and the height goes up to 480.
    config.window_size = {100000.0f, 0.0f};
    config.hide_about_on_startup = true;
    ProgramRun run(x, {}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    // The first frame fits the window into the screen (16 points less than it in width).
    std::optional<std::pair<int, int>> size;
    // The window may be fitted only after it has appeared, so its size is polled for up to 40
    // times 50 ms, about two seconds. If it stays too wide, the loop ends with the last size read
    // and the checks below fail on that value.
    for (int i = 0; i < 40; ++i) {
        size = run.window_size();
        if (size && size->first <= 1584) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 1584);
    EXPECT_EQ(size->second, 480);
    close_and_expect_clean_exit(run);
    // Fitting changes only the window on the screen; the stored width is written back as it was.
    EXPECT_FLOAT_EQ(stored_after_exit(run).window_size[0], 100000.0f);
}

// A stored size far beyond the screen: the window is made within the work area, so its first
// frame comes at once and it closes at once.
TEST(AppStartE2E, AbsurdStoredSizeIsFittedBeforeTheWindowIsMade) {
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    // The second width, 1e38, is a valid float but far beyond the range of an int, so it has to be
    // limited before it is converted to whole pixels.
    const std::array<float, 2> sizes[] = {{1e9f, 1e9f}, {1e38f, 700.0f}};
    for (const std::array<float, 2>& stored : sizes) {
        SCOPED_TRACE(stored[0]);
        AppConfig config = default_config();
        config.window_size = stored;
        config.hide_about_on_startup = true;
        ProgramRun run(x, {}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        // Unlike the test above, the size is read once with no polling, because the window must
        // already fit when it first appears. The limits are the screen less 16 each way: 1584 by
        // 984.
        const std::optional<std::pair<int, int>> size = run.window_size();
        ASSERT_TRUE(size);
        EXPECT_LE(size->first, 1584);
        EXPECT_LE(size->second, 984);
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        const PngInfo shot = inspect_png(run.screenshot_path());
        EXPECT_LE(shot.width, 1584);
        EXPECT_LE(shot.height, 984);
        close_and_expect_clean_exit(run);
        EXPECT_FLOAT_EQ(stored_after_exit(run).window_size[0], stored[0]);
    }
}

// The keyboard-shortcuts help in the smallest window: its rows scroll, its buttons are drawn in the
// window (the screenshot of the real window, both languages).
TEST(AppStartE2E, HelpInTheSmallestWindowKeepsItsButtonsInView) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    // Both languages share one display, so each run is closed before the next one starts.
    for (const UiLanguage lang : {UiLanguage::En, UiLanguage::Fr}) {
        AppConfig config = default_config();
        config.lang = lang;
        config.window_size = {760.0f, 480.0f};
        config.hide_about_on_startup = true;
        ProgramRun run(x, {}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        run.key("F1");
        // Items are looked up by their visible label, which changes with the language.
        const std::string close = lang == UiLanguage::En ? "Close" : "Fermer";
        const std::optional<RecordedItem> button = run.wait_item(ItemQuery(close, ""));
        ASSERT_TRUE(button) << run.stderr_text();
        EXPECT_LE(button->max.y, 480.0f);
        EXPECT_LE(button->max.x, 760.0f);
        // The clip rectangle is the part of the window where the button may be drawn; lying within
        // it vertically means that the button is not scrolled or cut out of view. Half a point is
        // allowed for rounding.
        EXPECT_GE(button->min.y, button->clip_min.y - 0.5f);
        EXPECT_LE(button->max.y, button->clip_max.y + 0.5f);
        keep_test_output(run.screenshot_path(), lang == UiLanguage::En ? "help-760x480-en.png" : "help-760x480-fr.png");
        close_and_expect_clean_exit(run);
    }
}

}  // namespace
}  // namespace quennel::test
