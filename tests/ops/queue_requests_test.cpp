/*
 * Carries out requests from the operations panel and the compact list on a real queue with fake
 * workers. Each test enqueues operations through the fixture, fills a request and hands it over,
 * then reads the effect on both sides: in the queue's own fields, and at the worker, where answers
 * arrive through a channel while pause and cancel show in the shared control. A worker is recorded
 * only when its launcher runs, so a missing name means the operation has not started.
 */
#include <gtest/gtest.h>

#include "fake_workers.h"
#include "ops/operation_queue.h"

namespace quennel {
namespace {

using test::FakeWorkers;

// The answers the fake worker received so far, as variant indices of OpAnswer::Value.
std::vector<std::size_t> received(FakeWorkers& workers, const std::string& name) {
    // Reading empties the channel, so a later call returns only the answers sent since. A name
    // that never started makes at() throw.
    std::vector<std::size_t> out;
    while (std::optional<OpAnswer> c = workers.started.at(name).answers.try_recv()) out.push_back(c->value.index());
    return out;
}

// Index of OpAnswer::CancelAll in the variant; it has to follow any reordering of the
// alternatives.
constexpr std::size_t cancel_all = 5;

// Reads the control object that the queue's handle also points to, so a pause is visible at once,
// without a message.
bool paused(FakeWorkers& workers, const std::string& name) { return workers.started.at(name).control->paused(); }

class QueueRequests : public ::testing::Test {
protected:
    // Gives the operation a single disk key, so a second add on the same disk waits while the
    // first runs.
    std::uint64_t add(const std::string& name, std::string disk) {
        return enqueue_operation(queue, OperationKind::Copy, name, {std::move(disk)}, std::nullopt, workers.launcher(name));
    }
    // Looks the operation up by id on each call, because moves and removals change positions in
    // the queue.
    Operation& op(std::uint64_t id) {
        for (Operation& o : queue.operations) {
            if (o.id == id) return o;
        }
        throw std::runtime_error("no operation");
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Operation& o : queue.operations) out.push_back(o.label);
        return out;
    }
    // The fixture's visible flag is passed along so that a close request can clear it.
    void panel(OperationsPanelRequest request) { carry_out_operations_panel_request(queue, std::move(request), visible, OperationClock::now()); }

