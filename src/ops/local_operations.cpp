#include "ops/local_operations.h"

#include <optional>
#include <utility>

#include "core/text.h"
#include "ops/launch_operation.h"
#include "ops/ops_texts.h"
#include "quennelops/copy_move_worker.h"
#include "quennelops/deletion.h"
#include "quennelops/ui_language.h"

namespace quennel {

namespace {

Launcher launch_copy_move_worker(TaskService& tasks, quennelops::CopyMoveJob job) {
    const TextPair running = job.is_move ? ops_texts::move_in_progress : ops_texts::copy_in_progress;
    return launch_operation(
        tasks, [running] { return quennelops::tr(running); }, std::move(job),
        [](quennelops::CopyMoveJob job, TaskContext& task) { quennelops::copy_move_worker(std::move(job), task); });
}

}  // namespace

Launcher launch_copy_move_job(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination, bool is_move, bool verify) {
    return launch_copy_move_worker(tasks, quennelops::CopyMoveJob{{}, {}, std::move(sources), std::move(destination), is_move, verify, nullptr});
}

Launcher launch_move_to_targets_job(TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets) {
    return launch_copy_move_worker(tasks, quennelops::CopyMoveJob{{}, {}, std::move(sources), std::nullopt, true, false, nullptr, std::move(targets)});
}

Launcher launch_delete_job(TaskService& tasks, std::vector<LocalPath> paths, bool permanent) {
    const TextPair running = permanent ? ops_texts::permanent_deletion_running : ops_texts::recycling_running;
    return launch_operation(
        tasks, [running] { return quennelops::tr(running); }, quennelops::DeleteJob{{}, {}, std::move(paths), permanent, nullptr},
        [](quennelops::DeleteJob job, TaskContext& task) { quennelops::delete_worker(std::move(job), task); });
}

Launcher launch_restore_job(TaskService& tasks, std::vector<RecycledItem> items) {
    return launch_operation(
        tasks, [] { return quennelops::tr(ops_texts::restoring_running); }, quennelops::RestoreJob{{}, {}, std::move(items)},
        [](quennelops::RestoreJob job, TaskContext& task) { quennelops::restore_worker(std::move(job), task); });
}

}  // namespace quennel
