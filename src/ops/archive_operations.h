// The queued jobs that read or write archives: extractions (fs/archive_transfer_jobs.h) and ZIP
// creation (fs/zip_creation.h), started through launch_operation. The workers run as tasks of the
// service given, which outlives the launcher.
#pragma once

#include <vector>

#include "archive/extract_items.h"
#include "core/task_service.h"
#include "ops/operation_queue.h"
#include "platform/local_files.h"

namespace quennel {

// The items copied out of the archive into the destination folder.
Launcher launch_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items);

// Every entry of the archive into the destination folder, which exists; existing files replaced.
Launcher launch_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination);

// "Extract here": the same into a new folder beside the archive, made by the task.
Launcher launch_extract_here(TaskService& tasks, LocalPath archive);

// The sources written into a new ZIP file at the destination.
Launcher launch_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination);

}  // namespace quennel
