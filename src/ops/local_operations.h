// The queued jobs on local disks: copies and moves, the undo's moves back, deletions and restores
// from the Recycle Bin. Their launchers start the quennelops workers through launch_operation; their
// `queue_*` give each its label, disk keys and journal record. The workers run as tasks of the
// service given, which outlives the launcher.
//
// Index of this file:
// [SECTION] Launchers
// [SECTION] Queueing
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Launchers
//-----------------------------------------------------------------------------

// Starts the copy-move worker with the captured sources, destination and flags (verify as it was
// when the operation was queued); running label "Copy in progress" / "Copie en cours" or "Move in
// progress" / "Deplacement en cours", by the library's language when it starts.
Launcher launch_copy_move_job(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination, bool is_move, bool verify);

// The undo of a move whose items are to go back each to its own path: sources[i] is moved to
// targets[i]; never verified, never over an existing item without the conflict question.
Launcher launch_move_to_targets_job(TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets);

// Deletes the paths, to the Recycle Bin or permanently; running label "Moving to Recycle Bin" /
// "Mise a la corbeille" or "Permanent deletion" / "Suppression definitive".
Launcher launch_delete_job(TaskService& tasks, std::vector<LocalPath> paths, bool permanent);

// Puts recycled items back; running label "Restoring from Recycle Bin" / "Restauration depuis la
// Corbeille".
Launcher launch_restore_job(TaskService& tasks, std::vector<RecycledItem> items);

//-----------------------------------------------------------------------------
// [SECTION] Queueing
//-----------------------------------------------------------------------------

// Queues a local copy or move (kind Copy or Move) with its label, the disk keys of the sources and
// the destination, its journal record and the copy-move launcher; a copy is verified when the
// setting was on at this moment, a move never; the worker runs as a task of `tasks`. Refuses
// nothing. Returns the operation's id.
std::uint64_t queue_copy_move(OperationQueue& queue, TaskService& tasks, bool is_move, std::vector<LocalPath> sources, LocalPath destination,
                              bool verify_after_copy);

// "Delete {n} item(s)": a deletion of the paths (to the Recycle Bin unless permanent) on their
// disks, journaled. Returns the operation's id.
std::uint64_t queue_delete(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> paths, bool permanent);

// The undo of a move, "Undo the move to {origin}": each of `sources` back to its target, on the
// disks of the sources and of the targets' folders, not journaled. Returns the operation's id.
std::uint64_t queue_move_back(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> sources, std::vector<LocalPath> targets,
                              std::string_view origin);

// The undo of a deletion to the Recycle Bin, "Restore {n} item(s) from the Recycle Bin": no disk
// waited for, not journaled. Returns the operation's id.
std::uint64_t queue_restore(OperationQueue& queue, TaskService& tasks, std::vector<RecycledItem> items);

}  // namespace quennel
