/*
 * Runs the delete worker on real files inside a trash sandbox and compares the event lines, the
 * recycled items and the failure texts it collects with exact expectations. A test lays out files,
 * calls run_delete with a root, the paths and a flag for permanent deletion, and then checks both
 * the events and what is left on disk. Where the bin refuses a path, a callback plays the queue's
 * part: it answers RecycleFailed through the answer channel or acts on the worker's control. Loops
 * that run several cases in one sandbox have to empty the trash and write the files again between
 * rounds.
 */
#include "quennelops/deletion.h"
#include "quennelops/ui_language.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string_view>

#include <sys/stat.h>
#include <variant>

#include <deque>

#include "core/text.h"
#include "platform/trash.h"
#include "support/trash_sandbox.h"
#include "trash_worker_run.h"

namespace quennelops::test {
namespace {

namespace fs = std::filesystem;
using quennel::test::entry_exists;
using quennel::test::read_file;
using quennel::test::TmpfsMount;
using quennel::test::TrashSandbox;
using quennel::test::write_file;
using Lines = std::vector<std::string>;

class DeleteWorker : public ::testing::Test {
protected:
    void SetUp() override {
        // The two calls reach different functions: the unqualified one below resolves to
        // quennelops. Both come before any worker runs, because the tests compare message wording
        // such as "cannot create the folder".
        quennel::set_ui_language_flag(1);
        set_ui_language_flag(1);
    }

