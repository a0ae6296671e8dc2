// The built-in editor in the real program under Xvfb: a file of the pane opened with F4, typed into,
// saved with Ctrl+S and read back; then the main window closed over unsaved changes, which asks
// first.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"
#include "support/journal_fuse.h"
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

// A save of a file with two names, written in place, killed (SIGKILL) while the file system holds
// its write: the file is torn under both names; the next start puts the old text back under both
// and says so.
TEST(EditorE2E, ASaveOfAHardLinkedFileKilledMidwayIsPutBackAtTheNextStart) {
    JournalFuse disk("write big.txt");
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    std::string old_text;
    while (old_text.size() < 6'460'000) old_text += "the old text, line after line\n";
    old_text.resize(6'460'000);
    write_file(disk.storage() / "big.txt", old_text);
    fs::create_hard_link(disk / "big.txt", disk / "second.txt");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    const AppConfig config = english_config_with_panes(disk.path(), disk.path());
    ProgramRun first(x, {}, {}, writing_config(config));
    ASSERT_NE(first.wait_window(), 0u) << first.stderr_text();
    ASSERT_TRUE(first.wait_item(in_window("pane_left", "$$1/##row"))) << first.stderr_text();
    first.key("Down");
    first.key("F4");
    ASSERT_TRUE(first.wait_item(in_window("big.txt##quennel_editor", "Save"), 30s)) << first.stderr_text();
    first.type("SHORT");
    ASSERT_TRUE(first.settle());
    first.key("ctrl+s");
    ASSERT_TRUE(first.wait_done([&] { return disk.held(); }, 30s)) << first.stderr_text();
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    disk.resume();
    (void)first.wait_exit(10s);
    const std::string torn = read_file(disk / "big.txt");
    ASSERT_TRUE(torn.starts_with("SHORT") && torn != "SHORT" + old_text && torn != old_text);

    ProgramRun second(x, {}, {{"XDG_CONFIG_HOME", (first.home().path() / ".config").string()}});
    ASSERT_NE(second.wait_window(), 0u) << second.stderr_text();
    EXPECT_TRUE(second.wait_item(in_window("Temporary files kept##modal_dialog", "OK"), 30s)) << second.stderr_text();
    EXPECT_TRUE(read_file(disk / "big.txt") == old_text);
    EXPECT_TRUE(read_file(disk / "second.txt") == old_text);
    for (const fs::directory_entry& e : fs::directory_iterator(disk.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".big.txt.quennel-")) << e.path();
    }
    second.close_window();
    EXPECT_EQ(second.wait_exit(20s), 0) << second.stderr_text();
}

}  // namespace
}  // namespace quennel::test
