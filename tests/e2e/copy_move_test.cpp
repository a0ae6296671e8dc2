#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// F5 copies the folder under the cursor into the other pane's folder; the file that exists there
// already is replaced through the operations panel's question.
TEST(CopyMoveE2E, F5CopiesAFolderToTheOtherPaneAndTheConflictIsAnsweredInThePanel) {
    TempDir data;
    const fs::path left = data / "left";
    const fs::path right = data / "right";
    fs::create_directories(left / "photos/trip");
    fs::create_directories(right / "photos");
    write_file(left / "photos/a.txt", "new a\n");
    write_file(left / "photos/trip/b.txt", std::string(300000, 'b'));
    write_file(right / "photos/a.txt", "old a\n");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(left, right);
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The cursor from ".." onto "photos", the operations panel, then F5: the panel's question.
    run.key("Down");
    run.key("F10");
    run.key("F5");
    const ItemQuery panel_replace = in_window("##operation_blocks", "conflict_buttons/Replace");
    ASSERT_TRUE(run.wait_item(panel_replace)) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "copy-move-conflict-panel.png");
    // Nothing is replaced before the answer.
    EXPECT_EQ(read_file(right / "photos/a.txt"), "old a\n");

    // "Replace", the first answer button of the question.
    ASSERT_TRUE(run.click_item(panel_replace));
    ASSERT_TRUE(run.wait_done([&] { return fs::exists(right / "photos/trip/b.txt") && read_file(right / "photos/a.txt") == "new a\n"; }, 10s))
        << run.stderr_text();
    // The panel shows the copy as ended: neither the question nor the pause button.
    ASSERT_TRUE(run.wait_items([&](const std::vector<RecordedItem>& items) {
        return matching_items(items, panel_replace).empty() && matching_items(items, in_window("##operation_blocks", "##pause")).empty();
    }));
    keep_test_output(run.screenshot_path(), "copy-move-finished-panel.png");
    EXPECT_EQ(fs::file_size(right / "photos/trip/b.txt"), 300000u);
    // A copy leaves the source as it was.
    EXPECT_EQ(read_file(left / "photos/a.txt"), "new a\n");

    // The compact list, then the same copy again: its question there, left open at exit.
    run.key("F10");
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "copy-move-finished-list.png");
    run.key("F5");
    ASSERT_TRUE(run.wait_item(in_window("##operations_list", "conflict_buttons/Replace"))) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "copy-move-conflict-list.png");
    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
