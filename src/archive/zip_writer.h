// Writing a ZIP file from walked items (the queued ZIP creation walks its sources with the transfer
// engine's walk, fs/zip_creation.h): entry by entry through libarchive to a temporary file beside
// the destination, which replaces the destination only when the archive is complete. A failed run
// leaves an existing file as it was; a canceled one too, and where no file stood, it leaves a valid
// ZIP of the entries written before the cancel.
#pragma once

#include <string>
#include <vector>

#include "core/channel.h"
#include "core/operation_control.h"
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

// Something the walk could not take in: one error of the run, before the entries.
struct ZipProblem {
    PathString path;
    std::string message;
};

// The proposed file name: "{stem}.zip" of the single source, else "archive.zip".
std::string proposed_zip_name(const std::vector<LocalPath>& sources);

// The run's body, on a task's thread: Totals (the items), the problems, then the entries. Folders
// are stored (0o40755), files deflated at level 6 (0o100644); every entry is dated with the moment
// writing starts. Only regular files (links followed to one) are read: anything else is reported
// and skipped, and so is the destination itself.
void write_zip(const Sender<quennelops::OpEvent>& events, OperationControl& control, const std::vector<ZipItem>& items,
               const std::vector<ZipProblem>& problems, const LocalPath& destination);

}  // namespace quennel
