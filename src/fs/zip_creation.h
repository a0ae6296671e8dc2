// Creating a ZIP file as a queued operation: the sources (files, and folders with everything below
// them) walked on the task by the transfer engine's walk over the local file system (no link below
// a folder followed to a folder; every unreadable folder and every name a ZIP cannot hold an error
// of the run), then written by the ZIP writer (archive/zip_writer.h).
#pragma once

#include <vector>

#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

quennelops::OperationHandle spawn_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination);

}  // namespace quennel
