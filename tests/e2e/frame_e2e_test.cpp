#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/sanitizers.h"
#include "platform/own_files.h"
#include "quennelops/copy_temporaries.h"
#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/stalled_mount.h"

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

// When the last frame of a frame trace began (QUENNEL_FRAME_TRACE: the steady clock in ns first).
std::optional<std::chrono::steady_clock::time_point> last_frame_began(const fs::path& trace) {
    const std::string text = read_file(trace);
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return std::nullopt;
    const std::size_t begin = text.rfind('\n', end - 1);
    const long long ns = std::atoll(text.c_str() + (begin == std::string::npos ? 0 : begin + 1));
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

// Until the program has drawn a frame after `after` and then none for a while, at most 60 s.
void wait_until_it_draws_no_more(const fs::path& trace, std::chrono::steady_clock::time_point after) {
    std::optional<std::chrono::steady_clock::time_point> last;
    auto changed_at = std::chrono::steady_clock::now();
    const auto give_up = changed_at + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
        const std::optional<std::chrono::steady_clock::time_point> now_last = last_frame_began(trace);
        if (now_last != last) {
            last = now_last;
            changed_at = std::chrono::steady_clock::now();
        } else if (last && *last > after && std::chrono::steady_clock::now() - changed_at > 2s) {
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
}

// What the screen shows once the program stops drawing by itself, with no input after its start,
// is the settled picture that frames drawn on request show: the About window of a first start (no
// settings yet), which fits its content, and the box that the start's look at earlier runs'
// temporaries opens once a disk did not answer in its time.
TEST(FrameE2E, WindowsThatFitTheirContentAndABoxATaskOpensAreDrawnWholeWithoutInput) {
    TempDir data;
    enum class Opening { FirstStart, FromHelp, DisksDidNotAnswer };
    struct Case {
        std::string name;
        Opening opening;
        ItemQuery whole;  // drawn once the window is whole
    };
    const std::vector<Case> cases = {
        {"About at the first start", Opening::FirstStart, in_window("\u00C0 propos de Quennel##modal_dialog", "Fermer")},
        {"About opened from Help with a click", Opening::FromHelp, in_window("About Quennel##modal_dialog", "Close")},
        {"the box of the disks that did not answer", Opening::DisksDidNotAnswer, in_window("Temporary files kept##modal_dialog", "OK")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StalledMount> stalled;
        std::string record = "quennel copy temporary 2\n";
        if (c.opening == Opening::DisksDidNotAnswer) {
            stalled.emplace(data / "stalled");
            if (!stalled->ok()) {
                ADD_FAILURE() << "no stalled disk: " << stalled->reason();
                continue;
            }
            RunOwner ended = this_run();
            ended.boot = "another-boot";
            const std::string temporary = (data / "stalled/dst").string() + "/.big.quennel-tmp-" + own_temporary_tag(ended) + "-1";
            for (const std::string& field : {temporary, std::string("64"), std::string("12"), std::string("0"), run_owner_text(ended),
                                             std::string("0"), std::string("1"), std::string("1")}) {
                record += field;
                record.push_back('\0');
            }
        }
        Xvfb x;
        ASSERT_TRUE(x.ok());
        TempDir out;  // outside the folders the panes show and watch
        const auto started = std::chrono::steady_clock::now();
        ProgramRun run(x, {}, {{"QUENNEL_FRAME_TRACE", (out / "frames.txt").string()}}, [&](const fs::path& home) {
            if (c.opening == Opening::FirstStart) return;
            fs::create_directories(data / "panes");
            AppConfig config = quiet_config(UiLanguage::En);
            config.left_path = config.right_path = (data / "panes").string();
            write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
            if (stalled) write_file(home / ".config/Quennel/Quennel/config/copy_temporaries/1-64-12", record);
        });
        ASSERT_NE(run.wait_window("Quennel Zidov", 30s, false), 0u) << run.stderr_text();
        ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
        auto after = c.opening == Opening::DisksDidNotAnswer ? started + quennelops::copy_temporaries_time_limit : started;
        if (c.opening == Opening::FromHelp) {
            ASSERT_TRUE(run.click_item(in_window("toolbar", "##toolbar_help")));
            ASSERT_TRUE(run.wait_item(in_window("Help - Keyboard shortcuts##modal_dialog", "About"))) << run.stderr_text();
            ASSERT_TRUE(run.click_item(in_window("Help - Keyboard shortcuts##modal_dialog", "About")));
            after = std::chrono::steady_clock::now();
        }
        wait_until_it_draws_no_more(out / "frames.txt", after);
        const std::optional<ProgramRun::Pixels> by_itself = run.window_pixels();
        ASSERT_TRUE(by_itself);

        ASSERT_TRUE(run.wait_item(c.whole, 30s)) << run.stderr_text();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.settle());
        keep_test_output(run.screenshot_path(), "whole-without-input-" + std::to_string(static_cast<int>(c.opening)) + ".png");
        const std::optional<ProgramRun::Pixels> settled = run.window_pixels();
        ASSERT_TRUE(settled);
        // An unfinished window differs by a tenth of its pixels or more; a slow frame may still change a few.
        EXPECT_LT(differing_share(*by_itself, *settled), 0.01) << "drawn by itself, the window was not whole";
        run.close_window();
        EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
        if (stalled) stalled->release();
    }
}

}  // namespace
}  // namespace quennel::test
