// The two copy workers.
//
// The worker of a local copy or move: plans the items, copies or moves them with conflict
// questions, pause and cancel, removes the folders a move emptied, and verifies copies by SHA-256.
// Small files copied into folders the worker made, and the reading back of copies, run several at a
// time on helper threads; the events still come in the planned order. Trees are walked through
// open folders, so depth beyond the system's path limit is copied whole; a folder that cannot be
// read is reported; a move never goes into another file system mounted inside a folder it moves;
// links given as sources of a copy are followed, links found inside folders are copied as links.
//
// The plain copy of a list of (source, destination) file pairs for the compare window's
// synchronisation: no queue, no questions; an existing destination is replaced (through a temporary
// file).
//
// Index of this file:
// [SECTION] The copy-move worker
// [SECTION] The plain copy of file pairs
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/file_copy.h"
#include "quennelops/op_messages.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] The copy-move worker
//-----------------------------------------------------------------------------

struct CopyMoveJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpAnswer> answers;
    std::vector<quennel::LocalPath> sources;
    // The folder the sources go into; none when each source has its own target.
    std::optional<quennel::LocalPath> destination;
    bool is_move = false;
    bool verify = false;
    const FileSystemCalls* fs = nullptr;  // none: the system's calls
    // When not empty: the target path of each source, in place of destination joined with its name.
    std::vector<quennel::LocalPath> targets = {};
};

struct CopyItem {
    PathString source;
    PathString target;
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_regular = false;  // a regular file when planned
    bool follow = false;      // a link given as a source of a copy: what it points to is copied
    // Of a folder: the source's permission bits and times, given to the folder made for it.
    mode_t mode = 0;
    struct timespec times[2] = {};
};

// The task's body; its output is the event stream, ending with Finished or Canceled. `task` is the
// one the worker runs as: its cancel token stops the worker at its next control point, and its
// service runs the worker's helpers.
void copy_move_worker(CopyMoveJob job, const quennel::TaskContext& task);

// Removes the empty folders of a tree (of any depth), the folder itself last; links are never
// followed.
void prune_empty_dirs(const PathString& folder);

//-----------------------------------------------------------------------------
// [SECTION] The plain copy of file pairs
//-----------------------------------------------------------------------------

struct SyncCopyEvent {
    struct Progress {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    struct Failed {
        PathString path;
        std::string error;
    };
    struct Finished {
        std::uint64_t copied = 0;
        std::uint64_t failed = 0;
    };
    using Value = std::variant<Progress, Failed, Finished>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    SyncCopyEvent(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on
};

using CopyPair = std::pair<PathString, PathString>;

// A pair planned from what a scan saw: when `seen` is set, the destination is written only while it
// is still that (a destination changed since is left alone and reported as Failed, with its path).
// With `destination_root` (a folder above `destination`), every folder from it down to the
// destination's is opened relative to its parent with no link followed (missing ones are made),
// and the copy is written and renamed in that open folder: a link on the way, or at the destination
// itself, is reported as Failed with the link's path, and nothing is written.
struct PlannedCopy {
    PathString source;
    PathString destination;
    std::optional<SeenTarget> seen;
    PathString destination_root = {};
};

// The thread body: every pair in order, Progress or Failed for each, then Finished. The helpers
// that copy parts of a large file are the task's.
void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs, const quennel::TaskContext& task,
                       const FileSystemCalls* fs = nullptr);
void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<PlannedCopy> copies, const quennel::TaskContext& task,
                       const FileSystemCalls* fs = nullptr);

}  // namespace quennelops
