// Creating a ZIP file as a queued operation: the sources (files, and folders with everything below
// them) walked without following links, then written entry by entry through libarchive to a
// temporary file beside the destination, which replaces the destination only when the archive is
// complete. A failed or canceled run leaves an existing file as it was.
#pragma once

#include <string>
#include <vector>

#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennel {

// At most this many entries and this many bytes per entry (no ZIP64 large-file option).
inline constexpr std::size_t max_zip_entries = 65'535;
inline constexpr std::uint64_t max_zip_entry_size = 0xFFFFFFFFull;

// One entry to write.
struct ZipItem {
    std::string zip_name;  // "/" separators; folders end with "/"
    LocalPath source;
    bool is_dir = false;
};

// The items of the sources in order: a folder (not a link) gives its own item, then what a walk
// below it yields (a folder before its contents, unreadable places skipped); anything else gives one
// file item. A source without a plain last name is skipped.
std::vector<ZipItem> zip_items(const std::vector<LocalPath>& sources);

// The proposed file name: "{stem}.zip" of the single source, else "archive.zip".
std::string proposed_zip_name(const std::vector<LocalPath>& sources);

// Folders are stored (0o40755), files deflated at level 6 (0o100644); every entry is dated with the
// moment writing starts. Only regular files (links followed to one) are read: anything else is
// reported and skipped, and so is the destination itself.
quennelops::OperationHandle spawn_create_zip(TaskService& tasks, std::vector<LocalPath> sources, LocalPath destination);

}  // namespace quennel
