// A batch rename on FUSE daemons that refuse RENAME_NOREPLACE (with hard links, and without, as
// exFAT's): nothing but an item ever stands under a final name, a name taken stays refused, and a
// kill inside a rename leaves a state that the recovery finishes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scoped_language.h"
#include "fs/local_file_system.h"
#include "platform/local_files.h"
#include "support/journal_fuse.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"
#include "tools/batch_rename_apply.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

PathString only_plan_in(const fs::path& plans) {
    std::vector<PathString> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(plans, ec)) files.push_back(entry.path().string());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? PathString() : files.front();
}

bool made_under(const std::vector<std::string>& journal, const std::string& name) {
    for (const std::string& line : journal) {
        if ((line.starts_with("create ") || line.starts_with("mkdir ")) && line.ends_with("/" + name)) return true;
    }
    return false;
}

TEST(BatchRenameOnOldFuse, NothingButTheItemIsEverPutUnderAFinalName) {
    ScopedLanguage english(true);
    for (const JournalFuse::Daemon daemon : {JournalFuse::Daemon::NoRenameFlags, JournalFuse::Daemon::NoRenameFlagsNorLinks}) {
        SCOPED_TRACE(daemon == JournalFuse::Daemon::NoRenameFlags ? "no RENAME_NOREPLACE" : "no RENAME_NOREPLACE, no hard links");
        JournalFuse disk(daemon);
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        TempDir data;
        const fs::path folder = disk / "files";
        std::vector<std::pair<LocalPath, std::string>> renames;
        for (int i = 0; i < 20; ++i) {
            write_file(folder / ("item" + std::to_string(i) + ".txt"), "item " + std::to_string(i));
            renames.emplace_back(local((folder / ("item" + std::to_string(i) + ".txt")).string()), "new" + std::to_string(i) + ".txt");
        }
        fs::create_directories(folder / "sub");
        renames.emplace_back(local((folder / "sub").string()), "renamed sub");
        const std::size_t before = disk.journal().size();
        const BatchRenameOutcome outcome = apply_batch_renames(renames, (data / "plans").string());
        EXPECT_TRUE(outcome.errors.empty()) << ::testing::PrintToString(outcome.errors);
        const std::vector<std::string> whole = disk.journal();
        const std::vector<std::string> journal(whole.begin() + static_cast<std::ptrdiff_t>(before), whole.end());
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(read_file(folder / ("new" + std::to_string(i) + ".txt")), "item " + std::to_string(i));
            EXPECT_FALSE(made_under(journal, "new" + std::to_string(i) + ".txt")) << ::testing::PrintToString(journal);
        }
        EXPECT_TRUE(fs::is_directory(folder / "renamed sub"));
        EXPECT_FALSE(made_under(journal, "renamed sub")) << ::testing::PrintToString(journal);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 21);

        // A taken name stays refused, the item and the name's holder as they were.
        write_file(folder / "taken.txt", "holder");
        EXPECT_EQ(rename_no_replace((folder / "new0.txt").c_str(), (folder / "taken.txt").c_str()), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(read_file(folder / "taken.txt"), "holder");
        EXPECT_EQ(read_file(folder / "new0.txt"), "item 0");
    }
}

// Killed right after a file took its new name by a hard link, before its temporary name went: the
// folder holds the item under both, no empty file; the recovery finishes every item.
TEST(BatchRenameOnOldFuse, AKillInsideARenameLeavesNoEmptyFileAndTheRecoveryFinishesEveryItem) {
    ScopedLanguage english(true);
    JournalFuse disk(JournalFuse::Daemon::NoRenameFlags);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    TempDir data;
    const fs::path folder = disk / "files";
    const fs::path plans = data / "plans";
    std::vector<std::pair<LocalPath, std::string>> renames;
    for (int i = 0; i < 6; ++i) {
        write_file(folder / ("item" + std::to_string(i) + ".txt"), "item " + std::to_string(i));
        renames.emplace_back(local((folder / ("item" + std::to_string(i) + ".txt")).string()), "new" + std::to_string(i) + ".txt");
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 6 renames to temporary names, then the first step of the 9th rename (the third to a
        // final name) and the kill.
        int count = 0;
        const BatchRenameCall die_inside = [&](const LocalPath& from, const LocalPath& to) -> Status {
            if (++count == 9) {
                if (::link(from.c_str(), to.c_str()) != 0) ::_exit(3);
                ::kill(::getpid(), SIGKILL);
            }
            return local_file_system().rename(from, to);
        };
        apply_batch_renames(renames, plans.string(), die_inside);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_GT(fs::file_size(entry.path()), 0u) << entry.path();

    const PathString plan_file = only_plan_in(plans);
    const std::optional<BatchRenamePlan> plan = read_batch_rename_plan(plan_file);
    ASSERT_TRUE(plan);
    const PlanRecoveryOutcome recovered = recover_batch_rename(*plan, PlanRecovery::Finish, plan_file);
    EXPECT_TRUE(recovered.errors.empty()) << ::testing::PrintToString(recovered.errors);
    EXPECT_FALSE(recovered.unresolved);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new0.txt", "new1.txt", "new2.txt", "new3.txt", "new4.txt", "new5.txt"}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(read_file(folder / ("new" + std::to_string(i) + ".txt")), "item " + std::to_string(i));
}

}  // namespace
}  // namespace quennel::test
