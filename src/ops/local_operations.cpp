/*
 * Queues copies, moves, deletions and restores on local disks, and builds the launchers that start
 * their workers. A queue function takes what it needs for the label, disk keys and journal record
 * while the paths are still whole, then moves them into the launcher. The launchers go through
 * launch_operation, which connects the job's channels and starts the task once the scheduler
 * calls. Copies, moves and deletions carry a journal record; moves back and restores, which are
 * themselves undos, do not.
 */
#include "ops/local_operations.h"

#include <optional>
#include <string>
#include <utility>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location_path.h"
#include "ops/launch_operation.h"
#include "ops/local_copy_move.h"
#include "ops/ops_texts.h"
#include "quennelops/copy_move_worker.h"
#include "quennelops/deletion.h"
#include "quennelops/ui_language.h"

// Index of this file:
// [SECTION] Launchers
// [SECTION] Queueing

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Launchers
//-----------------------------------------------------------------------------

namespace {

Launcher launch_copy_move_worker(TaskService& tasks, quennelops::CopyMoveJob job) {
    // Picked before the job is moved away below. The lambda captures the pair of texts rather than
    // a finished string, so the language is settled when the job starts.
    const TextPair running = job.is_move ? ops_texts::move_in_progress : ops_texts::copy_in_progress;
    return launch_operation(
        tasks, [running] { return quennelops::tr(running); }, std::move(job),
        [](quennelops::CopyMoveJob job, TaskContext& task) { quennelops::copy_move_worker(std::move(job), task); });
}

}  // namespace

Launcher launch_copy_move_job(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination, bool is_move, bool verify) {
    // Sets one destination folder and no target list, unlike launch_move_to_targets_job.
    return launch_copy_move_worker(tasks, quennelops::CopyMoveJob{{}, {}, std::move(sources), std::move(destination), is_move, verify, nullptr});
}

Launcher launch_move_to_targets_job(TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets) {
    // The destination is std::nullopt because the targets at the end replace it: sources[i] goes
    // to targets[i], so both lists must keep the same order. The flags true and false mean a move
    // without verification.
    return launch_copy_move_worker(tasks,
                                   quennelops::CopyMoveJob{{}, {}, std::move(sources), std::nullopt, true, false, nullptr, std::move(targets)});
}

Launcher launch_delete_job(TaskService& tasks, std::vector<LocalPath> paths, bool permanent) {
    // The permanent flag is used twice: here for the running text and below in the job, where it
    // decides what the worker does.
    const TextPair running = permanent ? ops_texts::permanent_deletion_running : ops_texts::recycling_running;
    return launch_operation(
        tasks, [running] { return quennelops::tr(running); }, quennelops::DeleteJob{{}, {}, std::move(paths), permanent, nullptr},
        [](quennelops::DeleteJob job, TaskContext& task) { quennelops::delete_worker(std::move(job), task); });
}

Launcher launch_restore_job(TaskService& tasks, std::vector<RecycledItem> items) {
    // RestoreJob takes the recycled items themselves rather than paths.
    return launch_operation(
        tasks, [] { return quennelops::tr(ops_texts::restoring_running); }, quennelops::RestoreJob{{}, {}, std::move(items)},
        [](quennelops::RestoreJob job, TaskContext& task) { quennelops::restore_worker(std::move(job), task); });
}

//-----------------------------------------------------------------------------
// [SECTION] Queueing
//-----------------------------------------------------------------------------

std::uint64_t queue_copy_move(OperationQueue& queue, TaskService& tasks, bool is_move, std::vector<LocalPath> sources, LocalPath destination,
                              bool verify_after_copy) {
    // A copy of the paths as text, because the journal record and the job both need them: the
    // texts end up in the record, the sources in the launcher.
    std::vector<PathString> source_texts = path_texts(sources);
    std::vector<std::string> keys = volume_keys(source_texts);
    if (std::optional<std::string> key = volume_key(destination.str())) keys.push_back(std::move(*key));
    // Sources on one disk and a destination on the same disk leave a single key.
    sort_dedup_paths(keys);
    std::string label = copy_move_label(is_move, destination.str());
    // Must come after the keys, which read source_texts, and before the launcher, which takes the
    // destination. Only the chosen branch runs, so source_texts is moved once.
    JournalRecord record = is_move ? JournalRecord(JournalRecord::Move{std::move(source_texts), destination.str()})
                                   : JournalRecord(JournalRecord::Copy{std::move(source_texts), destination.str()});
    // With the setting on, a copy passes true and a move passes false.
    Launcher launcher = launch_copy_move_job(tasks, std::move(sources), std::move(destination), is_move, verify_after_copy && !is_move);
    return enqueue_operation(queue, is_move ? OperationKind::Move : OperationKind::Copy, std::move(label), std::move(keys), std::move(record),
                             std::move(launcher));
}

std::uint64_t queue_delete(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> paths, bool permanent) {
    std::vector<PathString> texts = path_texts(paths);
    std::vector<std::string> keys = volume_keys(texts);
    sort_dedup_paths(keys);
    // Counted before the texts move into the record on the next line; afterwards the vector would
    // be empty and the label would say 0.
    std::string label = fill(tr(ops_texts::delete_operation_label), {std::to_string(texts.size())});
    // Both kinds of deletion are journaled, and the flag in the record tells them apart.
    JournalRecord record = JournalRecord::Delete{permanent, std::move(texts)};
    return enqueue_operation(queue, OperationKind::Delete, std::move(label), std::move(keys), std::move(record),
                             launch_delete_job(tasks, std::move(paths), permanent));
}

std::uint64_t queue_move_back(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets,
                              std::string_view origin) {
    std::vector<std::string> keys = volume_keys(path_texts(sources));
    std::vector<PathString> folders;
    for (const LocalPath& target : targets) {
        // The keys come from the folders that will receive the items: a target /data/a/x.txt adds
        // /data/a. A target without a parent adds no folder.
        if (std::optional<std::string> folder = path_parent(target.str())) folders.push_back(std::move(*folder));
    }
    // Source and target keys are joined before the dedup, so a move back within one disk lists
    // that disk once.
    for (std::string& key : volume_keys(folders)) keys.push_back(std::move(key));
    sort_dedup_paths(keys);
    // The origin appears in the label alone; the paths to restore come from the targets.
    std::string label = fill(tr(ops_texts::undo_move_label), {utf8_lossy(origin)});
    return enqueue_operation(queue, OperationKind::Move, std::move(label), std::move(keys), std::nullopt,
                             launch_move_to_targets_job(tasks, std::move(sources), std::move(targets)));
}

std::uint64_t queue_restore(OperationQueue& queue, TaskService& tasks, std::vector<RecycledItem> items) {
    std::string label = fill(tr(ops_texts::restore_label), {std::to_string(items.size())});
    // The empty key list means that no disk is waited for. The label above has already read the
    // item count, so the items can be moved here.
    return enqueue_operation(queue, OperationKind::Restore, std::move(label), {}, std::nullopt, launch_restore_job(tasks, std::move(items)));
}

}  // namespace quennel
