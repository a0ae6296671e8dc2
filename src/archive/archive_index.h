// What an archive tab holds: the archive file, the virtual root of its tab paths and its entries.
// The archive readers live in the archive subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "platform/local_files.h"

namespace quennel {

struct ArchiveEntry {
    std::string path;  // inside the archive, "/" separators; a folder's may end with "/"
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
    // The stored Unix mode, type and permission bits; 0 where the archive states none.
    std::uint32_t mode = 0;
};

struct ArchiveIndex {
    LocalPath archive_path;
    // The tab path of the archive's top level: "ARCHIVE/<n>", n counting the openings of the run.
    // A virtual path, never absolute, so it can never be taken for a local folder.
    PathString virtual_root;
    std::vector<ArchiveEntry> entries;
};

// The virtual root of the next archive opening (a new one each call).
PathString next_archive_virtual_root();

// The path inside the archive of a tab path: the components below the virtual root joined with "/";
// empty at the virtual root and when the tab path is not below it.
std::string archive_relative_path(std::string_view virtual_root, std::string_view tab_path);

}  // namespace quennel
