#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two generated trees in the panes: Ctrl+Shift+S compares them, one row is turned the other way,
// Apply copies both ways, and the rescan leaves nothing to do.
TEST(CompareE2E, CompareTwoTreesChangeAnActionAndSynchronise) {
    TempDir data;
    const fs::path left = data / "left";
    const fs::path right = data / "right";
    write_file(left / "a_only_left.txt", "from the left\n");
    write_file(left / "deep/b_nested.txt", "nested\n");
    write_file(right / "c_only_right.txt", "from the right\n");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(left, right);
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$1/##row")));

    run.key("ctrl+shift+s");
    const std::string window = "Comparer / Synchroniser";
    ASSERT_TRUE(run.wait_item(in_window(window, "Compare again"), 30s)) << run.stderr_text();
    // Rows in byte order: a (left only), c (right only), deep/b (left only).
    ASSERT_TRUE(run.wait_item(ItemQuery("##compare_table/$$1/<- Left")));
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "compare-window.png");
    // The right-only file is not copied back after all.
    ASSERT_TRUE(run.click_item(ItemQuery("##compare_table/$$1/Nothing")));
    ASSERT_TRUE(run.click_item(in_window(window, "Apply")));
    ASSERT_TRUE(run.wait_done([&] { return fs::exists(right / "a_only_left.txt") && fs::exists(right / "deep/b_nested.txt"); }, 20s))
        << run.stderr_text();
    EXPECT_EQ(read_file(right / "deep/b_nested.txt"), "nested\n");
    EXPECT_FALSE(fs::exists(left / "c_only_right.txt"));
    // After the rescan only the right-only row is shown, proposing its copy again.
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) {
            return find_recorded_item(items, ItemQuery("##compare_table/$$1/<- Left")).has_value() &&
                   !find_recorded_item(items, ItemQuery("##compare_table/$$0/Nothing")).has_value();
        },
        20s));

    ASSERT_TRUE(run.click_item(in_window(window, "##dialog_close")));
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) { return !find_recorded_item(items, in_window(window, "Apply")).has_value(); }));
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
