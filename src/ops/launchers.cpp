/*
 * Builds launchers that keep a job's data until they are called, then start a quennelops worker
 * and return the handle through which the queue follows it. Copies and moves leave the channels
 * and the task to the spawn functions, while deletions and restores set up both here. The task
 * service is captured by reference and must outlive the launcher. The lambdas are mutable because
 * they move their captured data into the job, so a launcher is good for one call.
 */
#include "ops/launchers.h"

#include "quennelops/copy_move_worker.h"
#include "quennelops/deletion.h"
#include "quennelops/operation_task.h"
#include "quennelops/ui_language.h"

namespace quennel {

Launcher launch_copy_move_job(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination, bool is_move, bool verify) {
    return Launcher([&tasks, sources = std::move(sources), destination = std::move(destination), is_move, verify]() mutable {
        return quennelops::spawn_copy_move(tasks, is_move, std::move(sources), std::move(destination), verify);
    });
}

// Reuses the copy-move launcher with is_move true and verify false.
Launcher launch_move_back_job(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination) {
    return launch_copy_move_job(tasks, std::move(sources), std::move(destination), true, false);
}

Launcher launch_move_to_targets_job(TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets) {
    return Launcher([&tasks, sources = std::move(sources), targets = std::move(targets)]() mutable {
        return quennelops::spawn_move_to_targets(tasks, std::move(sources), std::move(targets));
    });
}

Launcher launch_delete_job(TaskService& tasks, std::vector<LocalPath> paths, bool permanent) {
    return Launcher([&tasks, paths = std::move(paths), permanent]() mutable {
        // The two channels run in opposite directions: the job gets the event sender and the
        // command receiver, and the handle returned below gets the event receiver and the command
        // sender.
        auto events = make_channel<OpEvent>();
        auto commands = make_channel<OpCommand>();
        // Chosen inside the lambda, so the language is the one in use when the deletion starts.
        // The task start reads the label first; the return then moves it into the handle.
        std::string label(permanent ? quennelops::tr("Suppression definitive", "Permanent deletion")
                                    : quennelops::tr("Mise a la corbeille", "Moving to Recycle Bin"));
        quennelops::start_operation_task(
            tasks, label, quennelops::DeleteJob{std::move(events.sender), std::move(commands.receiver), std::move(paths), permanent, nullptr},
            [](quennelops::DeleteJob job, TaskContext&) { quennelops::delete_worker(std::move(job)); });
        return OperationHandle{std::move(events.receiver), std::move(commands.sender), std::move(label)};
    });
}

Launcher launch_restore_job(TaskService& tasks, std::vector<RecycledItem> items) {
    return Launcher([&tasks, items = std::move(items)]() mutable {
        auto events = make_channel<OpEvent>();
        auto commands = make_channel<OpCommand>();
        std::string label(quennelops::tr("Restauration depuis la Corbeille", "Restoring from Recycle Bin"));
        // The job takes the worker's channel ends and the items, which leaves the opposite ends
        // for the handle.
        quennelops::start_operation_task(tasks, label,
                                         quennelops::RestoreJob{std::move(events.sender), std::move(commands.receiver), std::move(items)},
                                         [](quennelops::RestoreJob job, TaskContext&) { quennelops::restore_worker(std::move(job)); });
        return OperationHandle{std::move(events.receiver), std::move(commands.sender), std::move(label)};
    });
}

}  // namespace quennel