    // Event lines show paths below this folder in relative form, so box / "dir" appears as
    // "Progress dir 2/3".
    std::string root() const { return box.work().string(); }
    PathString path(const std::string& name) const { return (box / name).string(); }
    // Keeps the order given, which the progress numbers follow, and does not check that the names
    // exist: one test passes "missing" on purpose.
    std::vector<PathString> paths(const std::vector<std::string>& names) const {
        std::vector<PathString> out;
        for (const std::string& name : names) out.push_back(path(name));
        return out;
    }
    // Names of the home trash's items.
    std::vector<std::string> in_trash() const {
        std::vector<std::string> names;
        // directory_iterator throws on a folder that does not exist, so a trash that was never
        // created counts as empty.
        if (fs::exists(box.home_trash() / "files")) {
            for (const auto& entry : fs::directory_iterator(box.home_trash() / "files")) names.push_back(entry.path().filename());
        }
        // Directory order is unspecified; sorting lets callers compare with a fixed list, which
        // must itself be in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    TrashSandbox box;
};

// The system's Recycle Bin, except that it refuses every path whose name starts with "refuse".
struct RefusingBin {
    // Only the sending call is replaced. Listing stays the real one, so items that were accepted
    // can still be found in the trash afterwards.
    RecycleBinCalls calls{[](const PathString& p) -> quennel::Result<RecycleBinItem> {
                              // rfind with position 0 can match only at the start, which makes it
                              // a prefix test: "refuse1" is refused, "ok1" goes on to the real
                              // bin.
                              if (fs::path(p).filename().string().rfind("refuse", 0) == 0) return quennel::make_error("refused here");
                              return send_to_recycle_bin(p);
                          },
                          list_recycle_bin_holding};
};

// What the queue does at a question: an answer, or a call on the worker's control.
enum class ControlCall { Pause, Resume, Cancel };
using QueueStep = std::variant<OpAnswer, ControlCall>;

void take_step(const QueueStep& step, quennel::Sender<OpAnswer>& answer_channel, quennel::OperationControl& control) {
    if (const auto* answer = std::get_if<OpAnswer>(&step)) {
        answer_channel.send(*answer);
        return;
    }
    // std::get finds its alternative here, since the OpAnswer case has already returned.
    switch (std::get<ControlCall>(step)) {
        case ControlCall::Pause: control.pause(); break;
        case ControlCall::Resume: control.resume(); break;
        case ControlCall::Cancel: control.cancel(); break;
    }
}

// Takes the next group of steps at each RecycleFailed.
Answer answers(std::deque<std::vector<QueueStep>> groups) {
    // The queue sits behind a shared_ptr so that copies of the callback use up one common script,
    // and so that the lambda can pop from it without being mutable.
    auto shared = std::make_shared<std::deque<std::vector<QueueStep>>>(std::move(groups));
    return [shared](const OpEvent& event, quennel::Sender<OpAnswer>& answer_channel, quennel::OperationControl& control) {
        // Once the groups are used up a question gets no answer from here, so a script needs one
        // group for each question it expects.
        if (!event.get_if<OpEvent::RecycleFailed>() || shared->empty()) return;
        for (const QueueStep& step : shared->front()) take_step(step, answer_channel, control);
        shared->pop_front();
    };
}

// The answer carries a plain number rather than the enum, which is why tests can also build values
// such as 9 directly.
OpAnswer choice(RecycleChoice c) { return OpAnswer::RecycleChoice{static_cast<std::uint8_t>(c)}; }

// Covers a file, a folder and a link to a folder. The file name holds a space, % and #, characters
// that a trash record stores percent-encoded, so the names must come back in plain form.
TEST_F(DeleteWorker, RecyclesEveryPathAndReportsWhereEachWent) {
    write_file(box / "a b%#.txt", "a");
    write_file(box / "dir" / "inner.txt", "inner");
    write_file(box / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(box / "outside", box / "link");

    const WorkerEvents run = run_delete(root(), paths({"a b%#.txt", "dir", "link"}), false);
    // Progress counts the paths given, not the files below them: "dir" with its inner file is one
    // step of three. The single Recycled line follows the last path.
    EXPECT_EQ(run.lines, (Lines{"Totals 3 0", "Progress a b%#.txt 1/3", "Progress dir 2/3", "Progress link 3/3", "Recycled 3", "Finished 3 0"}));
    ASSERT_EQ(run.recycled.size(), 3u);
    const std::vector<std::string> names = {"a b%#.txt", "dir", "link"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const RecycledItem& item = run.recycled[i];
        EXPECT_EQ(item.deleted_path, path(names[i]));
        EXPECT_EQ(item.bin_item.display_name, names[i]);
        EXPECT_EQ(item.bin_item.displaced_from, root());
        EXPECT_EQ(item.bin_item.parsing_name, (box.home_trash() / "files" / names[i]).string());
        EXPECT_TRUE(entry_exists(item.bin_item.parsing_name));
        EXPECT_FALSE(entry_exists(item.deleted_path));
    }
    EXPECT_TRUE(fs::is_symlink(run.recycled[2].bin_item.parsing_name)) << "the link itself went to the trash";
    EXPECT_EQ(read_file(box / "outside" / "keep.txt"), "keep");
}

TEST_F(DeleteWorker, PermanentDeletionRemovesLinksNeverTheirTargets) {
    write_file(box / "outside" / "keep.txt", "keep");
    write_file(box / "outside2" / "keep2.txt", "keep2");
    write_file(box / "tree" / "file.txt", "f");
    write_file(box / "tree" / "read-only.txt", "r");
    // On POSIX systems, removing a file depends on the write permission of its folder, not on its
    // own mode.
    fs::permissions(box / "tree" / "read-only.txt", fs::perms::owner_read);
    write_file(box / "tree" / "locked" / "inner.txt", "i");
    // Without write permission on the folder an ordinary user cannot unlink inner.txt, yet the
    // tree must still go. The mode is set after the file is written, for the same reason.
    fs::permissions(box / "tree" / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    write_file(box / "tree" / "deep" / "a" / "b" / "c" / "d.txt", "d");
    fs::create_directory_symlink(box / "outside", box / "tree" / "dir-link");
    fs::create_directory_symlink(box / "outside", box / "tree" / "deep" / "a" / "dir-link");
    fs::create_symlink(box / "outside" / "keep.txt", box / "tree" / "file-link");
    // The target does not exist, so a check that follows links would take this entry for missing;
    // if it stayed behind, "tree" could not be removed.
    fs::create_symlink(box / "nowhere", box / "tree" / "broken");
    // Uses a folder of its own, so a lost keep2.txt points to the link given directly and not to
    // those inside the tree.
    fs::create_directory_symlink(box / "outside2", box / "top-dir-link");
    fs::create_symlink(box / "outside" / "keep.txt", box / "top-file-link");

    const WorkerEvents run = run_delete(root(), paths({"tree", "top-dir-link", "top-file-link", "missing"}), true);
    // The missing path gets an Error line instead of a Progress line and counts in the second
    // number of Finished: 3 done and 1 failed make the 4 of Totals.
    EXPECT_EQ(run.lines, (Lines{"Totals 4 0", "Progress tree 1/4", "Progress top-dir-link 2/4", "Progress top-file-link 3/4", "Error missing",
                                "Finished 3 1"}));
    ASSERT_EQ(run.failures.size(), 1u);
    EXPECT_EQ(run.failures[0], quennelops::os_error_text(ENOENT));
    for (const char* gone : {"tree", "top-dir-link", "top-file-link"}) EXPECT_FALSE(entry_exists(box / gone)) << gone;
    EXPECT_EQ(read_file(box / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(read_file(box / "outside2" / "keep2.txt"), "keep2");
    EXPECT_TRUE(in_trash().empty()) << "a permanent deletion never goes through the trash";
}

TEST_F(DeleteWorker, PermanentDeletionNeverEntersAnotherFileSystem) {
    for (const bool top_is_mount : {false, true}) {
        TmpfsMount volume;
        if (!volume.mounted()) GTEST_SKIP() << volume.reason();
        write_file(volume / "data.txt", "mounted");
        // The first round deletes the folder that holds the mount point, the second the mount
        // point itself; both must fail with EBUSY.
        const PathString target = top_is_mount ? volume.path().string() : volume.path().parent_path().string();
        write_file(volume.path().parent_path() / "beside.txt", "beside");

        const WorkerEvents run = run_delete(root(), {target}, true);
        EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Error " + target, "Finished 0 1"}));
        ASSERT_EQ(run.failures.size(), 1u);
        EXPECT_EQ(run.failures[0], quennelops::os_error_text(EBUSY));
        EXPECT_EQ(read_file(volume / "data.txt"), "mounted");
    }
}

// Four ways of ending at the refused third path. In each, "a" and "b" are already in the trash and
// must be reported before Canceled.
TEST_F(DeleteWorker, CancelAfterSomePathsStillReportsThem) {
    write_file(box / "outside.txt", "o");
    struct Case {
        const char* name;
        std::vector<QueueStep> answer;
        bool close_channel;
    };
    // The 9 bypasses choice() to send a number the worker does not accept. The last case sends
    // nothing and drops the sender, so no answer can ever come.
    const std::vector<Case> cases = {
        {"cancel at the question", {ControlCall::Cancel}, false},
        {"cancel between paths", {choice(RecycleChoice::Skip), ControlCall::Cancel}, false},
        {"answer out of range", {OpAnswer::RecycleChoice{9}}, false},
        {"queue gone", {}, true},
    };
    for (const Case& c : cases) {
        // Written again for each case, because the previous one moved "a" and "b" to the trash.
        // Each file holds its own name, which the content checks below rely on.
        for (const char* name : {"a", "b", "refuse", "c"}) write_file(box / name, name);
        RefusingBin bin;
        const bool close = c.close_channel;
        const std::vector<QueueStep> answer = c.answer;
        const WorkerEvents run = run_delete(
            root(), paths({"a", "b", "refuse", "c"}), false,
            [&](const OpEvent& event, quennel::Sender<OpAnswer>& answer_channel, quennel::OperationControl& control) {
                if (!event.get_if<OpEvent::RecycleFailed>()) return;
                for (const QueueStep& step : answer) take_step(step, answer_channel, control);
                if (close) answer_channel.reset();
            },
            &bin.calls);
        // Skip is sent and the control canceled one after the other: the worker may have taken up
        // the last path before the cancel reaches it, and then it simply finishes.
        const Lines late{"Totals 4 0",     "Progress a 1/4", "Progress b 2/4", "RecycleFailed refuse",
                         "Progress c 3/4", "Recycled 3",     "Finished 3 0"};
        // Only this case sends Skip, so only here may "c" still be recycled. The skipped path does
        // not count, hence "c" is 3/4.
        if (std::string_view(c.name) == "cancel between paths" && run.lines == late) {
            // The continue below passes over the clean-up at the end of the loop, so it is done
            // here as well.
            fs::remove_all(box.home_trash());
            continue;
        }
        EXPECT_EQ(run.lines, (Lines{"Totals 4 0", "Progress a 1/4", "Progress b 2/4", "RecycleFailed refuse", "Recycled 2", "Canceled"}))
            << c.name;
        ASSERT_EQ(run.recycled.size(), 2u) << c.name;
        EXPECT_EQ(run.recycled[0].deleted_path, path("a"));
        EXPECT_EQ(run.recycled[1].deleted_path, path("b"));
        EXPECT_TRUE(entry_exists(run.recycled[0].bin_item.parsing_name));
        EXPECT_EQ(read_file(box / "c"), "c") << c.name;
        EXPECT_EQ(read_file(box / "refuse"), "refuse") << c.name;
        fs::remove_all(box.home_trash());
    }
}

TEST_F(DeleteWorker, RecycleBinRefusalsFollowTheAnswers) {
    struct Case {
        const char* name;
        // One inner group for each RecycleFailed question, used in order.
        std::deque<std::vector<QueueStep>> answers;
        Lines lines;
        std::vector<std::string> left;     // still in place
        std::vector<std::string> trashed;  // in the trash
    };
    // Refused and accepted names alternate, so an answer meant for all shows its effect at
    // refuse2, where no second question may appear.
    const std::vector<std::string> names = {"refuse1", "ok1", "refuse2", "ok2"};
    // Skipped paths advance neither Progress nor Finished and are no errors: "skip, then delete
    // permanently" gives ok1 1/4, refuse2 2/4, ok2 3/4 and "Finished 3 0". "Delete all
    // permanently" also covers ok1 and ok2, which the bin would have taken, so there is no
    // Recycled line and the trash stays empty. In the last case CancelAll and Replace leave the
    // first question open until Skip arrives; the raw 4 at the second question ends the run, and
    // ok1 is still reported.
    const std::vector<Case> cases = {
        {"delete all permanently",
         {{choice(RecycleChoice::DeletePermanentlyAll)}},
         {"Totals 4 0", "RecycleFailed refuse1", "Progress refuse1 1/4", "Progress ok1 2/4", "Progress refuse2 3/4", "Progress ok2 4/4",
          "Finished 4 0"},
         {},
         {}},
        {"skip all",
         {{choice(RecycleChoice::SkipAll)}},
         {"Totals 4 0", "RecycleFailed refuse1", "Progress ok1 1/4", "Progress ok2 2/4", "Recycled 2", "Finished 2 0"},
         {"refuse1", "refuse2"},
         {"ok1", "ok2"}},
        {"skip, then delete permanently",
         {{choice(RecycleChoice::Skip)}, {choice(RecycleChoice::DeletePermanently)}},
         {"Totals 4 0", "RecycleFailed refuse1", "Progress ok1 1/4", "RecycleFailed refuse2", "Progress refuse2 2/4", "Progress ok2 3/4",
          "Recycled 2", "Finished 3 0"},
         {"refuse1"},
         {"ok1", "ok2"}},
        {"pause, resume and conflict answers wait with the question",
         {{ControlCall::Pause, OpAnswer::CancelAll{}, OpAnswer::Replace{}, ControlCall::Resume, choice(RecycleChoice::Skip)},
          {OpAnswer::RecycleChoice{4}}},
         {"Totals 4 0", "RecycleFailed refuse1", "Progress ok1 1/4", "RecycleFailed refuse2", "Recycled 1", "Canceled"},
         {"refuse1", "refuse2", "ok2"},
         {"ok1"}},
    };
    for (const Case& c : cases) {
        for (const std::string& name : names) write_file(box / name, name);
        RefusingBin bin;
        const WorkerEvents run = run_delete(root(), paths(names), false, answers(c.answers), &bin.calls);
        EXPECT_EQ(run.lines, c.lines) << c.name;
        for (const std::string& name : names) {
            const bool left = std::find(c.left.begin(), c.left.end(), name) != c.left.end();
            EXPECT_EQ(entry_exists(box / name), left) << c.name << ": " << name;
        }
        EXPECT_EQ(in_trash(), c.trashed) << c.name;
        for (const std::string& failure : run.failures) EXPECT_EQ(failure, "refused here") << c.name;
        fs::remove_all(box.home_trash());
        // Some names are already gone at this point; fs::remove returns false for those instead of
        // throwing.
        for (const std::string& name : names) fs::remove(box / name);
    }
}

TEST_F(DeleteWorker, UnusableTrashAsksAndCanStillDeletePermanently) {
    write_file(box / "not-a-folder", "");
    // The home trash lies below XDG_DATA_HOME. Pointing that at a regular file makes creating the
    // Trash folder fail, so the real bin raises the question without a RefusingBin.
    quennel::test::ScopedEnv data("XDG_DATA_HOME", (box / "not-a-folder").c_str());
    write_file(box / "f.txt", "f");
    const WorkerEvents run = run_delete(root(), paths({"f.txt"}), false, answers({{choice(RecycleChoice::DeletePermanently)}}));
    EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "RecycleFailed f.txt", "Progress f.txt 1/1", "Finished 1 0"}));
    ASSERT_FALSE(run.failures.empty());
    EXPECT_NE(run.failures[0].find("cannot create the folder " + (box / "not-a-folder/Trash").string()), std::string::npos) << run.failures[0];
    EXPECT_FALSE(entry_exists(box / "f.txt"));
}

TEST_F(DeleteWorker, VolumeItemsGoToTheVolumeTrash) {
    TmpfsMount volume;
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    write_file(volume / "sub" / "v.txt", "v");
    // The root is the volume itself, so the progress line shows "sub/v.txt".
    const WorkerEvents run = run_delete(volume.path().string(), {(volume / "sub" / "v.txt").string()}, false);
    EXPECT_EQ(run.lines, (Lines{"Totals 1 0", "Progress sub/v.txt 1/1", "Recycled 1", "Finished 1 0"}));
    ASSERT_EQ(run.recycled.size(), 1u);
    // A volume's own trash is named .Trash- followed by the user id, and 0 is root.
    EXPECT_EQ(run.recycled[0].bin_item.parsing_name, (volume / ".Trash-0" / "files" / "v.txt").string());
    EXPECT_EQ(run.recycled[0].bin_item.displaced_from, (volume / "sub").string());
    EXPECT_TRUE(in_trash().empty());
}

TEST_F(DeleteWorker, FindsOnlyTheItemItJustRecycled) {
    // Two older deletions of the same name from the same folder lie beside the new one.
    std::vector<RecycledItem> older;
    for (const char* content : {"old1", "old2"}) {
        write_file(box / "same.txt", content);
        quennel::Result<RecycleBinItem> item = send_to_recycle_bin(path("same.txt"));
        ASSERT_TRUE(item.ok());
        older.push_back({path("same.txt"), *item});
    }
    write_file(box / "same.txt", "new");
    const WorkerEvents run = run_delete(root(), paths({"same.txt"}), false);
    ASSERT_EQ(run.recycled.size(), 1u);
    // All three deletions share name and folder, so only the content tells which item was
    // reported.
    EXPECT_EQ(read_file(run.recycled[0].bin_item.parsing_name), "new");

    // An item taken out of the trash meanwhile is not reported.
    quennel::Result<std::vector<RecycleBinItem>> listed = list_recycle_bin();
    ASSERT_TRUE(listed.ok());
    // Removes the trashed file itself, between the two listings, so that only the later one
    // reflects the loss.
    fs::remove(older[0].bin_item.parsing_name);
    quennel::Result<std::vector<RecycleBinItem>> after = list_recycle_bin();
    ASSERT_TRUE(after.ok());
    const std::vector<RecycledItem> found = find_recycled_items(older, *after);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bin_item.parsing_name, older[1].bin_item.parsing_name);
    // Matching goes by the listing passed in, not by the disk: the earlier listing still yields
    // both items although one file is gone.
    EXPECT_EQ(find_recycled_items(older, *listed).size(), 2u);
}

}  // namespace
}  // namespace quennelops::test
