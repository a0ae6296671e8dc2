// The program on a display: a file goes to the trash after confirmation, trash-cli sees it there,
// and Ctrl+Z brings it back.
#include <gtest/gtest.h>

#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string trash_list(const ProgramRun& run) {
    const fs::path home = run.home().path();
    return run_command({"trash-list"}, {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / ".local/share").string()}}).out;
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
    const ItemQuery confirm = in_window("Move to recycle bin##modal_dialog", "Recycle bin");
    ASSERT_TRUE(run.wait_item(confirm)) << "no confirmation button";
    keep_test_output(run.screenshot_path(), "delete-confirmation.png");
    ASSERT_TRUE(run.click_item(confirm));

    ASSERT_TRUE(run.wait_done([&] { return !fs::exists(file); })) << run.stderr_text();
    ASSERT_TRUE(run.wait_done([&] { return trash_list(run).find(file.string()) != std::string::npos; })) << trash_list(run);
    ASSERT_TRUE(run.settle());
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "deleted-to-trash.png");

    // The deletion is journaled once the worker has reported it (its block then offers Close);
    // Ctrl+Z restores it.
    ASSERT_TRUE(run.wait_item(in_window("##operations_list", "Close##remove")));
    run.key("ctrl+z");
    ASSERT_TRUE(run.wait_done([&] { return fs::exists(file); })) << run.stderr_text();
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
