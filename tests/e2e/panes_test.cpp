#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder with a subfolder of mixed files, and a favorite.
fs::path make_fixture(const TempDir& data) {
    const fs::path root = data / "fixture";
    fs::create_directories(root / "projects/alpha");
    fs::create_directories(root / "projects/beta");
    fs::create_directories(root / "music");
    write_file(root / "notes.txt", "hello\n");
    write_file(root / "report.pdf", std::string(1536, 'p'));
    write_file(root / "projects/plan.md", "# plan\n");
    write_file(root / "projects/budget.xlsx", std::string(4096, 'x'));
    write_file(root / "projects/photo.jpg", std::string(200000, 'j'));
    write_file(root / "projects/archive.zip", std::string(2048, 'z'));
    return root;
}

std::function<void(const fs::path&)> with_settings(AppConfig config) {
    return [config](const fs::path& home) {
        AppConfig c = config;
        if (c.left_path.empty()) c.left_path = home.string();
        if (c.right_path.empty()) c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

AppConfig english(Theme theme, ViewMode mode) {
    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.theme = theme;
    config.view_mode = mode;
    config.hide_about_on_startup = true;
    return config;
}

TEST(PanesE2E, DetailsViewShotsInBothThemes) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (Theme theme : {Theme::Dark, Theme::Zidov}) {
        AppConfig config = english(theme, ViewMode::List);
        config.favorites = {(root / "projects").string()};
        ProgramRun run(x, {root.string()}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(run.take_screenshot());
        keep_test_output(run.screenshot_path(), theme == Theme::Dark ? "panes-details-dark.png" : "panes-details-light.png");
        const PngInfo shot = inspect_png(run.screenshot_path());
        EXPECT_TRUE(shot.ok);
        EXPECT_GT(shot.distinct_colours, 40);
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    }
}

AppConfig stored_after_exit(ProgramRun& run) {
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    const auto parsed = parse_config_text(read_file(run.config_dir() / "config.json"));
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : AppConfig{};
}

// Where the left pane's parts are in a 1440 x 880 window at zoom 1: below the toolbar and session
// bars, right of the 224-point sidebar.
constexpr int path_field_x = 420;
constexpr int path_field_y = 169;
constexpr int first_row_y = 232;
constexpr int row_pitch = 26;

TEST(PanesE2E, KeyboardIntoASubfolderThenTheContextMenu) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {root.string()}, {}, with_settings(english(Theme::Dark, ViewMode::List)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    // The path field: select its text, type the subfolder, Enter.
    run.click(path_field_x, path_field_y);
    ASSERT_TRUE(run.settle());
    run.key("ctrl+a");
    run.type((root / "projects").string());
    ASSERT_TRUE(run.settle());
    run.key("Return");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-subfolder-details.png");
    // The hover preview's frame over photo.jpg.
    run.move(300, first_row_y + 5 * row_pitch);
    std::this_thread::sleep_for(100ms);
    run.move(302, first_row_y + 5 * row_pitch);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-hover-preview.png");
    // ".., alpha, beta, archive.zip, budget.xlsx": the menu of budget.xlsx.
    run.click(400, first_row_y + 4 * row_pitch, 3);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-context-menu.png");
    // Its last item, Properties.
    run.click(460, first_row_y + 4 * row_pitch + 84);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "panes-properties.png");
    EXPECT_EQ(stored_after_exit(run).left_path, (root / "projects").string());
}

TEST(PanesE2E, IconViewShots) {
    TempDir data;
    const fs::path root = make_fixture(data);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    for (ViewMode mode : {ViewMode::Icons, ViewMode::LargeIcons}) {
        AppConfig config = english(mode == ViewMode::Icons ? Theme::Dark : Theme::Zidov, mode);
        config.favorites = {(root / "projects/alpha").string()};
        ProgramRun run(x, {(root / "projects").string()}, {}, with_settings(config));
        ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        std::this_thread::sleep_for(200ms);
        ASSERT_TRUE(run.take_screenshot());
        keep_test_output(run.screenshot_path(), mode == ViewMode::Icons ? "panes-icons-dark.png" : "panes-large-icons-light.png");
        EXPECT_GT(inspect_png(run.screenshot_path()).distinct_colours, 40);
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    }
}

}  // namespace
}  // namespace quennel::test
