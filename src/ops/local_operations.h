// The launchers of the queued jobs on local disks: copies and moves, the undo's moves back,
// deletions and restores from the Recycle Bin, which start the quennelops workers through
// launch_operation. The workers run as tasks of the service given, which outlives the launcher.
#pragma once

#include <vector>

#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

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

}  // namespace quennel
