// Reading local folders: names with large getdents64 reads, item data with statx relative to the
// open folder (links not followed, no automount, no forced sync on network file systems).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/format.h"
#include "platform/local_files.h"

namespace quennel {

// Opens a folder for reading; 0 or the errno value.
int open_folder(const LocalPath& folder, UniqueFd& out);
// Opens the sub-folder name of an open folder, never through a symbolic link; 0 or the errno value.
int open_folder_at(int parent_fd, const char* name, UniqueFd& out);

// One name of a folder: its bytes live in FolderNames::bytes (NUL-terminated there).
struct FolderName {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t type = 0;    // the DT_* value of the directory entry (DT_UNKNOWN when not given)
    std::uint64_t inode = 0;  // of the entry itself (a mount point's, not the mounted root's)
};

struct FolderNames {
    std::string bytes;
    std::vector<FolderName> names;

    std::string_view name(const FolderName& n) const { return {bytes.data() + n.offset, n.length}; }
    const char* c_name(const FolderName& n) const { return bytes.data() + n.offset; }
};

// Appends every name of the open folder except "." and ".."; 0, or the errno value of a failed
// read (the names read before it are kept).
int read_folder_names(int fd, FolderNames& out);
// Appends the names of one large read of the open folder; `end` tells that the folder had no more.
int read_some_folder_names(int fd, FolderNames& out, bool& end);

enum class ItemKind : std::uint8_t { File, Folder, Link, Other };

struct ItemStat {
    ItemKind kind = ItemKind::Other;
    std::uint64_t size = 0;
    FileTime modified = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool mount_root = false;  // the root of a mount (bind mounts of the same device included)
};

// The item name of an open folder, the link itself for a symbolic link; 0 or the errno value.
int stat_item_at(int dir_fd, const char* name, ItemStat& out);
// The open folder itself.
int stat_open_folder(int fd, ItemStat& out);
// The device of the open folder (the fewest fields asked); 0 or the errno value.
int device_of_open_folder(int fd, std::uint64_t& device);
// The bytes an item of an open folder counts for in a folder size, the link itself for a
// symbolic link, with the fewest fields asked: the size, and the kind only when the directory
// entry did not give it (type DT_UNKNOWN). Sets is_folder for a folder (its size is not counted);
// 0 or the errno value.
int item_size_at(int dir_fd, const char* name, std::uint8_t type, std::uint64_t& size, bool& is_folder);
// Whether the item name of an open folder, links followed, is a folder (false when it cannot be
// reached).
bool target_is_folder_at(int dir_fd, const char* name);
// Whether the open folder is known to look names up byte for byte: on a file system that never
// folds letter case, and not a case-folding folder. False when unknown (vfat, network, FUSE…).
bool folder_names_are_exact(int fd);

}  // namespace quennel
