// The queued operations that write out of an archive, as runs of the transfer engine
// (fs/transfer_engine.h): entries copied out of an archive tab into a folder, and a whole archive
// extracted into a folder. The plan comes from the archive's index (the central directory of a
// ZIP, the headers of a 7z, read before any data), so the totals of files and bytes come first; the
// source is a reader that reads the planned entries in the plan's order on a helper of the task,
// ahead of the writes; the destination is the chosen folder confined (fs/confined_file_system.h):
// nothing is ever written outside it, and no link is ever made from an entry (a link's target
// becomes a plain file's content). Of a name the archive holds more than once, the last entry is
// written.
#pragma once

#include <vector>

#include "archive/extract_items.h"
#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// A run out of an archive (launched by ops/archive_operations.h). Of a selection: the items are
// copied out of the archive into the destination; targets that would lie outside it are reported
// ("Unsafe entry path (ignored).") and skipped; an existing item at a target asks the conflict
// question of local copies; folders are made first, then the files go in the archive's order. Of
// the whole archive: every entry goes into the destination folder, existing files replaced.
struct ExtractJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpAnswer> answers;
    LocalPath archive;
    LocalPath destination;  // a folder that exists, or for "Extract here" the archive itself
    std::vector<ExtractItem> items = {};
    bool whole = false;
    // "Extract here": a new folder beside the archive (make_extract_here_folder) made by the task,
    // never by the caller's thread; a folder that cannot be made is the run's one error.
    bool make_destination = false;
};

// The task's body; its output is the event stream, ending with Finished or Canceled.
void extraction_worker(ExtractJob job, TaskContext& task);

}  // namespace quennel
