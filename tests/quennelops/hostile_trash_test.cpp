// Deletions to the Recycle Bin and their undo, tried as a hostile user would: trash-cli used
// between a deletion and its undo, an info file rewritten, a file system (ramfs) whose trash a
// listing could skip.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "core/text.h"
#include "platform/trash.h"
#include "quennelops/deletion.h"
#include "quennelops/ui_language.h"
#include "support/stalled_mount.h"
#include "support/temp_dir.h"
#include "support/trash_sandbox.h"
#include "trash_worker_run.h"

namespace quennelops::test {
namespace {

namespace fs = std::filesystem;
using quennel::test::entry_exists;
using quennel::test::read_file;
using quennel::test::run_program;
using quennel::test::StalledMount;
using quennel::test::TempDir;
using quennel::test::TmpfsMount;
using quennel::test::TrashSandbox;
using quennel::test::write_file;
using Lines = std::vector<std::string>;

class HostileTrash : public ::testing::Test {
protected:
    void SetUp() override {
        quennel::set_ui_language_flag(1);
        set_ui_language_flag(1);
    }
    TrashSandbox box;
};

// Between the deletion and its undo the trash changes under the same name: the undo restores only
// the item the deletion put there, and otherwise touches nothing.
TEST_F(HostileTrash, AnUndoRestoresOnlyTheItemItsDeletionTrashed) {
    if (!quennel::test::has_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    struct Case {
        const char* name;
        // What happens to the trash between the deletion and the undo.
        std::function<void(TrashSandbox&, const RecycledItem&)> meanwhile;
        bool restored;
    };
    auto trash_another = [](TrashSandbox& b) {
        write_file(b / "a.txt", "another file");
        ASSERT_EQ(run_program({"trash-put", (b / "a.txt").string()}, {}, b.work()).status, 0);
    };
    const std::vector<Case> cases = {
        {"untouched", [](TrashSandbox&, const RecycledItem&) {}, true},
        {"restored by trash-cli, then another file of that name trashed",
         [&](TrashSandbox& b, const RecycledItem&) {
             ASSERT_EQ(run_program({"trash-restore", (b / "a.txt").string()}, "0\n", b.work()).status, 0);
             fs::rename(b / "a.txt", b / "kept.txt");
             trash_another(b);
         },
         false},
        // Emptied by hand: trash-empty would empty every mounted volume's trash, other tests' too.
        {"emptied, then another file of that name trashed",
         [&](TrashSandbox& b, const RecycledItem&) {
             for (const char* sub : {"files", "info"}) {
                 for (const auto& entry : fs::directory_iterator(b.home_trash() / sub)) fs::remove_all(entry.path());
             }
             trash_another(b);
         },
         false},
        {"its info file given another deletion date",
         [](TrashSandbox& b, const RecycledItem& item) {
             const fs::path info = b.home_trash() / "info" / (fs::path(item.bin_item.parsing_name).filename().string() + ".trashinfo");
             write_file(info, "[Trash Info]\nPath=" + (b / "a.txt").string() + "\nDeletionDate=2001-02-03T04:05:06\n");
         },
         false},
    };
    for (const Case& c : cases) {
        TrashSandbox b;
        write_file(b / "a.txt", "mine");
        const WorkerEvents deleted = run_delete(b.work().string(), {(b / "a.txt").string()}, false);
        ASSERT_EQ(deleted.recycled.size(), 1u) << c.name;
        const RecycledItem item = deleted.recycled.front();
        c.meanwhile(b, item);
        const Lines trash_before = [&] {
            Lines names;
            for (const char* sub : {"files", "info"}) {
                for (const auto& entry : fs::directory_iterator(b.home_trash() / sub)) names.push_back(entry.path().string());
            }
            std::sort(names.begin(), names.end());
            return names;
        }();

        const WorkerEvents run = run_restore(b.work().string(), {item});
        if (c.restored) {
            EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Progress a.txt 1/1", "Finished 1 0"})) << c.name;
            EXPECT_EQ(read_file(b / "a.txt"), "mine") << c.name;
            continue;
        }
        EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Error a.txt", "Finished 0 1"})) << c.name;
        ASSERT_EQ(run.failures.size(), 1u) << c.name;
        EXPECT_EQ(run.failures[0], "the item in the Recycle Bin is no longer the one this deletion put there (" + item.bin_item.parsing_name +
                                       "): nothing is restored")
            << c.name;
        EXPECT_FALSE(entry_exists(b / "a.txt")) << c.name;
        // The trash is as it was: the other item and its record stay.
        Lines trash_after;
        for (const char* sub : {"files", "info"}) {
            for (const auto& entry : fs::directory_iterator(b.home_trash() / sub)) trash_after.push_back(entry.path().string());
        }
        std::sort(trash_after.begin(), trash_after.end());
        EXPECT_EQ(trash_after, trash_before) << c.name;
    }
}

// A deletion on a ramfs, which the pseudo file systems include, goes to a trash that the listing
// reads: it can be undone.
TEST_F(HostileTrash, ADeletionOnARamfsCanBeUndone) {
    EXPECT_TRUE(quennel::trash_is_listed_on("ramfs"));
    EXPECT_TRUE(quennel::trash_is_listed_on("tmpfs"));
    EXPECT_FALSE(quennel::trash_is_listed_on("proc"));
    for (const char* type : {"ramfs", "tmpfs"}) {
        TmpfsMount volume(type, "mode=0755");
        if (!volume.mounted()) GTEST_SKIP() << volume.reason();
        write_file(volume / "x.txt", "on a volume");
        const WorkerEvents deleted = run_delete(volume.path().string(), {(volume / "x.txt").string()}, false);
        EXPECT_EQ(deleted.lines, (Lines{"Totals 1 0", "Progress x.txt 1/1", "Recycled 1", "Finished 1 0"})) << type;
        ASSERT_EQ(deleted.recycled.size(), 1u) << type;
        EXPECT_EQ(fs::path(deleted.recycled[0].bin_item.parsing_name).parent_path().parent_path(),
                  volume / (".Trash-" + std::to_string(::getuid())))
            << type;
        const WorkerEvents restored = run_restore(volume.path().string(), deleted.recycled);
        EXPECT_EQ(restored.lines, (Lines{"Totals 1 0", "Progress x.txt 1/1", "Finished 1 0"})) << type;
        EXPECT_EQ(read_file(volume / "x.txt"), "on a volume") << type;
    }
}

// A deletion into a volume's trash tells where its item lies without looking into the other
// mounted disks: one that does not answer holds it up not at all.
TEST_F(HostileTrash, ADeletionIsNotHeldByAnotherDiskThatDoesNotAnswer) {
    TmpfsMount volume("tmpfs", "mode=0755");
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    TempDir elsewhere;
    StalledMount stalled(elsewhere / "stalled");
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    write_file(volume / "x.txt", "on a volume");
    const WorkerEvents deleted = run_delete(volume.path().string(), {(volume / "x.txt").string()}, false);
    stalled.release();
    EXPECT_EQ(deleted.lines, (Lines{"Totals 1 0", "Progress x.txt 1/1", "Recycled 1", "Finished 1 0"}));
    ASSERT_EQ(deleted.recycled.size(), 1u);
    EXPECT_EQ(fs::path(deleted.recycled[0].bin_item.parsing_name).parent_path().parent_path(),
              volume / (".Trash-" + std::to_string(::getuid())));
}

}  // namespace
}  // namespace quennelops::test
