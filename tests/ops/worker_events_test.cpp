/*
 * Checks how events sent by a worker change its operation in the queue, and what a frame then
 * reports: journal records, reload and repaint requests. Most tests use fake workers: the test
 * sends events into the channel of a started operation and drains them, either for one operation
 * or for the whole queue with run_operations_frame. The time is passed in, so delays are tested
 * without waiting. One test runs the real copy worker through the same path.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/text.h"
#include "fake_workers.h"
#include "ops/local_operations.h"
#include "ops/operation_progress.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "quennelops/ui_language.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

using namespace std::chrono_literals;
using test::FakeWorkers;

// A queue whose operations are started by fake workers, found again by the name given to add. The
// default key is the same for every operation, so a second one added with it waits for the first.
struct Fixture {
    OperationQueue queue;
    FakeWorkers workers;
    std::uint64_t add(const std::string& name, std::vector<std::string> keys = {"/c"},
                      std::optional<JournalRecord> record = JournalRecord::Copy{{"/c/a"}, "/c/t"}) {
        return enqueue_operation(queue, OperationKind::Copy, name, std::move(keys), std::move(record), workers.launcher(name));
    }
    // Works only for a started operation: at() throws for one that still waits in the queue.
    Sender<OpEvent>& events(const std::string& name) { return workers.started.at(name).events; }
    Operation& op(std::size_t i) { return queue.operations.at(i); }
};

TEST(WorkerEvents, EventsFillTheRecordAndFinishedHandsOverTheJournalRecord) {
    Fixture f;
    f.add("A");
    const auto now = OperationClock::now();
    quennelops::RecycledItem item{"/c/a", {"name", "a", "/c", 5}};
    f.events("A").send(OpEvent::Totals{3, 30});
    // The byte E9 alone is not valid UTF-8: a file name on disk may hold any bytes.
    f.events("A").send(OpEvent::Progress{"/c/caf\xE9", 1, 3, 10, 30});
    f.events("A").send(OpEvent::Error{"/c/b", "denied"});
    f.events("A").send(OpEvent::Recycled{{item}});
    f.events("A").send(OpEvent::Conflict{"/c/t/na\xEFve"});
    f.events("A").send(OpEvent::Progress{"/c/x", 2, 3, 20, 30});
    f.events("A").send(OpEvent::Finished{2, 1});

    DrainedEvents first = drain_operation_events(f.op(0), now);
    EXPECT_FALSE(first.ended);  // reading stops at the question
    EXPECT_EQ(f.op(0).total_files, 3u);
    // The text to show has U+FFFD in place of the bad byte.
    EXPECT_EQ(f.op(0).current_item, "/c/caf\xEF\xBF\xBD");
    EXPECT_EQ(f.op(0).errors, (std::vector<std::pair<PathString, std::string>>{{"/c/b", "denied"}}));
    // The path itself keeps its raw bytes, because it must still name the real file; only the
    // proposed name below is made valid text.
    EXPECT_EQ(f.op(0).pending_conflict, std::optional<PathString>("/c/t/na\xEFve"));
    EXPECT_EQ(f.op(0).rename_text, "na\xEF\xBF\xBDve");
    // Still the 10 of the first Progress: the one with 20 was sent after the question and waits in
    // the channel.
    EXPECT_EQ(f.op(0).done_bytes, 10u);

    // The answer clears the question and goes to the worker, which lets the next drain read on.
    answer_operation_conflict(f.queue, f.op(0).id, OpAnswer::Skip{});
    EXPECT_FALSE(f.op(0).pending_conflict.has_value());
    EXPECT_TRUE(f.workers.started["A"].answers.try_recv()->is<OpAnswer::Skip>());
    answer_operation_conflict(f.queue, 999, OpAnswer::Skip{});  // unknown id: dropped

    DrainedEvents second = drain_operation_events(f.op(0), now);
    EXPECT_TRUE(second.ended);
    EXPECT_TRUE(f.op(0).finished);
    EXPECT_FALSE(f.op(0).canceled);
    EXPECT_EQ(f.op(0).finished_at, now);
    EXPECT_EQ(f.op(0).done_files, 2u);
    ASSERT_TRUE(second.journal.has_value());
    EXPECT_EQ(second.journal->done, 2u);
    // Finished{2, 1} counts one failure, so the record is kept but not as a success.
    EXPECT_FALSE(second.journal->success);
    // The item came in the first drain, before the question: the operation holds it until the end.
    ASSERT_EQ(second.journal->recycled_items.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<JournalRecord::Copy>(second.journal->record.value));
    // The record and the items are moved out of the operation, so they cannot be journaled a
    // second time.
    EXPECT_FALSE(f.op(0).journal_record.has_value());
    EXPECT_TRUE(f.op(0).recycled_items.empty());
}

TEST(WorkerEvents, CanceledIsNeverJournaledAndAConflictWithoutNameLeavesTheFieldEmpty) {
    Fixture f;
    f.add("A");
    f.events("A").send(OpEvent::Conflict{"/"});
    drain_operation_events(f.op(0), OperationClock::now());
    // The root has no last component to propose as a name.
    EXPECT_EQ(f.op(0).rename_text, "");
    f.events("A").send(OpEvent::Canceled{});
    const DrainedEvents drained = drain_operation_events(f.op(0), OperationClock::now());
    EXPECT_TRUE(drained.ended);
    EXPECT_FALSE(drained.journal.has_value());
    EXPECT_TRUE(f.op(0).canceled && f.op(0).finished);
    EXPECT_FALSE(f.op(0).journal_record.has_value());
}

// A question asked again says why, and the field keeps the name typed, to be corrected.
TEST(WorkerEvents, AConflictAskedAgainShowsItsReasonAndKeepsTheTypedName) {
    set_ui_language_flag(1);
    Fixture f;
    f.add("A");
    f.events("A").send(OpEvent::Conflict{"/c/f"});
    drain_operation_events(f.op(0), OperationClock::now());
    EXPECT_EQ(f.op(0).rename_text, "f");
    EXPECT_EQ(conflict_text(*f.op(0).pending_conflict, f.op(0).conflict_reason), "Already exists: /c/f");
    // Stands for what the user types in the field.
    f.op(0).rename_text = "../g";
    answer_operation_conflict(f.queue, f.op(0).id, OpAnswer::Rename{f.op(0).rename_text});
    f.events("A").send(OpEvent::Conflict{"/c/f", "\"../g\" is not a valid file name: choose another one."});
    drain_operation_events(f.op(0), OperationClock::now());
    // Without a reason the field was filled from the path, giving "f"; a question that comes with
    // a reason leaves the text as it is.
    EXPECT_EQ(f.op(0).rename_text, "../g");
    EXPECT_EQ(conflict_text(*f.op(0).pending_conflict, f.op(0).conflict_reason),
              "Already exists: /c/f \u2014 \"../g\" is not a valid file name: choose another one.");
}

TEST(WorkerEvents, AWorkerThatDiesEndsItsOperationAsFailedAndFreesItsDisk) {
    set_ui_language_flag(1);
    Fixture f;
    f.add("A");
    // B has the same key as A, so it is not started yet.
    f.add("B");
    f.events("A").send(OpEvent::Totals{1, 1});
    f.workers.started.erase("A");  // the worker's ends go without Finished or Canceled
    const OperationsFrame frame = run_operations_frame(f.queue, OperationClock::now());
    EXPECT_TRUE(f.op(0).finished);
    EXPECT_FALSE(f.op(0).canceled);
    // The lost channel is turned into one error on the operation, after the Totals still in the
    // channel.
    ASSERT_EQ(f.op(0).errors.size(), 1u);
    EXPECT_EQ(f.op(0).errors[0].second, "The operation stopped unexpectedly.");
    // A has a Copy record, but without Finished there is no count of what was done, and nothing is
    // journaled.
    EXPECT_TRUE(frame.journal.empty());
    EXPECT_TRUE(frame.reload_tabs);
    EXPECT_TRUE(f.op(1).is_running());  // B no longer waits for the dead operation's disk
}

TEST(WorkerEvents, FramesReportEndsRepaintsAndRemoveFinishedOperationsAfterThirtySeconds) {
    Fixture f;
    const auto t0 = OperationClock::now();
    EXPECT_FALSE(run_operations_frame(f.queue, t0).repaint_after.has_value());
    f.add("A", {"/c"});
    // Another key, so B starts at once beside A; its channel is needed below.
    f.add("B", {"/d"}, JournalRecord::Move{{"/d/x"}, "/d/y"});
    OperationsFrame idle = run_operations_frame(f.queue, t0);
    EXPECT_FALSE(idle.reload_tabs);
    // While something runs and sends nothing, the frame asks to be drawn again after 250 ms.
    EXPECT_EQ(idle.repaint_after, std::optional<OperationClock::duration>(250ms));

    // B ends first on purpose: the order of the journal must come from the queue, not from the
    // sends.
    f.events("B").send(OpEvent::Finished{1, 0});
    f.events("A").send(OpEvent::Finished{4, 0});
    OperationsFrame ended = run_operations_frame(f.queue, t0);
    EXPECT_TRUE(ended.reload_tabs);
    ASSERT_EQ(ended.journal.size(), 2u);  // in queue order
    EXPECT_TRUE(std::holds_alternative<JournalRecord::Copy>(ended.journal[0].record.value));
    EXPECT_EQ(ended.journal[0].done, 4u);
    EXPECT_TRUE(ended.journal[1].success);
    // Nothing runs any more: the next thing to happen is the removal, 30 s after the end.
    EXPECT_EQ(ended.repaint_after, std::optional<OperationClock::duration>(30s));

    // 30 s less the 29 s gone by leaves 1 s.
    EXPECT_EQ(run_operations_frame(f.queue, t0 + 29s).repaint_after, std::optional<OperationClock::duration>(1s));
    EXPECT_EQ(f.queue.operations.size(), 2u);
    // The limit is inclusive: at exactly 30 s both operations go, and an empty queue asks for no
    // repaint.
    const OperationsFrame later = run_operations_frame(f.queue, t0 + 30s);
    EXPECT_TRUE(f.queue.operations.empty());
    EXPECT_FALSE(later.repaint_after.has_value());
    EXPECT_FALSE(later.reload_tabs);
}

// The real worker through the queue: launched by the scheduler, drained frame by frame.
TEST(WorkerEvents, QueuedCopyRunsTheWorkerToItsJournalRecord) {
    quennel::test::TempDir dir;
    quennel::test::write_file(dir / "src" / "a", "alpha");
    quennel::test::write_file(dir / "src" / "b", "beta");
    quennelops::set_ui_language_flag(0);
    TaskService tasks;
    OperationQueue q;
    const std::vector<PathString> sources = {(dir / "src" / "a").string(), (dir / "src" / "b").string()};
    const PathString destination = (dir / "dst").string();
    enqueue_operation(q, OperationKind::Copy, "Copy to dst", {"/"}, JournalRecord::Copy{sources, destination},
                      launch_copy_move_job(tasks, test::local_paths(sources), test::local(destination), false, true));
    // The queue was empty, so enqueue_operation called the launcher itself, without waiting for a
    // frame.
    ASSERT_TRUE(q.operations[0].handle.has_value());
    EXPECT_EQ(q.operations[0].handle->running_label, "Copie en cours");
    std::vector<FinishedJournalRecord> journal;
    // At most 1000 rounds of 10 ms, about 10 s, so a worker that hangs fails the test instead of
    // blocking it.
    for (int i = 0; i < 1000 && !q.operations[0].finished; ++i) {
        OperationsFrame frame = run_operations_frame(q, OperationClock::now());
        // A record is handed out by one frame only, so the records are gathered across frames.
        for (auto& r : frame.journal) journal.push_back(std::move(r));
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(q.operations[0].finished);
    EXPECT_TRUE(q.operations[0].errors.empty());
    EXPECT_EQ(q.operations[0].done_files, 2u);
    // "alpha" has 5 bytes and "beta" 4.
    EXPECT_EQ(q.operations[0].total_bytes, 9u);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].done, 2u);
    EXPECT_TRUE(journal[0].success);
    EXPECT_EQ(quennel::test::read_file(dir / "dst" / "b"), "beta");
    // The flag outlives the test, so it is set back for those that follow.
    quennelops::set_ui_language_flag(1);
}

}  // namespace
}  // namespace quennel

namespace quennel {
namespace {

// What a cancel leaves that can be undone is journaled; everything else canceled is not.
TEST(WorkerEvents, ACancelKeepsTheJournalOnlyOfItemsThatCanBeUndone) {
    const quennelops::RecycledItem item{"/c/a", {"stored", "a", "/c", 5}};
    // One operation canceled after some events, and whether a journal record must come out of it.
    struct Case {
        const char* name;
        JournalRecord record;
        std::vector<OpEvent> before_cancel;
        bool journaled;
    };
    // A copy and a permanent deletion leave no record even with an item done. A move needs a
    // Placed event and a deletion a Recycled one, since these tell where the item is now.
    const Case cases[] = {
        {"copy", JournalRecord::Copy{{"/c/a"}, "/d"}, {OpEvent::Progress{"/c/a", 1, 2, 0, 0}}, false},
        {"move with a moved item",
         JournalRecord::Move{{"/c/a", "/c/b"}, "/d"},
         {OpEvent::Placed{"/c/a", "/d/a"}, OpEvent::Progress{"/c/a", 1, 2, 0, 0}},
         true},
        {"move with nothing moved", JournalRecord::Move{{"/c/a"}, "/d"}, {}, false},
        {"deletion with a recycled item",
         JournalRecord::Delete{false, {"/c/a", "/c/b"}},
         {OpEvent::Progress{"/c/a", 1, 2, 0, 0}, OpEvent::Recycled{{item}}},
         true},
        {"permanent deletion", JournalRecord::Delete{true, {"/c/a", "/c/b"}}, {OpEvent::Progress{"/c/a", 1, 2, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.add("A", {"/c"}, c.record);
        for (const OpEvent& e : c.before_cancel) f.events("A").send(e);
        f.events("A").send(OpEvent::Canceled{});
        DrainedEvents drained = drain_operation_events(f.op(0), OperationClock::now());
        EXPECT_TRUE(drained.ended) << c.name;
        EXPECT_TRUE(f.op(0).canceled) << c.name;
        EXPECT_FALSE(f.op(0).journal_record) << c.name;
        // ASSERT rather than EXPECT, because the checks below read the record.
        ASSERT_EQ(drained.journal.has_value(), c.journaled) << c.name;
        if (!drained.journal) continue;
        // The record of the move and of the deletion lists two paths, but only one was handled
        // before the cancel.
        EXPECT_EQ(drained.journal->done, 1u) << c.name;
        // What was done before the cancel counts as a success, although the operation itself is
        // marked canceled.
        EXPECT_TRUE(drained.journal->success) << c.name;
        if (std::holds_alternative<JournalRecord::Move>(c.record.value)) {
            EXPECT_EQ(drained.journal->placed_items, (std::vector<std::pair<PathString, PathString>>{{"/c/a", "/d/a"}}));
        } else {
            EXPECT_EQ(drained.journal->recycled_items.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace quennel
