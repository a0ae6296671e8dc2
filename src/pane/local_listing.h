// Reading a folder of any location into FileEntry records, in the order its file system gives them;
// a local folder through the local file system.
#pragma once

#include <vector>

#include "core/result.h"
#include "core/task_service.h"
#include "fs/file_system.h"
#include "pane/file_entry.h"
#include "platform/local_files.h"

namespace quennel {

// The entries of a folder, or the error of opening it ("{message} (os error {code})").
using ListingResult = Result<std::vector<FileEntry>>;

// The items of `folder` straight into entries of the listing folder `shared` (the tab path of the
// folder): a name that is not valid UTF-8 is shown with U+FFFD and keeps its bytes in `raw_name`.
ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options);

// Names starting with "." are hidden and left out unless show_hidden is set. Items that vanish or
// cannot be read during the enumeration are left out. Links are listed as themselves (`is_link`,
// never `is_dir`), with the link's own size. Nothing is sorted. Large folders are read by several
// threads: helpers of the task when given one, else system threads joined before the return.
ListingResult list_local_folder(const LocalPath& folder, bool show_hidden);
ListingResult list_local_folder(const LocalPath& folder, bool show_hidden, const TaskContext& task);

}  // namespace quennel
