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

}  // namespace
}  // namespace quennel::test
