/*
 * Runs a trash worker on a thread of its own and keeps its events as text until the worker closes
 * its channel. run_delete and run_restore each make one channel for events and one for answers,
 * pack the worker's ends into a job and pass the other ends to `run`. There each event is first
 * recorded and then shown to the Answer callback, which may reply or use the control before the
 * next one is read. At the end the answers channel is closed and the thread joined, so a returned
 * WorkerEvents is complete.
 */
#include "trash_worker_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include "support/local_paths.h"

namespace quennelops::test {

namespace {

// The slash in the prefix keeps similar names apart: with the root /t/work, /t/work/a becomes a,
// while /t/work2/a stays whole.
std::string shown(const std::string& root, const PathString& path) {
    const std::string prefix = root + "/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// Messages go to `failures` and not into the line, so tests can compare the course of a run
// without its wording.
void record(const std::string& root, OpEvent& event, WorkerEvents& out) {
    std::string line = std::visit(
        [&](auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, OpEvent::Totals>) {
                return "Totals " + std::to_string(e.files) + " " + std::to_string(e.bytes);
            } else if constexpr (std::is_same_v<T, OpEvent::Progress>) {
                // Trash operations count items, not bytes, so both byte counts have to be zero.
                EXPECT_EQ(e.done_bytes + e.total_bytes, 0u);
                return "Progress " + shown(root, e.current) + " " + std::to_string(e.done_files) + "/" + std::to_string(e.total_files);
            } else if constexpr (std::is_same_v<T, OpEvent::Error>) {
                out.failures.push_back(e.message);
                return "Error " + shown(root, e.path);
            } else if constexpr (std::is_same_v<T, OpEvent::RecycleFailed>) {
                out.failures.push_back(e.error);
                return "RecycleFailed " + shown(root, e.path);
            } else if constexpr (std::is_same_v<T, OpEvent::Recycled>) {
                out.recycled = e.items;
                return "Recycled " + std::to_string(e.items.size());
            } else if constexpr (std::is_same_v<T, OpEvent::Finished>) {
                return "Finished " + std::to_string(e.done) + " " + std::to_string(e.errors);
            } else if constexpr (std::is_same_v<T, OpEvent::Canceled>) {
                return "Canceled";
            } else if constexpr (std::is_same_v<T, OpEvent::Placed>) {
                return "Placed " + shown(root, e.target);
            } else {
                return "Conflict " + e.path;
            }
        },
        event.value);
    out.lines.push_back(std::move(line));
}

// The job owns the worker's ends of the channels and moves into the thread. When the worker is
// done its sender goes, which is what ends the loop here.
template <class Job, class Body>
WorkerEvents run(const std::string& root, Body body, Job job, quennel::Receiver<OpEvent> events, quennel::Sender<OpAnswer> answers,
                 const Answer& answer, const BeforeStart& before) {
    WorkerEvents out;
    auto control = std::make_shared<quennel::OperationControl>();
    // Called before the thread exists, so a pause set here is already in force when the worker
    // starts.
    if (before) before(*control);
    std::thread thread(body, std::move(job), quennel::TaskContext(control));
    for (;;) {
        std::optional<OpEvent> event = events.recv_timeout(std::chrono::seconds(20));
        if (!event) {
            // A timeout and a closed channel both give an empty event; the timeout alone is a
            // failure.
            if (!events.disconnected()) ADD_FAILURE() << "worker silent for 20 s";
            break;
        }
        record(root, *event, out);
        if (answer) answer(*event, answers, *control);
    }
    // Has to come before the join: a worker still waiting for an answer ends when the channel
    // closes, whereas joining first could wait forever.
    answers.reset();
    thread.join();
    return out;
}

}  // namespace

WorkerEvents run_delete(const std::string& root, std::vector<PathString> paths, bool permanent, const Answer& answer, const RecycleBinCalls* bin,
                        const BeforeStart& before) {
    auto events = quennel::make_channel<OpEvent>();
    auto answers = quennel::make_channel<OpAnswer>();
    // `bin` is kept as a plain pointer and has to stay valid until `run` has joined the thread.
    DeleteJob job{std::move(events.sender), std::move(answers.receiver), quennel::test::local_paths(paths), permanent, bin};
    return run(root, delete_worker, std::move(job), std::move(events.receiver), std::move(answers.sender), answer, before);
}

WorkerEvents run_restore(const std::string& root, std::vector<RecycledItem> items, const Answer& answer, const BeforeStart& before) {
    auto events = quennel::make_channel<OpEvent>();
    auto answers = quennel::make_channel<OpAnswer>();
    RestoreJob job{std::move(events.sender), std::move(answers.receiver), std::move(items)};
    return run(root, restore_worker, std::move(job), std::move(events.receiver), std::move(answers.sender), answer, before);
}

}  // namespace quennelops::test
