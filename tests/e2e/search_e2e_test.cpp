// The real program under Xvfb: Alt+F7 searches the project's own sources for a word, the hits come
// into the window, and a double-click on one opens its file in the editor.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SearchE2E, TheSourcesSearchedForAWordAndAHitOpenedInTheEditor) {
    const fs::path sources = fs::path(QUENNEL_SOURCE_DIR) / "src";
    const fs::path expected_folder = sources / "tools";
    ASSERT_TRUE(fs::exists(expected_folder / "search_content.h"));

    AppConfig config = default_config();
    config.lang = UiLanguage::En;
    config.hide_about_on_startup = true;
    config.left_path = sources.string();
    Xvfb x(1600, 1000);
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        AppConfig c = config;
        c.right_path = home.string();
        write_file(home / ".config/Quennel/Quennel/config/config.json", serialize_config(c));
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // Alt+F7 opens the window on the left panel's folder.
    run.key("alt+F7");
    ASSERT_TRUE(run.wait_item(in_window("Rechercher", "##search_content"), 10s)) << run.stderr_text();
    ASSERT_TRUE(run.click_item(in_window("Rechercher", "##search_mask")));
    run.type("search_content.h");
    ASSERT_TRUE(run.click_item(in_window("Rechercher", "##search_content")));
    run.type("ExcerptBuilder");
    ASSERT_TRUE(run.click_item(in_window("Rechercher", "Search")));

    // The hits are drawn as they are in view; the search of the sources ends with its count.
    const std::optional<RecordedItem> first = run.wait_item(in_window("Rechercher", "##search_results/$$0/hit"), 30s);
    ASSERT_TRUE(first) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("Rechercher", "Search"), 30s));  // the button is back once it is done
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "search-hits.png");

    // A double-click on the first hit opens its file in the editor.
    const ImVec2 at = first->centre();
    run.move(static_cast<int>(at.x), static_cast<int>(at.y));
    ASSERT_TRUE(run.settle());
    run.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(run.wait_item(in_window("search_content.h##quennel_editor", "Save"), 20s)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "search-hit-in-editor.png");

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
