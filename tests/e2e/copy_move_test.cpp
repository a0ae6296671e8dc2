#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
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

// A tmpfs mounted on a fresh folder for the test, detached at its end.
class MountedTmpfs {
public:
    MountedTmpfs() { mounted_ = ::mount("tmpfs", dir_.str().c_str(), "tmpfs", 0, "size=16m") == 0 ? 0 : errno; }
    ~MountedTmpfs() {
        if (mounted_ == 0) ::umount2(dir_.str().c_str(), MNT_DETACH);
    }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;
    int error() const { return mounted_; }
    fs::path path() const { return dir_.path(); }

private:
    TempDir dir_;
    int mounted_ = -1;
};

// A pane at a link to a folder of another disk: F6 of a folder and a file out of it moves both
// (a copy then a delete), and Ctrl+Z of a move into it moves them back.
TEST(CopyMoveE2E, F6OutOfAndUndoIntoAFolderReachedThroughALinkToAnotherDisk) {
    MountedTmpfs disk;
    if (disk.error() != 0) GTEST_SKIP() << "mount of a tmpfs refused: " << std::strerror(disk.error());
    TempDir data;
    fs::create_directories(disk.path() / "real/D/inner");
    write_file(disk.path() / "real/D/inner/d.txt", "in D\n");
    write_file(disk.path() / "real/f.txt", "file f\n");
    const fs::path link = data / "L";
    fs::create_directory_symlink(disk.path() / "real", link);
    const fs::path right = data / "right";
    fs::create_directories(right);

    Xvfb x;
    ASSERT_TRUE(x.ok());
    ProgramRun run(x, {}, {}, writing_config(english_config_with_panes(link, right)));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    const auto all_in = [](const fs::path& folder) {
        return fs::exists(folder / "D/inner/d.txt") && fs::exists(folder / "f.txt") && read_file(folder / "D/inner/d.txt") == "in D\n" &&
               read_file(folder / "f.txt") == "file f\n";
    };
    const auto none_in = [](const fs::path& folder) { return !fs::exists(folder / "D") && !fs::exists(folder / "f.txt"); };

    run.key("ctrl+a");
    run.key("F6");
    ASSERT_TRUE(run.wait_done([&] { return all_in(right) && none_in(link); }, 20s)) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("##operations_list", "Close##remove")));

    // Back into the linked folder from the other pane, then undone: back where they were moved from.
    run.key("Tab");
    run.key("ctrl+a");
    run.key("F6");
    ASSERT_TRUE(run.wait_done([&] { return all_in(link) && none_in(right); }, 20s)) << run.stderr_text();
    ASSERT_TRUE(run.wait_items([&](const std::vector<RecordedItem>& items) {
        return matching_items(items, in_window("##operations_list", "Close##remove")).size() >= 2;
    }));
    run.key("ctrl+z");
    ASSERT_TRUE(run.wait_done([&] { return all_in(right) && none_in(link); }, 20s)) << run.stderr_text();
    EXPECT_TRUE(none_in(disk.path() / "real"));

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
