#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "settings/config_file.h"
#include "support/e2e.h"
#include "support/e2e_config.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ItemQuery left_row(int position) { return in_window("pane_left", "$$" + std::to_string(position) + "/##row"); }

// Enter on a ZIP file of the left pane opens it as a folder of that tab; F5 on a folder inside it
// copies the folder with everything below it into the right pane's folder.
TEST(ArchiveE2E, EnterOpensAZipAsATabAndF5CopiesAFolderOutToTheOtherPane) {
    TempDir data;
    const fs::path left = data / "left";
    const fs::path right = data / "right";
    fs::create_directories(left);
    fs::create_directories(right);
    // At the archive's top level: "..", the folder docs (implied by its entries only), a.txt, b.txt.
    const CommandResult made = run_command({"/usr/bin/python3", "-c",
                                            "import zipfile, sys\n"
                                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                            "    z.writestr('docs/inner.txt', 'inner text\\n' * 1000)\n"
                                            "    z.writestr('docs/deeper/last.txt', 'last')\n"
                                            "    z.writestr('a.txt', 'a')\n"
                                            "    z.writestr('b.txt', 'b')\n",
                                            (left / "pack.zip").string()});
    ASSERT_EQ(made.status, 0);

    Xvfb x;
    ASSERT_TRUE(x.ok());
    AppConfig config = english_config_with_panes(left, right);
    ProgramRun run(x, {}, {}, writing_config(config));
    ASSERT_NE(run.wait_window(), 0u) << run.stderr_text();
    ASSERT_TRUE(run.wait_screenshot()) << run.stderr_text();

    // The left folder lists ".." and pack.zip only.
    ASSERT_TRUE(run.wait_item(left_row(1))) << run.stderr_text();
    EXPECT_FALSE(run.find_item(left_row(2)));
    run.key("Down");
    run.key("Return");
    // Inside the archive: four rows, the cursor on "..".
    ASSERT_TRUE(run.wait_item(left_row(3))) << run.stderr_text();
    EXPECT_FALSE(run.find_item(left_row(4)));
    ASSERT_TRUE(run.take_screenshot());
    keep_test_output(run.screenshot_path(), "archive-tab.png");
    // Nothing was written beside the archive by opening it.
    EXPECT_EQ(std::distance(fs::directory_iterator(left), fs::directory_iterator()), 1);

    // The cursor onto docs, then F5.
    run.key("Down");
    run.key("F5");
    ASSERT_TRUE(run.wait_done([&] { return fs::exists(right / "docs/deeper/last.txt") && fs::exists(right / "docs/inner.txt"); }, 60s))
        << run.stderr_text();
    ASSERT_TRUE(run.wait_done([&] { return fs::file_size(right / "docs/inner.txt") == 11000u; }, 5s));
    EXPECT_EQ(read_file(right / "docs/deeper/last.txt"), "last");
    // Only the folder under the cursor was copied out, and no temporary file is left.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(right)) names.push_back(fs::relative(e.path(), right).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "docs/deeper", "docs/deeper/last.txt", "docs/inner.txt"}));

    run.close_window();
    EXPECT_EQ(run.wait_exit(20s), 0) << run.stderr_text();
}

}  // namespace
}  // namespace quennel::test
