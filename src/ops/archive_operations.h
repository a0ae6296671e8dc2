// The queued jobs that read or write archives: extractions (fs/archive_transfer_jobs.h) and ZIP
// creation (fs/zip_creation.h), started through launch_operation, and their `queue_*`, which give
// each its label and disk keys (none is journaled). The workers run as tasks of the service given,
// which outlives the launcher.
//
// Index of this file:
// [SECTION] Launchers
// [SECTION] Queueing
#pragma once

#include <cstdint>
#include <vector>

#include "archive/extract_items.h"
#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Launchers
//-----------------------------------------------------------------------------

// The items copied out of the archive into the destination folder.
Launcher launch_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items);

// Every entry of the archive into the destination folder, which exists; existing files replaced.
Launcher launch_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination);

// "Extract here": the same into a new folder beside the archive, made by the task.
Launcher launch_extract_here(TaskService& tasks, LocalPath archive);

// The sources written into a new ZIP file at the destination.
Launcher launch_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination);

//-----------------------------------------------------------------------------
// [SECTION] Queueing
//-----------------------------------------------------------------------------

// Each returns the operation's id. "Extract to {destination}", on the disks of the archive and the
// destination.
std::uint64_t queue_extract_archive(OperationQueue& queue, TaskService& tasks, LocalPath archive, LocalPath destination);
std::uint64_t queue_extract_selection(OperationQueue& queue, TaskService& tasks, LocalPath archive, LocalPath destination,
                                      std::vector<ExtractItem> items);

// "Extract to {folder}" with the folder the job first tries beside the archive (named by its stem,
// "archive" without one), on the disks of the archive and that folder.
std::uint64_t queue_extract_here(OperationQueue& queue, TaskService& tasks, LocalPath archive);

// "Compress to {destination}", on the disks of the sources and the destination.
std::uint64_t queue_compress_zip(OperationQueue& queue, TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination);

}  // namespace quennel
