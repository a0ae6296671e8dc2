// The queued operations that write out of an archive: entries copied out of an archive tab into a
// folder, and a whole archive extracted into a folder. Each is a worker task sending OpEvents and
// stopping at its control points between entries; nothing is ever written outside the destination
// (safe_destination.h), and no link is ever made from an entry.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// One entry to copy out: its listed name in the archive, the path of its target below the
// destination as the archive gives it ("/" separated; checked by the worker), and the folder flag.
struct ExtractItem {
    std::string inner_name;
    std::string relative;
    bool is_dir = false;
    // How many file entries the archive holds under the name: the last is the one copied (as a
    // whole extraction leaves it).
    std::size_t entries = 1;
};

// One selected row of an archive tab: its path inside the archive and its listed name.
struct SelectedArchiveItem {
    std::string inner_name;
    std::string name;
    bool is_dir = false;
};

// For each selected item in order, its own item (target: its name); a folder is followed by every
// index entry below it, in index order, at its place below the folder's target.
std::vector<ExtractItem> copy_out_items(const ArchiveIndex& index, const std::vector<SelectedArchiveItem>& selected);

// Copies the items out of the archive into the destination. Targets that would lie outside it are
// reported ("Unsafe entry path (ignored).") and skipped; an existing item at a target asks the
// conflict question of local copies.
quennelops::OperationHandle spawn_extract_selection(TaskService& tasks, LocalPath archive, LocalPath destination, std::vector<ExtractItem> items);

// Extracts every entry of the archive into the destination folder, which exists (made by the
// caller for "Extract here"). Existing files are replaced.
quennelops::OperationHandle spawn_extract_archive(TaskService& tasks, LocalPath archive, LocalPath destination);

// The folder of "Extract here": the archive's folder joined with its stem, or "{stem} ({n})" for
// the first n from 2 that names nothing, made at once (exclusively, so two extractions never share
// one); the system's error when it cannot be made.
Result<LocalPath> make_extract_here_folder(const LocalPath& archive);

}  // namespace quennel
