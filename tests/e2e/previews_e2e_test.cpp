// The real program under Xvfb: a folder of 50 pictures in LargeIcons fills its cells with
// thumbnails, and the quick view opens with F3 and closes with Escape.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::function<void(const fs::path&)> with_settings(AppConfig config) {
    return [config](const fs::path& home) {
        AppConfig c = config;
        if (c.left_path.empty()) c.left_path = home.string();
        if (c.right_path.empty()) c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    };
}

TEST(PreviewsE2E, FiftyPicturesFillTheirThumbnailsAndTheQuickViewComesAndGoes) {
    TempDir data;
    const fs::path pictures = data / "pictures";
    fs::create_directories(pictures);
    // One picture made, copied 49 times under other names.
    const CommandResult made = run_command({"convert", "-size", "640x480", "plasma:", (pictures / "p00.jpg").string()});
    ASSERT_EQ(made.status, 0);
    for (int i = 1; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        fs::copy_file(pictures / "p00.jpg", pictures / name);
    }
    write_file(pictures / "zz-notes.txt", "the quick view shows this text\n");

    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.view_mode = ViewMode::LargeIcons;
    config.hide_about_on_startup = true;
    config.left_path = pictures.string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, with_settings(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // Every picture cell in view shows its thumbnail, without further input.
    std::size_t cells = 0, thumbnails = 0;
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) {
            cells = 0;
            thumbnails = 0;
            for (const RecordedItem& item : items) {
                if (item.window.find("icon_grid_left") == std::string::npos) continue;
                if (item_answers(item, ItemQuery("##cell"))) ++cells;
                if (item_answers(item, ItemQuery("##thumbnail"))) ++thumbnails;
            }
            // The cells in view: ".." and the text file have no thumbnail.
            return cells >= 10 && thumbnails + 2 >= cells;
        },
        60s))
        << cells << " cells, " << thumbnails << " thumbnails";
    keep_test_output(run.screenshot_path(), "previews-large-icons.png");

    // F3 on the last entry, the text file.
    run.key("End");
    run.key("F3");
    const std::optional<RecordedItem> close = run.wait_item(in_window("zz-notes.txt##quick_view", "##dialog_close"), 20s);
    ASSERT_TRUE(close) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "previews-quick-view.png");
    run.key("Escape");
    EXPECT_TRUE(run.wait_items(
        [](const std::vector<RecordedItem>& items) {
            return std::none_of(items.begin(), items.end(),
                                [](const RecordedItem& item) { return item.window.find("##quick_view") != std::string::npos; });
        },
        10s));
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
