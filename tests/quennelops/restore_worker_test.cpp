/*
 * Checks that items sent to the Recycle Bin come back to their old places, and that a restore
 * which cannot be done leaves both the disk and the trash as they were. A test first deletes real
 * files in a TrashSandbox to get RecycledItem records, or finds one in the bin's listing, then
 * passes them to run_restore. It compares the worker's events as text lines and afterwards looks
 * at the files and the trash. The records name items as they lie in the trash, so they have to be
 * taken after the deletion and before the restore.
 */
#include "quennelops/deletion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "quennelops/ui_language.h"
#include "support/trash_sandbox.h"
#include "trash_worker_run.h"

namespace quennelops::test {
namespace {

namespace fs = std::filesystem;
using quennel::test::entry_exists;
using quennel::test::read_file;
using quennel::test::run_program;
using quennel::test::TmpfsMount;
using quennel::test::TrashSandbox;
using quennel::test::write_file;
using Lines = std::vector<std::string>;

// GoogleTest makes a new fixture for each test, so no test sees files or trash items in the `box`
// of another.
class RestoreWorker : public ::testing::Test {
protected:
    void SetUp() override {
        // The failure texts are compared with fixed wording below, so the language of both
        // libraries is set before each test.
        quennel::set_ui_language_flag(1);
        set_ui_language_flag(1);
    }

    // Sends each path to the Recycle Bin and returns what a journal entry keeps of it.
    std::vector<RecycledItem> recycle(const std::vector<PathString>& paths) {
        // The `false` is `permanent`: the paths go to the trash. One record per path is expected;
        // a different count fails the test but still returns what came.
        const WorkerEvents run = run_delete(box.work().string(), paths, false);
        EXPECT_EQ(run.recycled.size(), paths.size());
        return run.recycled;
    }

    // Lists the bin anew on each call, so it sees what a restore has just taken out. A listing
    // that fails marks the test as failed and gives false.
    bool still_in_trash(const RecycledItem& item) {
        quennel::Result<std::vector<RecycleBinItem>> listed = list_recycle_bin();
        EXPECT_TRUE(listed.ok());
        return listed && find_recycled_items({item}, *listed).size() == 1;
    }

