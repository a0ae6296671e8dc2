// The built-in editor in the real program under Xvfb: a file of the pane opened with F4, typed into,
// saved with Ctrl+S and read back; then the main window closed over unsaved changes, which asks
// first.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(EditorE2E, F4OpensTheFileCtrlSSavesItAndClosingWithUnsavedChangesAsks) {
    TempDir data;
    const fs::path folder = data / "docs";
    fs::create_directories(folder);
    write_file(folder / "notes.txt", "first line\r\nsecond line\r\n");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(folder, folder);
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The cursor from ".." onto notes.txt, then F4: the editor window with its Save button.
    run.key("Down");
    run.key("F4");
    ASSERT_TRUE(run.wait_item(in_window("notes.txt##quennel_editor", "Save"))) << run.stderr_text();
    run.type("Hello ");
    run.key("ctrl+s");
    ASSERT_TRUE(run.wait_done([&] { return read_file(folder / "notes.txt") == "Hello first line\r\nsecond line\r\n"; }, 10s))
        << read_file(folder / "notes.txt") << run.stderr_text();
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "editor-saved.png");

    // Unsaved changes: closing the main window asks first and leaves the file as saved.
    run.type("again ");
    ASSERT_TRUE(run.settle());
    run.close_window();
    const ItemQuery discard = in_window("notes.txt##quennel_editor", "Close without saving");
    ASSERT_TRUE(run.wait_item(discard)) << run.stderr_text();
    keep_test_output(run.screenshot_path(), "editor-close-question.png");
    EXPECT_FALSE(run.wait_exit(300ms).has_value()) << "the program waits for the answer";
    ASSERT_TRUE(run.click_item(discard));
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    EXPECT_EQ(read_file(folder / "notes.txt"), "Hello first line\r\nsecond line\r\n");
}

}  // namespace
}  // namespace quennel::test
