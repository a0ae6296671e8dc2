// Creating a ZIP file as a queued operation: the sources (files, and folders with everything below
// them) walked on the task by the transfer engine's walk over the local file system (no link below
// a folder followed to a folder; every unreadable folder and every name a ZIP cannot hold an error
// of the run), then written by the ZIP writer (archive/zip_writer.h).
#pragma once

#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// It asks nothing: no answers channel.
struct ZipJob {
    Sender<quennelops::OpEvent> events;
    std::vector<LocalPath> sources;
    LocalPath destination;
};

// The task's body (launched by ops/archive_operations.h); its output is the event stream.
void zip_creation_worker(ZipJob job, const TaskContext& task);

}  // namespace quennel