    TrashSandbox box;
};

TEST_F(RestoreWorker, PutsEverythingBackInHomeAndVolumeTrashes) {
    // A separate file system has a trash of its own, so the same steps run through the home trash
    // and a volume's. Without the mount the home part still runs, and the test ends as skipped.
    TmpfsMount volume;
    std::vector<fs::path> folders = {box.work()};
    if (volume.mounted()) folders.push_back(volume.path());
    for (const fs::path& folder : folders) {
        // Names that are hard to store in a trash record: a space with % and #, a line break, and
        // a byte that is not valid UTF-8. The length 4 counts `b`, `a`, `d` and that byte.
        const std::vector<std::string> names = {"a b%#.txt", "new\nline", std::string("bad\xff", 4), "folder"};
        std::vector<PathString> paths;
        for (const std::string& name : names) {
            if (name == "folder") {
                write_file(folder / name / "inner.txt", "inner");
            } else {
                write_file(folder / name, name);
            }
            paths.push_back((folder / name).string());
        }
        const std::vector<RecycledItem> items = recycle(paths);
        for (const PathString& p : paths) ASSERT_FALSE(entry_exists(p));

        const WorkerEvents run = run_restore(folder.string(), items);
        // The folder counts as one item whatever it holds, and a restore counts no bytes: hence 4
        // and 0.
        Lines expected = {"Totals 4 0"};
        // Items come back in the order given and are numbered from 1, so the second name ends in
        // 2/4.
        for (std::size_t i = 0; i < names.size(); ++i) expected.push_back("Progress " + names[i] + " " + std::to_string(i + 1) + "/4");
        expected.push_back("Finished 4 0");
        EXPECT_EQ(run.lines, expected) << folder << "\n" << ::testing::PrintToString(run.failures);
        for (const std::string& name : names) {
            if (name != "folder") {
                EXPECT_EQ(read_file(folder / name), name);
            }
        }
        EXPECT_EQ(read_file(folder / "folder" / "inner.txt"), "inner");
        for (const RecycledItem& item : items) EXPECT_FALSE(still_in_trash(item));
    }
    if (!volume.mounted()) GTEST_SKIP() << "home trash checked; " << volume.reason();
}

TEST_F(RestoreWorker, NeverReplacesAndReportsWhatCannotComeBack) {
    // Two deletions of the same path, a path taken again by a new file, a broken link on a path,
    // a folder that is gone and an item emptied from the trash.
    write_file(box / "twice.txt", "first");
    // The older deletion stands first in `items`, so it is the one that gets the path back.
    std::vector<RecycledItem> items = recycle({(box / "twice.txt").string()});
    write_file(box / "twice.txt", "second");
    for (const RecycledItem& item : recycle({(box / "twice.txt").string()})) items.push_back(item);
    for (const char* name : {"taken.txt", "linked.txt", "gone/f.txt", "emptied.txt"}) write_file(box / name, name);
    for (const RecycledItem& item :
         recycle({(box / "taken.txt").string(), (box / "linked.txt").string(), (box / "gone/f.txt").string(), (box / "emptied.txt").string()})) {
        items.push_back(item);
    }
    write_file(box / "taken.txt", "new content");
    // The link points to nothing, so a check that follows links would take the path for free and
    // replace the link.
    fs::create_symlink(box / "nowhere", box / "linked.txt");
    // The folder is empty since its file was recycled; fs::remove deletes no folder that still has
    // entries.
    fs::remove(box / "gone");
    // The last record is that of emptied.txt. Its parsing_name is the path of the item in the
    // trash, so this takes away just that item.
    fs::remove(items.back().bin_item.parsing_name);

    const WorkerEvents run = run_restore(box.work().string(), items);
    // The second twice.txt fails because the first has just come back to the same path. Each error
    // lets the worker go on: of six items one is restored and five fail.
    EXPECT_EQ(run.lines, (Lines{"Totals 6 0", "Progress twice.txt 1/6", "Error twice.txt", "Error taken.txt", "Error linked.txt",
                                "Error gone/f.txt", "Error emptied.txt", "Finished 1 5"}));
    ASSERT_EQ(run.failures.size(), 5u);
    EXPECT_EQ(run.failures[0], "an item already exists at " + (box / "twice.txt").string());
    EXPECT_EQ(run.failures[1], "an item already exists at " + (box / "taken.txt").string());
    EXPECT_EQ(run.failures[2], "an item already exists at " + (box / "linked.txt").string());
    EXPECT_EQ(run.failures[3], "the folder " + (box / "gone").string() + " no longer exists");
    EXPECT_NE(run.failures[4].find("no longer in the Recycle Bin"), std::string::npos) << run.failures[4];

    EXPECT_EQ(read_file(box / "twice.txt"), "first");
    EXPECT_EQ(read_file(box / "taken.txt"), "new content");
    EXPECT_TRUE(fs::is_symlink(box / "linked.txt"));
    EXPECT_FALSE(entry_exists(box / "gone")) << "the folder is not created";
    // Items 1 to 3 are the newer twice.txt, taken.txt and linked.txt: a refused restore must not
    // cost the user the copy in the trash.
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(still_in_trash(items[i])) << i;
}

TEST_F(RestoreWorker, PauseHoldsAndCancelEnds) {
    write_file(box / "p.txt", "p");
    const std::vector<RecycledItem> items = recycle({(box / "p.txt").string()});

    // Paused before it starts, it holds after its Totals; then the queue's cancel or resume.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "resume");
        // Acts on Totals alone, which comes before the file is moved; later events pass without an
        // answer.
        const auto held_then = [&](const OpEvent& event, quennel::Sender<OpAnswer>& answers, quennel::OperationControl& control) {
            if (!event.get_if<OpEvent::Totals>()) return;
            // Gives a worker that ignored the pause time to put the file back, which the next line
            // would then notice.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(entry_exists(box / "p.txt"));
            answers.send(OpAnswer::Skip{});  // no question waits: an answer changes nothing
            if (cancel) {
                control.cancel();
            } else {
                control.resume();
            }
        };
        // The control ends up paused: a resume in between must not spoil the pause after it.
        const WorkerEvents run = run_restore(box.work().string(), items, held_then, [](quennel::OperationControl& control) {
            control.pause();
            control.resume();
            control.pause();
        });
        if (cancel) {
            // A cancel has to end the hold as a resume does. It leaves the item in the trash, so
            // the next turn can restore the same record.
            EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Canceled"}));
            EXPECT_FALSE(entry_exists(box / "p.txt"));
        } else {
            EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Progress p.txt 1/1", "Finished 1 0"}));
            EXPECT_EQ(read_file(box / "p.txt"), "p");
        }
    }
}

TEST_F(RestoreWorker, RestoresWhatTrashCliTrashedAndTrashCliSeesItGone) {
    if (!quennel::test::has_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    write_file(box / "by cli %.txt", "cli");
    ASSERT_EQ(run_program({"trash-put", (box / "by cli %.txt").string()}).status, 0);
    quennel::Result<std::vector<RecycleBinItem>> listed = list_recycle_bin();
    ASSERT_TRUE(listed.ok());
    std::vector<RecycledItem> items;
    for (const RecycleBinItem& item : *listed) {
        // The old folder and the name together pick this item from everything the listing holds.
        if (item.displaced_from == box.work().string() && item.display_name == "by cli %.txt") {
            // No delete worker made a record here, so one is put together from the old path and
            // the listed item.
            items.push_back({(box / "by cli %.txt").string(), item});
        }
    }
    ASSERT_EQ(items.size(), 1u);

    const WorkerEvents run = run_restore(box.work().string(), items);
    EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Progress by cli %.txt 1/1", "Finished 1 0"}));
    EXPECT_EQ(read_file(box / "by cli %.txt"), "cli");
    // A trash record left behind would still show the old path in this list, even with the file
    // back in place.
    EXPECT_EQ(run_program({"trash-list"}).out.find(box.work().string()), std::string::npos);
}

}  // namespace
}  // namespace quennelops::test
