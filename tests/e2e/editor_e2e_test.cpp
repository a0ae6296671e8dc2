// The built-in editor in the real program under Xvfb: a file of the pane opened with F4, typed into,
// saved with Ctrl+S and read back; then the main window closed over unsaved changes, which asks
// first.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"
#include "support/stalled_mount.h"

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

// A save onto a disk that stops answering once the document is open: the window says that the save
// is under way, and a second Ctrl+S that one is; once the document is closed without saving, the
// main window's close asks whether to quit anyway or wait, and quitting ends the program.
TEST(EditorE2E, ASaveThatWaitsForItsDiskIsToldAndTheProgramStillCloses) {
    TempDir data;
    const fs::path folder = data / "disk";
    fs::create_directories(folder);
    write_file(folder / "notes.txt", "first line\n");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(folder, data.path());
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    run.key("Down");
    run.key("F4");
    const std::string editor = "notes.txt##quennel_editor";
    ASSERT_TRUE(run.wait_item(in_window(editor, "Save"))) << run.stderr_text();

    StalledMount stalled(folder);  // the disk stops answering under the open document
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    run.type("Hello ");
    run.key("ctrl+s");
    ASSERT_TRUE(run.wait_item(in_window(editor, "##editor_saving"))) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "editor-save-waits.png");
    run.key("ctrl+s");
    ASSERT_TRUE(run.wait_item(in_window(editor, "##editor_save_under_way"))) << run.stderr_text();

    run.type("more ");
    run.key("Escape");
    const ItemQuery discard = in_window(editor, "Close without saving");
    ASSERT_TRUE(run.wait_item(discard)) << run.stderr_text();
    ASSERT_TRUE(run.click_item(discard));
    ASSERT_TRUE(run.settle());
    run.close_window();
    const ItemQuery quit = in_window(editor, "Quit anyway");
    ASSERT_TRUE(run.wait_item(quit)) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "editor-quit-while-saving.png");
    EXPECT_FALSE(run.wait_exit(300ms).has_value()) << "the program waits for the answer";
    // "Wait" keeps the program; the close asks again.
    ASSERT_TRUE(run.click_item(in_window(editor, "Wait")));
    ASSERT_TRUE(run.settle());
    EXPECT_FALSE(run.wait_exit(300ms).has_value());
    run.close_window();
    ASSERT_TRUE(run.wait_item(quit)) << run.stderr_text();
    ASSERT_TRUE(run.click_item(quit));
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
    stalled.release();
    EXPECT_EQ(read_file(folder / "notes.txt"), "first line\n");
}

}  // namespace
}  // namespace quennel::test
