// The transfer engine: every transfer in which a side is not a local folder (an upload, a
// download, a copy out of an archive, an extraction, the reading side of ZIP creation) is one run of
// it, between two file systems. It walks the source (list_dir, stat; every refused name an error of
// the job), plans, sends Totals, asks the local copy's conflict question after one stat of each
// target on the destination, writes each file through the destination's open_write (a temporary
// name put in place by commit, never over an item unless the answer was Replace), sends Progress
// (a sample of the running file every 150 ms), checks its task's control between blocks (a cancel
// interrupts the file systems, made for the task, at once, so a stalled server never holds it; a
// temporary left on a server goes over another connection beside the job), verifies by SHA-256
// when asked, and ends with Finished or Canceled. Local-to-local copies are quennelops's.
//
// A file's bytes go by FileSystem::copy, asked of the destination's file system, then of the
// source's (a connection's own download into the local temporary, or its own upload of a whole
// local file); where neither has a way, by blocks read from open_read and written to the stream. Several files go at once where the destination
// asks for it (FileSystem::files_at_once), each lane beyond the first through a file system of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "fs/file_system.h"
#include "fs/file_system_maker.h"
#include "quennelops/op_messages.h"

namespace quennel {

// One chosen item: its path on the source and the name it takes in the destination folder. `info`
// when the caller knows it (a listing's row, a chosen link looked at through); else one stat.
struct TransferSource {
    LocationPath path;
    std::string name;
    std::optional<ItemInfo> info = std::nullopt;
};

// One planned unit of a run: a folder to make or a file to send, in pre-order (a folder before its
// contents).
struct PlannedItem {
    LocationPath source;
    LocationPath target;
    std::uint64_t size = 0;
    bool is_dir = false;
    // A folder only its files imply (no item of the source): a failure to make it is left to them.
    bool implied = false;
    // Given to the target where the destination keeps times.
    std::optional<FileTime> modified = std::nullopt;
    // The permission bits a new file gets at most, where the destination makes them (WriteOptions).
    std::optional<std::uint32_t> permissions = std::nullopt;
};

// What the walk could not take in, reported as an error of the job, never silently left out.
struct PlannedProblem {
    PathString path;
    std::string message;
};

struct TransferPlan {
    std::vector<PlannedItem> items;
    std::vector<PlannedProblem> problems;
};

struct TransferJob {
    Sender<quennelops::OpEvent> events;
    // The queue's answers to the conflict questions (the task's control is the queue's own).
    Receiver<quennelops::OpAnswer> answers;
    // Made for the run's task by a FileSystemMaker, so that its cancel interrupts them.
    FileSystem* source = nullptr;
    FileSystem* destination = nullptr;
    std::vector<TransferSource> sources;
    LocationPath destination_folder;
    // Each file checked against the source's "<file>.sha256" (read whole, up to 64 KiB); the sidecar
    // is written beside a local target (the source's, else one from the digest), never over a file.
    bool verify = false;
    // A link met below a chosen folder that points to a file is sent as that file (a server follows
    // it); otherwise, and for a link to a folder, it is an error "not followed".
    bool links_as_files = false;
    // The events name each file by its target (a download's local file); otherwise by its source.
    bool name_targets = false;
    // Another destination over a connection of its own, made for the task with `services`: the
    // lanes of several files at once.
    FileSystemMaker open_destination = {};
    FileSystemServices services = {};
    // The walk already made, in the order the files are to go (an archive's entries from its index,
    // in the archive's order); none: the run walks `sources`.
    std::optional<TransferPlan> plan = std::nullopt;
    // An existing target is replaced with no question (an extraction of a whole archive).
    bool replace_existing = false;
    // Removes the temporary a canceled file left on the destination (or a failed one whose own
    // connection could not remove it), over a connection of its own, beside the job; true when it
    // was gone by `deadline` (else it is left, recorded, to a later connection).
    std::function<bool(const LocationPath& temporary, std::chrono::steady_clock::time_point deadline)> remove_after_cancel = {};
};

// The side of a copy that failed.
enum class CopySide : std::uint8_t { Source, Destination };

// The one copy of a file's bytes by blocks: the source's stream (open_read) read into `out`, the
// control asked before each block (a cancel ends it Canceled), each block counted in `progress`.
// Blocks of 1 MiB, smaller for a file of a known smaller `size`. A failure tells its side in `failed`.
TransferResult copy_blocks(FileSystem& from, const LocationPath& source, std::optional<std::uint64_t> size, OutputStream& out,
                           ProgressCounter& progress, OperationControl& control, CopySide* failed = nullptr);

// The walk of a run by itself, for a writer that is no file system (ZIP creation): the chosen items
// and everything below their folders (a local folder's names in byte order), each target below
// `destination_folder`; the events of a problem name its source. Its listings run in `task`.
TransferPlan plan_transfer(FileSystem& source, const std::vector<TransferSource>& sources, const LocationPath& destination_folder,
                           bool links_as_files, const TaskContext& task);

// The thread body of a task; everything it reports goes through the job's events. The task's
// helpers run the progress ticker, or the lanes of several files at once.
void run_transfer(TransferJob job, const TaskContext& task);

}  // namespace quennel
