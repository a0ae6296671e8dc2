// The program on a display: a file goes to the trash after confirmation, trash-cli sees it there,
// and Ctrl+Z brings it back.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <filesystem>
#include <thread>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The centre of the lowest block of pixels of the colour in a screenshot (window coordinates).
std::optional<std::pair<int, int>> lowest_block_of(const fs::path& png, std::uint32_t rgb) {
    int width = 0, height = 0, channels = 0;
    unsigned char* data = stbi_load(png.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) return std::nullopt;
    const auto matches = [&](int x, int y) {
        const unsigned char* p = data + (static_cast<long>(y) * width + x) * 4;
        return std::abs(p[0] - int((rgb >> 16) & 0xFF)) < 6 && std::abs(p[1] - int((rgb >> 8) & 0xFF)) < 6 && std::abs(p[2] - int(rgb & 0xFF)) < 6;
    };
    int bottom = -1;
    for (int y = height - 1; y >= 0 && bottom < 0; --y) {
        for (int x = 0; x < width; ++x) {
            if (matches(x, y)) {
                bottom = y;
                break;
            }
        }
    }
    std::optional<std::pair<int, int>> centre;
    if (bottom >= 0) {
        int min_x = width, max_x = -1, min_y = bottom;
        for (int y = bottom; y >= 0 && y > bottom - 40; --y) {
            bool any = false;
            for (int x = 0; x < width; ++x) {
                if (!matches(x, y)) continue;
                any = true;
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            }
            if (!any) break;
            min_y = y;
        }
        centre = std::make_pair((min_x + max_x) / 2, (min_y + bottom) / 2);
    }
    stbi_image_free(data);
    return centre;
}

std::string trash_list(const ProgramRun& run) {
    const fs::path home = run.home().path();
    return run_command({"trash-list"}, {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}}).out;
}

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

TEST(DeleteUndoE2E, DelConfirmedGoesToTheTrashAndCtrlZBringsItBack) {
    Xvfb x;
    ASSERT_TRUE(x.ok());
    fs::path file;
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        AppConfig config = default_config();
        config.lang = UiLanguage::En;
        config.hide_about_on_startup = true;
        config.left_path = (home / "work").string();
        config.right_path = home.string();
        file = home / "work/doomed.txt";
        write_file(file, "keep me");
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(config));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The cursor goes from ".." to the file; Del asks where it goes.
    run.key("Down");
    run.key("Delete");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    const fs::path asked = keep_test_output(run.screenshot_path(), "delete-confirmation.png");
    const std::optional<std::pair<int, int>> button = lowest_block_of(asked, 0xE85147);
    ASSERT_TRUE(button) << "no danger button in the screenshot";
    run.click(button->first, button->second);

    ASSERT_TRUE(wait_until([&] { return !fs::exists(file); })) << run.stderr_text();
    ASSERT_TRUE(wait_until([&] { return trash_list(run).find(file.string()) != std::string::npos; })) << trash_list(run);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "deleted-to-trash.png");

    // The deletion is journaled once the worker has reported it; Ctrl+Z restores it.
    std::this_thread::sleep_for(300ms);
    run.key("ctrl+z");
    ASSERT_TRUE(wait_until([&] { return fs::exists(file); })) << run.stderr_text();
    EXPECT_EQ(read_file(file), "keep me");
    EXPECT_EQ(trash_list(run).find(file.string()), std::string::npos);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "restored-by-undo.png");

    // The journal panel from the palette: the deletion, undone.
    run.key("ctrl+k");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "journal-palette.png");
    run.type("operations journal");
    ASSERT_TRUE(run.settle());
    run.key("Return");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "journal-panel.png");

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
