// Reading local folders: names with large getdents64 reads, item data with statx relative to the
// open folder (links not followed, no automount, no forced sync on network file systems).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_time.h"
#include "platform/local_path.h"

namespace quennel {

// An open folder descriptor, closed with the object.
class DirFd {
public:
    DirFd() = default;
    explicit DirFd(int fd) : fd_(fd) {}
    DirFd(DirFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DirFd& operator=(DirFd&& other) noexcept;
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    ~DirFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens a folder for reading; 0 or the errno value.
int open_folder(const LocalPath& folder, DirFd& out);
// Opens the sub-folder name of an open folder, never through a symbolic link; 0 or the errno value.
int open_folder_at(int parent_fd, const char* name, DirFd& out);

// One name of a folder: its bytes live in FolderNames::bytes (NUL-terminated there).
struct FolderName {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t type = 0;  // the DT_* value of the directory entry (DT_UNKNOWN when not given)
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

enum class ItemKind : std::uint8_t { File, Folder, Link, Other };

struct ItemStat {
    ItemKind kind = ItemKind::Other;
    std::uint64_t size = 0;
    FileTime modified = 0;
    std::uint64_t device = 0;
};

// The item name of an open folder, the link itself for a symbolic link; 0 or the errno value.
int stat_item_at(int dir_fd, const char* name, ItemStat& out);
// The open folder itself.
int stat_open_folder(int fd, ItemStat& out);

}  // namespace quennel
