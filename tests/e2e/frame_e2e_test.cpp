#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/sanitizers.h"
#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::function<void(const fs::path&)> with_settings(AppConfig config) {
    return [config](const fs::path& home) {
        AppConfig c = config;
        c.left_path = home.string();
        c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

AppConfig quiet_config(UiLanguage lang) {
    AppConfig config = default_config();
    config.lang = lang;
    config.hide_about_on_startup = true;
    return config;
}

// The settings file once it satisfies the condition, or the last one read after the timeout.
std::optional<AppConfig> wait_for_settings(ProgramRun& run, const std::function<bool(const AppConfig&)>& condition,
                                           std::chrono::milliseconds timeout = 10s) {
    std::optional<AppConfig> last;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        last = parse_config_text(read_file(run.config_dir() / "config.json"));
        if (last && condition(*last)) return last;
        std::this_thread::sleep_for(50ms);
    }
    return last;
}

void close_and_expect_clean_exit(ProgramRun& run) {
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

TEST(FrameE2E, CtrlKThenAQueryAndEnterRunsTheCommand) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(quiet_config(UiLanguage::En)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    run.key("ctrl+k");
    ASSERT_TRUE(run.settle());  // the field takes the keyboard focus
    run.type("zoom in");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "palette-zoom-query.png");
    run.key("Return");
    const std::optional<AppConfig> saved = wait_for_settings(run, [](const AppConfig& c) { return c.scale > 1.05f; });
    ASSERT_TRUE(saved);
    EXPECT_FLOAT_EQ(saved->scale, 1.1f);

    // The palette is gone and the interface is drawn larger.
    ASSERT_TRUE(run.settle());
    keep_test_output(run.screenshot_path(), "palette-after-zoom.png");
    close_and_expect_clean_exit(run);
}

TEST(FrameE2E, ToolbarSwitchesThemeAndLanguageAndSavesThem) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(quiet_config(UiLanguage::Fr)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.click_item(in_window("toolbar", "##toolbar_theme")));
    std::optional<AppConfig> saved = wait_for_settings(run, [](const AppConfig& c) { return c.theme == Theme::Zidov; });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->theme, Theme::Zidov);
    ASSERT_TRUE(run.click_item(in_window("toolbar", "FR##toolbar_language")));
    saved = wait_for_settings(run, [](const AppConfig& c) { return c.lang == UiLanguage::En; });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->lang, UiLanguage::En);
    EXPECT_EQ(saved->theme, Theme::Zidov);
    run.move(600, 500);
    ASSERT_TRUE(run.settle());
    keep_test_output(run.screenshot_path(), "toolbar-zidov-en.png");
    close_and_expect_clean_exit(run);
}

// User and system CPU time of a process, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after its closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(FrameE2E, AnIdleWindowUsesNoCpu) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(quiet_config(UiLanguage::En)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    std::this_thread::sleep_for(1500ms);  // the first frames and the watcher settle
    const double before = cpu_seconds(run.pid());
    std::this_thread::sleep_for(10s);
    const double used = cpu_seconds(run.pid()) - before;
    // A sanitizer makes each of the rare idle frames cost a few times more.
    EXPECT_LT(used, address_space_is_sanitized ? 0.9 : 0.3) << "CPU seconds used in 10 s without input";
    close_and_expect_clean_exit(run);
}

}  // namespace
}  // namespace quennel::test
