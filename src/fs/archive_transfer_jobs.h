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
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// Copies the items out of the archive into the destination. Targets that would lie outside it are
// reported ("Unsafe entry path (ignored).") and skipped; an existing item at a target asks the
// conflict question of local copies. Folders are made first, then the files go in the archive's
// order.
quennelops::OperationHandle spawn_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination,
                                                    std::vector<ExtractItem> items);

// Extracts every entry of the archive into the destination folder, which exists (made by the
// caller for "Extract here"). Existing files are replaced.
quennelops::OperationHandle spawn_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination);

// "Extract here": the same into a new folder beside the archive (make_extract_here_folder), made by
// the task, never by the caller's thread. A folder that cannot be made is the run's one error.
quennelops::OperationHandle spawn_extract_here(TaskService& tasks, LocalPath archive);

}  // namespace quennel
