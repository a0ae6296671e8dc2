// The copy of a file of a server or an archive that the system opener is handed: a run of the
// transfer engine (fs/transfer_engine.h) from the location's file system into "quennel_open" of
// the private temporary folder, streamed whatever its size, replacing an earlier copy of the name
// once whole. It runs as a queued operation's task: progress, pause and cancel are the queue's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/file_system_maker.h"
#include "fs/location_path.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// The folder "quennel_open" of the private temporary folder, made when missing (mode 0700); an
// item of that name that is no folder of the user's (a link) is refused.
Result<LocalPath> open_copies_folder();

struct OpenCopyJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpAnswer> answers;
    // The file system of the file's location, made on the task's thread (a connection of its own).
    FileSystemMaker maker;
    FileSystemServices services = {};
    LocationPath source;
    std::string name;                                  // the copy's name: the file's own
    std::optional<std::uint64_t> size = std::nullopt;  // from the listing
    // Takes the copy's path once its folder is there (before the connecting): a job that sent none
    // failed on the folder.
    Sender<LocalPath> copy = {};
};

// Totals, Progress and Finished or Canceled as every transfer (a cancel while it connects included);
// a folder or a connection that cannot be had is one error and Finished{0, 1}.
void open_copy_worker(OpenCopyJob job, const TaskContext& task);

}  // namespace quennel
