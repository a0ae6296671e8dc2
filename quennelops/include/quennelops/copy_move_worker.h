// The worker of a local copy or move: plans the items, copies or moves them with conflict
// questions, pause and cancel, removes the folders a move emptied, and verifies copies by SHA-256.
// Small files copied into folders the worker made, and the reading back of copies, run several at a
// time on helper threads; the events still come in the planned order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/file_system_calls.h"
#include "quennelops/op_messages.h"
#include "quennelops/operation_handle.h"

namespace quennelops {

struct CopyMoveJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpCommand> commands;
    std::vector<quennel::LocalPath> sources;
    // The folder the sources go into; none when each source has its own target.
    std::optional<quennel::LocalPath> destination;
    bool is_move = false;
    bool verify = false;
    const FileSystemCalls* fs = nullptr;  // none: the system's calls
    // When not empty: the target path of each source, in place of destination joined with its name.
    std::vector<quennel::LocalPath> targets = {};
    // The task the worker runs as: its cancel token stops the worker at its next control point, and
    // its service runs the worker's helpers. None: never canceled, helpers on system threads.
    quennel::TaskContext task = {};
};

struct CopyItem {
    PathString source;
    PathString target;
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_regular = false;  // a regular file when planned
};

// Starts the worker as a task of the service and returns the queue's ends of its two channels and
// the running label ("Copy in progress" / "Move in progress", by the library's language flag).
OperationHandle spawn_copy_move(quennel::TaskService& tasks, bool is_move, std::vector<quennel::LocalPath> sources,
                                quennel::LocalPath destination, bool verify);

// A move of each source to its own target path (the undo of a move), never verified.
OperationHandle spawn_move_to_targets(quennel::TaskService& tasks, std::vector<quennel::LocalPath> sources,
                                      std::vector<quennel::LocalPath> targets);

// The task's body; its output is the event stream, ending with Finished or Canceled.
void copy_move_worker(CopyMoveJob job);

// Removes the empty folders of a tree, the folder itself last; links are never followed.
void prune_empty_dirs(const PathString& folder);

}  // namespace quennelops
