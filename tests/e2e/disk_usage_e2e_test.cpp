#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"
#include "support/stalled_mount.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Unmounts the folder when it goes.
struct MountGuard {
    std::string target;
    ~MountGuard() {
        if (!target.empty()) umount2(target.c_str(), MNT_DETACH);
    }
};

// A generated tree on a file system of its own (so that Ctrl+Shift+D analyses just that drive):
// the window's totals, then a click on the treemap into the largest folder, and its crumb back.
TEST(DiskUsageE2E, AnalyseADriveAndClickIntoAFolder) {
    TempDir data;
    const fs::path root = data / "drive";
    fs::create_directories(root);
    MountGuard guard;
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "no right to mount";
    guard.target = root.string();
    for (int i = 0; i < 8; ++i) write_file(root / "photos" / ("img" + std::to_string(i) + ".jpg"), std::string(100'000, 'p'));
    for (int i = 0; i < 3; ++i) write_file(root / "docs" / ("note" + std::to_string(i) + ".txt"), std::string(10'000, 'd'));
    write_file(root / "readme.md", std::string(2'000, 'r'));
    fs::create_directories(root / "empty");

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(root / "docs", root);
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$1/##row")));

    // The drive of the left pane's folder is the tmpfs mount.
    run.key("ctrl+shift+d");
    const std::string window = "disk_usage_window";
    ASSERT_TRUE(run.wait_item(in_window(window, "Rescan"), 30s)) << run.stderr_text();
    const std::optional<RecordedItem> map = run.wait_item(in_window(window, "##usage_treemap"));
    ASSERT_TRUE(map);
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "disk-usage-window.png");
    // No crumb is a link at the root.
    EXPECT_FALSE(run.find_item(in_window(window, "drive")));

    // photos/ holds 800 kB of 832: the left part of the treemap is its files.
    const int cx = static_cast<int>(map->min.x + (map->max.x - map->min.x) * 0.25f);
    const int cy = static_cast<int>(map->min.y + (map->max.y - map->min.y) * 0.5f);
    run.click(cx, cy);
    ASSERT_TRUE(run.wait_item(in_window(window, "drive"))) << "the root's crumb is a link once zoomed in";
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "disk-usage-zoomed.png");
    // Eight files in the list of photos/.
    EXPECT_TRUE(run.find_item(in_window(window, "usage_list/$$7/##usage_row")));
    EXPECT_FALSE(run.find_item(in_window(window, "usage_list/$$8/##usage_row")));

    ASSERT_TRUE(run.click_item(in_window(window, "drive")));
    ASSERT_TRUE(run.wait_items(
        [&](const std::vector<RecordedItem>& items) { return !find_recorded_item(items, in_window(window, "drive")).has_value(); }));

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

// A disk that does not answer (its FUSE daemon stalled) mounted under the analysed drive: it is
// never opened, the scan ends with the rest of the drive, and the program closes.
TEST(DiskUsageE2E, ADiskThatDoesNotAnswerMountedUnderTheDriveHoldsNothing) {
    TempDir data;
    const fs::path root = data / "drive";
    fs::create_directories(root);
    MountGuard guard;
    if (mount("tmpfs", root.c_str(), "tmpfs", 0, "size=16m") != 0) GTEST_SKIP() << "no right to mount";
    guard.target = root.string();
    for (int i = 0; i < 5; ++i) write_file(root / "docs" / ("note" + std::to_string(i) + ".txt"), std::string(10'000, 'd'));
    fs::create_directories(root / "a_stalled");
    StalledMount stalled(root / "a_stalled");
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(root / "docs", root / "docs");
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("pane_left", "$$1/##row")));

    run.key("ctrl+shift+d");
    const std::string window = "disk_usage_window";
    ASSERT_TRUE(run.wait_item(in_window(window, "##job_status"), 30s)) << run.stderr_text();
    // Still scanning: Cancel ends it with what was found so far, at once.
    if (run.find_item(in_window(window, "Cancel"))) {
        ASSERT_TRUE(run.click_item(in_window(window, "Cancel")));
    }
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(run.wait_item(in_window(window, "Rescan"), 10s)) << run.stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    // docs/ is in the result; the stalled disk is a leaf.
    EXPECT_TRUE(run.find_item(in_window(window, "usage_list/$$0/##usage_row")));

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
