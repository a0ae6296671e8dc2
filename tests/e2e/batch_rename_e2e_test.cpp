// A batch rename's records as the real program meets them at its start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// A plan cut before its end and one whose old name climbs out of its folder, with the items still
// under their temporary names: the start tells them in its window and renames nothing, and the
// records stay as they were.
TEST(BatchRenameE2E, ADamagedRecordIsToldInTheWindow) {
    TempDir data;
    const fs::path work = data / "work";
    write_file(work / ".quennel_tmp_0", "one");
    write_file(work / ".quennel_tmp_1", "two");
    const std::string head = "quennel batch rename plan 3\nowner \n" + work.string();
    const std::string cut = head + std::string(
                                       "\0one\0\0uno\0"
                                       "1\0"
                                       "2\0two\0"sv);
    const std::string climbing = head + std::string(
                                            "\0../../escape.txt\0\0uno\0"
                                            "1\0"
                                            "2\0end\n"sv);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    fs::path plans;
    ProgramRun run(x, {}, {}, [&](const fs::path& home) {
        writing_config(english_config_with_panes(work, work))(home);
        plans = home / ".config/Quennel/Quennel/config/batch_rename_plans";
        fs::create_directories(plans);
        ::chmod(plans.c_str(), 0700);
        write_file(plans / "plan-1-2-0123456789abcdef-0", cut);
        write_file(plans / "plan-1-2-0123456789abcdef-1", climbing);
    });
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_item(in_window("Unfinished batch rename##modal_dialog", "OK"))) << run.stderr_text();
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "batch-rename-damaged-records.png");
    run.close_window();
    EXPECT_EQ(run.wait_exit(), 0) << run.stderr_text();
    EXPECT_EQ(read_file(plans / "plan-1-2-0123456789abcdef-0"), cut);
    EXPECT_EQ(read_file(plans / "plan-1-2-0123456789abcdef-1"), climbing);
    EXPECT_EQ(read_file(work / ".quennel_tmp_0"), "one");
    EXPECT_EQ(read_file(work / ".quennel_tmp_1"), "two");
    EXPECT_FALSE(fs::exists(work / "uno"));
}

}  // namespace
}  // namespace quennel::test