    OperationQueue queue;
    // The launchers keep a pointer to this object, so it must stay in place while an operation can
    // still be started.
    FakeWorkers workers;
    bool visible = true;
};

TEST_F(QueueRequests, MovesSwapWaitingNeighboursOnlyAndStartNowIgnoresTheDisk) {
    const std::uint64_t r = add("R", "/c");
    const std::uint64_t w1 = add("W1", "/c");
    const std::uint64_t w2 = add("W2", "/c");
    // W1, R, W2 in queue order.
    std::swap(queue.operations[0], queue.operations[1]);
    ASSERT_EQ(labels(), (std::vector<std::string>{"W1", "R", "W2"}));
    OperationsPanelRequest first_up;
    first_up.move = {{w1, -1}};
    panel(std::move(first_up));
    EXPECT_EQ(labels(), (std::vector<std::string>{"W1", "R", "W2"}));  // nothing above the first waiting one
    OperationsPanelRequest up;
    // The nearest waiting neighbour above W2 is W1, two places up. The two swap around R, which
    // keeps its place.
    up.move = {{w2, -1}};
    panel(std::move(up));
    EXPECT_EQ(labels(), (std::vector<std::string>{"W2", "R", "W1"}));
    // Coming first in the queue does not start it, as R still holds /c.
    EXPECT_EQ(op(w2).waiting_for, std::optional<std::string>("/c"));

    // "play": W1 starts beside R on the same disk.
    OperationsPanelRequest start;
    start.start = {w1, r};  // a running one has no launcher: nothing
    panel(std::move(start));
    EXPECT_TRUE(workers.has("W1"));
    // Starting swaps the whole state at once: the handle and start time appear, the launcher and
    // the awaited disk go.
    EXPECT_TRUE(op(w1).handle && op(w1).started_at && !op(w1).waiting_for && !op(w1).launcher);
    EXPECT_FALSE(workers.has("W2"));
}

TEST_F(QueueRequests, PauseAllPausesTheOthersThenResumeAllResumesEveryOne) {
    const std::uint64_t a = add("A", "/a");
    const std::uint64_t b = add("B", "/b");
    add("W", "/a");  // waiting: never touched
    OperationsPanelRequest one;
    one.pause = {a};
    panel(std::move(one));
    EXPECT_TRUE(paused(workers, "A"));
    EXPECT_FALSE(paused(workers, "B"));

    OperationsPanelRequest all;
    all.pause_or_resume_all = true;
    // Passed as a copy so that the same request can be sent twice. The first time B still runs, so
    // everything is paused; the second time both are paused, so both resume.
    panel(all);
    EXPECT_TRUE(paused(workers, "A") && paused(workers, "B"));
    EXPECT_TRUE(op(a).paused && op(b).paused);
    panel(all);
    EXPECT_FALSE(paused(workers, "A") || paused(workers, "B"));
    EXPECT_FALSE(op(a).paused || op(b).paused);
    EXPECT_TRUE(received(workers, "A").empty() && received(workers, "B").empty()) << "no command: the control alone";
    EXPECT_FALSE(workers.has("W"));

    // With nothing running, the toggle sends nothing.
    OperationQueue idle;
    // A finished operation does not count as running, so the toggle must leave its paused flag
    // alone.
    idle.operations.emplace_back();
    idle.operations.back().finished = true;
    pause_or_resume_all(idle);
    EXPECT_FALSE(idle.operations.back().paused);
}

TEST_F(QueueRequests, AnswersAreSentToStartedOperationsAndTheQuestionClearedEitherWay) {
    const std::uint64_t a = add("A", "/a");
    const std::uint64_t w = add("W", "/a");
    // The questions are set by hand; no worker event is involved.
    op(a).pending_conflict = "/d/x";
    op(w).pending_conflict = "/d/y";  // a question without a worker: nothing can be sent
    OperationsPanelRequest answer;
    answer.conflict = ConflictAnswer{a, OpAnswer::Rename{"x (2)"}};
    panel(std::move(answer));
    std::optional<OpAnswer> sent = workers.started.at("A").answers.try_recv();
    ASSERT_TRUE(sent && sent->get_if<OpAnswer::Rename>());
    EXPECT_EQ(sent->get_if<OpAnswer::Rename>()->new_name, "x (2)");
    EXPECT_FALSE(op(a).pending_conflict);
    OperationsPanelRequest waiting;
    waiting.conflict = ConflictAnswer{w, OpAnswer::Skip{}};
    panel(std::move(waiting));
    // The question goes away even though no worker could receive the answer.
    EXPECT_FALSE(op(w).pending_conflict);

    // The compact list: a Recycle-Bin answer, then Cancel all on a conflict, then cancel and remove.
    op(a).pending_recycle_failure = std::make_pair(PathString("/d/z"), std::string("denied"));
    QueueListRequest list;
    list.recycle = RecycleAnswer{a, 4};
    carry_out_queue_list_request(queue, std::move(list));
    std::optional<OpAnswer> choice = workers.started.at("A").answers.try_recv();
    ASSERT_TRUE(choice && choice->get_if<OpAnswer::RecycleChoice>());
    EXPECT_EQ(choice->get_if<OpAnswer::RecycleChoice>()->choice, 4);
    EXPECT_FALSE(op(a).pending_recycle_failure);

    QueueListRequest more;
    more.conflict = ConflictAnswer{a, OpAnswer::CancelAll{}};
    // One request acts on both kinds: A runs, so its control is canceled and it stays listed,
    // while W was waiting and leaves the queue right away.
    more.cancel = {a, w};
    more.remove = {a};  // still running: stays
    carry_out_queue_list_request(queue, std::move(more));
    // The Rename and the recycle choice were already taken out above, so Cancel all is the only
    // answer left.
    EXPECT_EQ(received(workers, "A"), (std::vector<std::size_t>{cancel_all}));
    EXPECT_TRUE(workers.started.at("A").control->canceled());
    EXPECT_EQ(labels(), (std::vector<std::string>{"A"}));  // the waiting one is gone, the running one stays
}

TEST_F(QueueRequests, ClearFinishedAndRemoveTakeOnlyEndedOperationsAndCloseHidesThePanel) {
    const std::uint64_t a = add("A", "/a");
    const std::uint64_t b = add("B", "/b");
    add("C", "/a");
    // Setting the flag directly ends the operation for the queue without an event from its worker.
    op(a).finished = true;
    op(b).finished = true;
    op(b).canceled = true;
    QueueListRequest remove;
    remove.remove = {b};
    carry_out_queue_list_request(queue, std::move(remove));
    EXPECT_EQ(labels(), (std::vector<std::string>{"A", "C"}));
    OperationsPanelRequest clear;
    clear.clear_finished = true;
    // Both parts of the request are carried out: the finished A goes and the panel is hidden.
    clear.close = true;
    panel(std::move(clear));
    EXPECT_EQ(labels(), (std::vector<std::string>{"C"}));
    EXPECT_FALSE(visible);
}

}  // namespace
}  // namespace quennel
