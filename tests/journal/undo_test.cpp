/*
 * Exercises undoing journal entries against real files in a temporary folder, and the texts the
 * journal shows. Renames and creations are reversed inside the undo call itself, so the tests read
 * the disk right after it; recycled deletions and moves instead put an operation on the queue,
 * which has to be run frame by frame before the files are back. Refusals are checked by their
 * message, by the entry staying not undone and by the files left in place. The tests of real moves
 * go the whole way: queue the move, collect its finished record, turn that into an entry, undo it
 * and run the queue again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "app/frame_logic.h"
#include "app/scoped_language.h"
#include "journal/journal.h"
#include "ops/local_operations.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The entry starts out as not undone and with id 1, which the tests below rely on when they undo
// by id; label and detail are fillers that no test of undo reads.
JournalEntry entry_of(JournalKind kind, JournalStatus status = JournalStatus::Ok, std::uint64_t id = 1) {
    return JournalEntry{"label", "detail", std::move(kind), std::chrono::steady_clock::now(), id, false, status};
}

// Runs the queue until every operation has ended, answering each conflict with `answer`.
// Runs the queue's frames until every operation ended; at a question, `answer` is sent, or with
// `cancel_at_question` the operation is canceled as its Cancel button does.
void run_queue(OperationQueue& queue, std::vector<FinishedJournalRecord>* journal = nullptr, std::optional<OpAnswer> answer = std::nullopt,
               bool cancel_at_question = false) {
    // One deadline covers the whole run, not each operation, so a stuck worker ends as a test
    // failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        // The queue advances only when a frame is run, so the loop plays the part of the app's
        // frame loop.
        OperationsFrame frame = run_operations_frame(queue, OperationClock::now());
        if (journal) {
            // Records are handed over in the frame where they appear, so they are collected on
            // every pass; without a `journal` they are dropped.
            for (FinishedJournalRecord& r : frame.journal) journal->push_back(std::move(r));
        }
        // Recomputed on each pass from all operations, so the loop also waits for a canceled
        // operation until it is marked finished.
        bool pending = false;
        for (Operation& op : queue.operations) {
            // With neither an answer nor `cancel_at_question` a conflict stays open and the run
            // fails at the deadline. Tests use this to show that an undo asks nothing.
            if (op.pending_conflict && answer) answer_operation_conflict(queue, op.id, *answer);
            if (op.pending_conflict && cancel_at_question) cancel_operation(queue, op.id);
            pending = pending || !op.finished;
        }
        if (!pending) return;
        // A fatal assertion in a helper leaves the helper alone: the calling test goes on with its
        // own checks after this failure.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "operations did not end";
        // Gives the workers time to move on between two frames.
        std::this_thread::sleep_for(5ms);
    }
}

// Holds a one-entry journal, a queue and a temporary folder for each test. `undo` replaces the
// journal, so `undone` and `reloaded_` speak of the latest call, while operations put on the queue
// by earlier calls in the same test stay there.
class Undo : public ::testing::Test {
protected:
    // Absolute path as text, the form in which journal kinds hold their paths.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // Undoes the only entry; the status text (empty when nothing was said).
    std::string undo(JournalEntry entry) {
        journal_ = {std::move(entry)};
        const std::optional<UndoOutcome> outcome = undo_journal_entry(journal_, journal_.front().id, queue_, tasks_);
        // False both when there was no outcome and when the outcome asks for no reload.
        reloaded_ = outcome && outcome->reload_tabs;
        return outcome ? outcome->message : std::string();
    }
    bool undone() const { return journal_.front().undone; }

    // English is the base language of the fixture; a test that needs French opens a narrower scope
    // on top of it.
    ScopedLanguage english_{true};
    // Declared before the tasks and the queue, so it is destroyed after them and the folder
    // outlives the work done in it.
    TempDir dir_;
    std::vector<JournalEntry> journal_;
    TaskService tasks_;  // as in the App: destroyed after the queue
    OperationQueue queue_;
    bool reloaded_ = false;
};

// The refusal comes from the status of the entry, so the kinds can be left empty: no path is
// needed to get the message.
TEST_F(Undo, StatusesThatCannotBeUndoneAreRefusedWithTheirReason) {
    const struct {
        JournalKind kind;
        JournalStatus status;
        const char* english;
        const char* french;
    } cases[] = {
        {JournalKind::Copy{}, JournalStatus::NothingToUndo, "Cannot undo: nothing to undo.", "Annulation impossible : rien a defaire."},
        {JournalKind::Move{}, JournalStatus::ErrorsOccurred, "Cannot undo: errors occurred.",
         "Annulation impossible : des erreurs sont survenues."},
        {JournalKind::PermanentDelete{}, JournalStatus::Irreversible, "Cannot undo: irreversible.", "Annulation impossible : irreversible."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(undo(entry_of(c.kind, c.status)), c.english);
        EXPECT_FALSE(undone());
        // Lasts to the end of the loop body; the next case expects English again.
        ScopedLanguage french(false);
        EXPECT_EQ(undo(entry_of(c.kind, c.status)), c.french);
    }
    EXPECT_TRUE(queue_.operations.empty());
    // An unknown id or an entry undone already: nothing happens, nothing is said.
    journal_ = {entry_of(JournalKind::Copy{}, JournalStatus::NothingToUndo)};
    EXPECT_FALSE(undo_journal_entry(journal_, 99, queue_, tasks_));
    // Id 1 does exist here, so the missing outcome below is due to the flag and not to the lookup.
    journal_.front().undone = true;
    EXPECT_FALSE(undo_journal_entry(journal_, 1, queue_, tasks_));
}

// Covers the kinds whose undo is finished when the call returns. Each case sets the disk up as it
// would look after the journaled action, possibly changed since, then checks the message and what
// is left on the disk.
TEST_F(Undo, DoneAtOnceOrRefusedWithoutTouchingAnything) {
    // One expected message drives three checks: an empty one means success, so the entry must be
    // marked undone and the tabs reloaded; any other text means refusal, so neither may happen.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<JournalKind()> kind;
        std::string message;  // "" for "Operation undone."
        std::function<void()> check;
    };
    // Messages put paths between French quotation marks with inner spaces, in English too.
    const auto q = [](const std::string& p) { return "\u00AB " + p + " \u00BB"; };
    const std::vector<Case> cases{
        {"rename back", [&] { write_file(dir_ / "b.txt", "b"); },
         [&] {
             // The pair is old name, then new name: the file is on disk as b.txt and has to come
             // back as a.txt.
             return JournalKind::Rename{at("a.txt"), at("b.txt")};
         },
         "", [&] { EXPECT_EQ(read_file(dir_ / "a.txt"), "b"); }},
        {"renamed item gone", [] {},
         [&] {
             return JournalKind::Rename{at("a.txt"), at("b.txt")};
         },
         "Cannot undo: " + q(at("b.txt")) + " no longer exists: undo not possible", [] {}},
        {"old name taken since", [&] { write_file(dir_ / "b.txt", "b"), write_file(dir_ / "a.txt", "new"); },
         [&] {
             // Both names exist, so renaming b.txt back would overwrite the newer a.txt.
             return JournalKind::Rename{at("a.txt"), at("b.txt")};
         },
         "Cannot undo: " + q(at("a.txt")) + " already exists: undo refused to avoid overwriting it",
         [&] {
             // Both contents are read, since a refusal must leave the newcomer and the renamed
             // item as they were.
             EXPECT_EQ(read_file(dir_ / "a.txt"), "new");
             EXPECT_EQ(read_file(dir_ / "b.txt"), "b");
         }},
        {"created folder", [&] { fs::create_directory(dir_ / "n"); }, [&] { return JournalKind::CreateFolder{at("n")}; }, "",
         [&] { EXPECT_FALSE(fs::exists(dir_ / "n")); }},
        {"folder filled since", [&] { write_file(dir_ / "n/x", "x"); }, [&] { return JournalKind::CreateFolder{at("n")}; },
         "Cannot undo: " + q(at("n")) + " is no longer empty (items were added since): undo refused",
         [&] { EXPECT_TRUE(fs::exists(dir_ / "n/x")); }},
        {"folder became a link", [&] { fs::create_directory(dir_ / "t"), fs::create_directory_symlink(dir_ / "t", dir_ / "n"); },
         [&] { return JournalKind::CreateFolder{at("n")}; }, "Cannot undo: " + q(at("n")) + " is no longer a folder: undo refused",
         [&] { EXPECT_TRUE(fs::is_symlink(dir_ / "n")); }},
        {"created file", [&] { write_file(dir_ / "f", ""); }, [&] { return JournalKind::CreateFile{at("f")}; }, "",
         [&] { EXPECT_FALSE(fs::exists(dir_ / "f")); }},
        {"file written since", [&] { write_file(dir_ / "f", "text"); }, [&] { return JournalKind::CreateFile{at("f")}; },
         "Cannot undo: " + q(at("f")) + " was modified since it was created: undo refused", [&] { EXPECT_EQ(read_file(dir_ / "f"), "text"); }},
        {"file gone", [] {}, [&] { return JournalKind::CreateFile{at("f")}; },
         "Cannot undo: " + q(at("f")) + " no longer exists: undo not possible", [] {}},
        // An exchange of two names goes back through temporary names.
        {"batch exchange", [&] { write_file(dir_ / "x", "was y"), write_file(dir_ / "y", "was x"); },
         [&] {
             // Pairs are old name to new name: x became y and y became x, hence the file now
             // called x holds "was y". Going back directly would hit a taken name at the first
             // rename, though both names belong to the batch.
             return JournalKind::BatchRename{{{at("x"), at("y")}, {at("y"), at("x")}}};
         },
         "",
         [&] {
             EXPECT_EQ(read_file(dir_ / "x"), "was x");
             EXPECT_EQ(read_file(dir_ / "y"), "was y");
             // No temporary name may be left behind once the exchange is complete.
             EXPECT_FALSE(fs::exists(dir_ / ".quennel_undo_tmp_0"));
         }},
        {"batch old name taken by another item", [&] { write_file(dir_ / "b", "b"), write_file(dir_ / "a", "other"); },
         [&] {
             // Here the taken name a is not the new name of any pair in the batch, unlike in the
             // exchange above, so nothing is going to free it and the undo is refused.
             return JournalKind::BatchRename{{{at("a"), at("b")}}};
         },
         "Cannot undo: " + q(at("a")) + " already exists: undo refused", [&] { EXPECT_EQ(read_file(dir_ / "b"), "b"); }},
    };
    for (const Case& c : cases) {
        // The cases reuse names such as a.txt, n and f, so each one starts from an empty folder.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        c.prepare();
        const std::string message = undo(entry_of(c.kind()));
        EXPECT_EQ(message, c.message.empty() ? "Operation undone." : c.message) << c.name;
        EXPECT_EQ(undone(), c.message.empty()) << c.name;
        EXPECT_EQ(reloaded_, c.message.empty()) << c.name;
        c.check();
    }
    // Neither the successes nor the refusals above may go through the queue.
    EXPECT_TRUE(queue_.operations.empty());
}

// The entry is marked when the restore is queued, not when it ends, so the same deletion cannot be
// queued for undo twice.
TEST_F(Undo, ARecycledDeletionQueuesTheRestoreAndIsMarkedAtOnce) {
    // Two default items are enough: the test reads their number in the label and does not wait for
    // a restore.
    std::vector<RecycledItem> items(2);
    EXPECT_EQ(undo(entry_of(JournalKind::Recycle{items})), "Restore from the Recycle Bin started.");
    EXPECT_TRUE(undone());
    ASSERT_EQ(queue_.operations.size(), 1u);
    EXPECT_EQ(queue_.operations[0].kind, OperationKind::Restore);
    EXPECT_EQ(queue_.operations[0].label, "Restore 2 item(s) from the Recycle Bin");
    EXPECT_TRUE(queue_.operations[0].disk_keys.empty());
    // Without a record the undo adds no journal entry of its own when it ends.
    EXPECT_FALSE(queue_.operations[0].journal_record);
    // The outcome of the restore is not under test, so it is canceled rather than run.
    cancel_operation(queue_, queue_.operations[0].id);
}

TEST_F(Undo, AMoveWhoseItemIsGoneFromTheDestinationQueuesNothing) {
    write_file(dir_ / "dst/a", "a");
    // Sources, destination, then the pairs of where each item was and where it went. Just dst/a is
    // on disk, so the second pair cannot be taken back.
    JournalKind::Move move{{at("src/a"), at("src/b")}, at("dst"), {{at("src/a"), at("dst/a")}, {at("src/b"), at("dst/b")}}};
    // One missing item refuses the whole undo: dst/a could go back, yet it is not queued either.
    EXPECT_EQ(undo(entry_of(move)), "Cannot undo: \u00AB " + at("dst/b") + " \u00BB no longer exists at destination: undo refused");
    EXPECT_FALSE(undone());
    EXPECT_TRUE(queue_.operations.empty());
}

// The undo of a real move after conflicts: each item goes back to its own folder under its own
// name, and what was at the destination before the move stays there.
TEST_F(Undo, AMoveAfterConflictsGoesBackItemByItem) {
    // The items come from two folders, and two of the three names, a.txt and c.txt, are taken in
    // dst; b.txt moves without a question.
    write_file(dir_ / "one/a.txt", "mine a");
    write_file(dir_ / "two/b.txt", "mine b");
    write_file(dir_ / "two/c.txt", "mine c");
    write_file(dir_ / "dst/a.txt", "theirs a");
    write_file(dir_ / "dst/c.txt", "theirs c");
    const std::vector<PathString> sources{at("one/a.txt"), at("two/b.txt"), at("two/c.txt")};
    enqueue_operation(queue_, OperationKind::Move, "move", {}, JournalRecord::Move{sources, at("dst")},
                      launch_copy_move_job(tasks_, local_paths(sources), local(at("dst")), true, false));
    // a.txt is renamed, c.txt skipped.
    std::vector<FinishedJournalRecord> finished;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Driven by hand instead of with run_queue, which would give the same answer to both
    // conflicts. The loop ends with the record of the finished move.
    while (finished.empty()) {
        OperationsFrame frame = run_operations_frame(queue_, OperationClock::now());
        for (FinishedJournalRecord& r : frame.journal) finished.push_back(std::move(r));
        Operation& op = queue_.operations.front();
        if (op.pending_conflict) {
            // The conflict is recognized by its file name, so the test does not depend on which of
            // the two questions comes first.
            const bool is_a = fs::path(*op.pending_conflict).filename() == "a.txt";
            answer_operation_conflict(queue_, op.id, is_a ? OpAnswer(OpAnswer::Rename{"a (2).txt"}) : OpAnswer(OpAnswer::Skip{}));
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(read_file(dir_ / "dst/a (2).txt"), "mine a");
    EXPECT_EQ(read_file(dir_ / "two/c.txt"), "mine c");
    JournalEntry entry = journal_entry_for(std::move(finished.front()), 1, std::chrono::steady_clock::now());
    // A skipped item is no error, so the entry stays undoable. Fatal, as everything below needs
    // the undo to go through.
    ASSERT_EQ(entry.status, JournalStatus::Ok);

    EXPECT_EQ(undo(std::move(entry)), "Move undone.");
    EXPECT_TRUE(undone());
    // The finished move is still in the queue at index 0; a single operation at index 1 takes back
    // the items of both folders.
    ASSERT_EQ(queue_.operations.size(), 2u);
    // The label names the folder of the first item, although b.txt returns to `two`.
    EXPECT_EQ(queue_.operations[1].label, "Undo the move to " + at("one"));
    EXPECT_FALSE(queue_.operations[1].journal_record);
    // Run without an answer: the original names are free again, so a question here would be a
    // failure.
    run_queue(queue_);
    EXPECT_TRUE(queue_.operations[1].errors.empty());
    EXPECT_EQ(read_file(dir_ / "one/a.txt"), "mine a");
    EXPECT_EQ(read_file(dir_ / "two/b.txt"), "mine b");
    // Skipped by the move, so it was in place all along and the undo must not have touched it.
    EXPECT_EQ(read_file(dir_ / "two/c.txt"), "mine c");
    EXPECT_EQ(read_file(dir_ / "dst/a.txt"), "theirs a");
    EXPECT_EQ(read_file(dir_ / "dst/c.txt"), "theirs c");
    // The name given in the conflict disappears: the item went back as one/a.txt, not as "a
    // (2).txt".
    EXPECT_FALSE(fs::exists(dir_ / "dst/a (2).txt"));
    EXPECT_FALSE(fs::exists(dir_ / "dst/b.txt"));
}

// A move canceled after some items were done is journaled with those items, and its undo takes
// back exactly them.
TEST_F(Undo, ACanceledMoveCanStillBeUndone) {
    // The name a is free in dst and b is taken, so the move gets a done and then stops at the
    // question about b, where it is canceled.
    write_file(dir_ / "src/a", "a");
    write_file(dir_ / "src/b", "b");
    write_file(dir_ / "dst/b", "theirs");
    const std::vector<PathString> sources{at("src/a"), at("src/b")};
    enqueue_operation(queue_, OperationKind::Move, "move", {}, JournalRecord::Move{sources, at("dst")},
                      launch_copy_move_job(tasks_, local_paths(sources), local(at("dst")), true, false));
    std::vector<FinishedJournalRecord> finished;
    run_queue(queue_, &finished, std::nullopt, true);
    ASSERT_TRUE(queue_.operations.front().canceled);
    // Canceling still yields one record, which carries the item already moved.
    ASSERT_EQ(finished.size(), 1u);
    JournalEntry entry = journal_entry_for(std::move(finished.front()), 1, std::chrono::steady_clock::now());
    // The status follows from what was done, not from the cancel: there is an item to take back,
    // so the entry can be undone.
    EXPECT_EQ(entry.status, JournalStatus::Ok);
    EXPECT_EQ(undo(std::move(entry)), "Move undone.");
    run_queue(queue_);
    EXPECT_EQ(read_file(dir_ / "src/a"), "a");
    EXPECT_EQ(read_file(dir_ / "dst/b"), "theirs");
    EXPECT_FALSE(fs::exists(dir_ / "dst/a"));
}

TEST(JournalLabels, EntriesOfTheDialogsAndAges) {
    ScopedLanguage english(true);
    const JournalEntry rename = journal_label_rename(4, "/d/a.txt", "/d/b.txt");
    EXPECT_EQ(rename.label, "Rename");
    // A rename shows bare file names, while a new folder below shows its full path.
    EXPECT_EQ(rename.detail, "a.txt \u2192 b.txt");
    EXPECT_EQ(rename.id, 4u);
    EXPECT_EQ(rename.status, JournalStatus::Ok);
    EXPECT_EQ(journal_label_new_folder(1, "/d/n").detail, "/d/n");
    EXPECT_EQ(journal_label_new_file(1, "/d/f").label, "New file");
    const JournalEntry batch = journal_label_batch_rename(1, {{"/d/x", "/d/y"}, {"/d/y", "/d/x"}});
    EXPECT_EQ(batch.label, "Batch rename \u00B7 2 file(s)");
    // The detail spells out the first pair and counts the rest: two pairs give one shown and "+1
    // more".
    EXPECT_EQ(batch.detail, "x \u2192 y (+1 more)");

    using std::chrono::seconds;
    // Ages are cut down to the largest whole unit. 2 h 59 min is 10740 s and shows as 2 h, 25 h as
    // 1 d; 59 s and 60 s sit on both sides of the first change of unit. A negative age, possible
    // when the entry is stamped after the time it is compared with, counts as 0 s.
    const struct {
        seconds elapsed;
        const char* english;
        const char* french;
    } ages[] = {{seconds(-5), "0 s ago", "il y a 0 s"},
                {seconds(59), "59 s ago", "il y a 59 s"},
                {seconds(60), "1 min ago", "il y a 1 min"},
                {seconds(2 * 3600 + 59 * 60), "2 h ago", "il y a 2 h"},
                {seconds(25 * 3600), "1 d ago", "il y a 1 j"}};
    for (const auto& a : ages) {
        EXPECT_EQ(journal_entry_age(a.elapsed), a.english);
        ScopedLanguage french(false);
        EXPECT_EQ(journal_entry_age(a.elapsed), a.french);
        ScopedLanguage back(true);
    }

    // The target of Ctrl+Z: the newest entry not undone, whatever its status.
    std::vector<JournalEntry> journal;
    EXPECT_FALSE(journal_undo_target(journal));
    journal.push_back(entry_of(JournalKind::CreateFile{"/f"}, JournalStatus::Ok, 1));
    journal.push_back(entry_of(JournalKind::Copy{}, JournalStatus::NothingToUndo, 2));
    // Entry 2 is chosen although it cannot be undone; the user then gets the refusal with its
    // reason instead of a silent undo of the older entry 1.
    EXPECT_EQ(journal_undo_target(journal), 2u);
    journal.back().undone = true;
    EXPECT_EQ(journal_undo_target(journal), 1u);
}

}  // namespace
}  // namespace quennel::test
