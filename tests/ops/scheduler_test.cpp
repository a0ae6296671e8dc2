/*
 * Checks that operations sharing a disk key run one after the other. One test replays tables of
 * enqueue, finish and cancel steps through run_table; the others call the queue directly. An
 * operation starts inside enqueue_operation when its disks are free, or later in
 * run_operations_frame, which reads the workers' events and then starts what has become possible.
 * An event that was sent has no effect on the queue until such a frame runs.
 */
#include <gtest/gtest.h>

#include "fake_workers.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"

namespace quennel {
namespace {

using test::FakeWorkers;

// Returns the first match, so labels must be unique within a table. Throws when the operation has
// left the queue.
const Operation& find(const OperationQueue& q, const std::string& label) {
    for (const Operation& op : q.operations) {
        if (op.label == label) return op;
    }
    throw std::runtime_error("no operation " + label);
}

struct Step {
    // Only Enqueue uses the keys; the other two find their operation by label.
    enum Kind { Enqueue, Finish, Cancel } kind;
    std::string label;
    std::vector<std::string> keys;
};

struct Expect {
    std::string label;
    bool running;
    // The disk key that keeps the operation waiting, empty when it runs.
    std::optional<std::string> waiting_for;
};

struct Table {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> expected;
};

// Runs the steps against the queue; Finish sends Finished from the fake worker and runs a frame.
void run_table(const Table& t) {
    OperationQueue q;
    FakeWorkers workers;
    for (const Step& s : t.steps) {
        if (s.kind == Step::Enqueue) {
            enqueue_operation(q, OperationKind::Copy, s.label, s.keys, std::nullopt, workers.launcher(s.label));
        } else if (s.kind == Step::Finish) {
            // at() throws if the operation never started, so a Finish step may only name a running
            // one. The event waits in the channel until the frame below reads it, ends the
            // operation and gives its disks to the waiting ones.
            workers.started.at(s.label).events.send(OpEvent::Finished{1, 0});
            run_operations_frame(q, OperationClock::now());
        } else {
            // No frame follows, so a running operation is only asked to stop and still holds its
            // disks when the expectations are checked.
            cancel_operation(q, find(q, s.label).id);
        }
    }
    for (const Expect& e : t.expected) {
        const Operation& op = find(q, e.label);
        // An operation in these tables is in one of two states: running, with a handle and a
        // recorded worker, or waiting, with its launcher kept for later. Checking all the fields
        // catches a start that updates only some of them.
        EXPECT_EQ(op.is_running(), e.running) << t.name << ": " << e.label;
        EXPECT_EQ(workers.has(e.label), e.running) << t.name << ": " << e.label;
        EXPECT_EQ(op.waiting_for, e.waiting_for) << t.name << ": " << e.label;
        EXPECT_EQ(op.launcher.has_value(), !e.running) << t.name << ": " << e.label;
        EXPECT_EQ(op.handle.has_value(), e.running) << t.name << ": " << e.label;
    }
}

TEST(Scheduler, OneRunningOperationPerDiskKey) {
    // In the third table W1 needs /c and /d. It first waits for /c, held by R, and W2 takes /d
    // meanwhile. When R ends, /c is free but /d is not, so W1 goes on waiting, now for /d. Z lists
    // /d before /c yet reports /c, because keys are kept sorted.
    const std::vector<Table> tables = {
        {"different disks run together; a busy one waits",
         {{Step::Enqueue, "C->D", {"/c", "/d"}}, {Step::Enqueue, "del E", {"/e"}}, {Step::Enqueue, "D->F", {"/d", "/f"}}},
         {{"C->D", true, {}}, {"del E", true, {}}, {"D->F", false, "/d"}}},
        {"a waiting operation reserves nothing",
         {{Step::Enqueue, "R", {"/c"}}, {Step::Enqueue, "W1", {"/c", "/d"}}, {Step::Enqueue, "W2", {"/d"}}},
         {{"R", true, {}}, {"W1", false, "/c"}, {"W2", true, {}}}},
        {"after R ends W1 waits for the disk W2 holds",
         {{Step::Enqueue, "R", {"/c"}}, {Step::Enqueue, "W1", {"/c", "/d"}}, {Step::Enqueue, "W2", {"/d"}}, {Step::Finish, "R", {}}},
         {{"W1", false, "/d"}, {"W2", true, {}}}},
        {"two on one disk: the second starts when the first finishes",
         {{Step::Enqueue, "A", {"/c"}}, {Step::Enqueue, "B", {"/c"}}, {Step::Finish, "A", {}}},
         {{"B", true, {}}}},
        {"both keys busy: waits for the first in sorted order",
         {{Step::Enqueue, "X", {"/c"}}, {Step::Enqueue, "Y", {"/d"}}, {Step::Enqueue, "Z", {"/d", "/c"}}},
         {{"Z", false, "/c"}}},
        {"no keys never waits",
         {{Step::Enqueue, "X", {"/c"}}, {Step::Enqueue, "up", {}}, {Step::Enqueue, "down", {}}},
         {{"up", true, {}}, {"down", true, {}}}},
        {"cancel of a running operation frees its disk only when it answers",
         {{Step::Enqueue, "A", {"/c"}}, {Step::Enqueue, "B", {"/c"}}, {Step::Cancel, "A", {}}},
         {{"A", true, {}}, {"B", false, "/c"}}},
    };
    for (const Table& t : tables) run_table(t);
}

TEST(Scheduler, PausedOperationKeepsItsDisks) {
    OperationQueue q;
    FakeWorkers workers;
    const auto a = enqueue_operation(q, OperationKind::Move, "A", {"/c"}, std::nullopt, workers.launcher("A"));
    // Pausing leaves the operation running as far as the disks are concerned, so B, enqueued next,
    // has to wait for /c.
    toggle_operation_pause(q, a);
    enqueue_operation(q, OperationKind::Copy, "B", {"/c"}, std::nullopt, workers.launcher("B"));
    EXPECT_TRUE(q.operations[0].paused);
    EXPECT_EQ(q.operations[1].waiting_for, std::optional<std::string>("/c"));
    ASSERT_TRUE(workers.started["A"].control->paused());
    toggle_operation_pause(q, a);
    EXPECT_FALSE(workers.started["A"].control->paused());
    EXPECT_FALSE(q.operations[0].paused);
}

TEST(Scheduler, IdsCountUpAndCancelingAWaitingOperationNeverStartsIt) {
    OperationQueue q;
    q.next_operation_id = 7;
    FakeWorkers workers;
    // The id returned is the counter's value before it advances. The repeated key is reduced to
    // one.
    EXPECT_EQ(enqueue_operation(q, OperationKind::Copy, "A", {"/c", "/c"}, std::nullopt, workers.launcher("A")), 7u);
    EXPECT_EQ(q.operations[0].disk_keys, (std::vector<std::string>{"/c"}));
    const auto b = enqueue_operation(q, OperationKind::Delete, "B", {"/c"}, std::nullopt, workers.launcher("B"));
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(q.next_operation_id, 9u);
    cancel_operation(q, b);
    // A canceled waiting operation is removed at once, with no worker to wait for.
    ASSERT_EQ(q.operations.size(), 1u);
    workers.started["A"].events.send(OpEvent::Finished{0, 0});
    // The end of A frees /c, so this frame would start B if it were still queued.
    run_operations_frame(q, OperationClock::now());
    EXPECT_FALSE(workers.has("B"));
    cancel_operation(q, 12345);  // unknown: nothing happens
    // The one left is A, which stays listed after it has finished.
    EXPECT_EQ(q.operations.size(), 1u);
    // A running operation's control is canceled, and it stays until its worker answers.
    const auto c = enqueue_operation(q, OperationKind::Copy, "C", {"/c"}, std::nullopt, workers.launcher("C"));
    // C started at once because A no longer holds /c, so this cancel reaches a running worker.
    cancel_operation(q, c);
    EXPECT_TRUE(workers.started["C"].control->canceled());
    // The fake worker has sent no Finished event, so the operation has not ended yet.
    EXPECT_FALSE(find(q, "C").finished);
}

}  // namespace
}  // namespace quennel
