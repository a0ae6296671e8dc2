/*
 * Lists open folders and asks for item data through system calls relative to a folder's
 * descriptor, so names and the stats made with them refer to one folder even if its path changes
 * meanwhile. A caller opens a folder, reads its names into one byte string with a vector of
 * entries, and then stats single names by descriptor and name. Functions returning int give 0 or
 * the errno value of the failed call. The buffer for raw directory records belongs to the thread
 * and is reused, so names are copied out of it before a read returns.
 */
#include "platform/dir_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quennel {

namespace {

constexpr std::size_t read_buffer_size = 256 * 1024;

// The buffer is allocated on a thread's first call and freed when the thread ends; the next read
// on the same thread overwrites it.
char* read_buffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[read_buffer_size]);
    return buffer.get();
}

ItemKind kind_of_mode(unsigned mode) {
    if (S_ISLNK(mode)) return ItemKind::Link;
    if (S_ISDIR(mode)) return ItemKind::Folder;
    if (S_ISREG(mode)) return ItemKind::File;
    return ItemKind::Other;
}

void fill_stat(const struct statx& sx, ItemStat& out) {
    out.kind = kind_of_mode(sx.stx_mode);
    out.size = sx.stx_size;
    out.modified = file_time_from_unix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    // A kernel that cannot report mount roots leaves the bit out of the mask; the item then counts
    // as no mount root.
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

constexpr unsigned stat_mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO;

// Room for `more` elements past the size, grown at least twofold when it has to grow.
template <class Container>
void make_room(Container& c, std::size_t more) {
    // Reserving just the needed size would copy everything again at each read. With size 100,
    // capacity 120 and 50 more, 150 does not fit and 240 is reserved.
    if (c.size() + more > c.capacity()) c.reserve(std::max(c.size() + more, 2 * c.capacity()));
}

}  // namespace

int open_folder(const LocalPath& folder, UniqueFd& out) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

int open_folder_at(int parent_fd, const char* name, UniqueFd& out) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    out.reset(fd);
    return 0;
}

int read_folder_names(int fd, FolderNames& out) {
    for (;;) {
        bool end = false;
        if (const int err = read_some_folder_names(fd, out, end); err != 0) return err;
        if (end) return 0;
    }
}

int read_some_folder_names(int fd, FolderNames& out, bool& end) {
    char* buffer = read_buffer();
    end = false;
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, read_buffer_size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Zero bytes mark the end of the folder. A read that yields only "." and ".." adds no name
        // yet leaves `end` false, so callers must test `end`, not the number of names.
        if (n == 0) {
            end = true;
            return 0;
        }
        // A record holds its name, its NUL and at least 19 more bytes: room for all at once.
        make_room(out.bytes, static_cast<std::size_t>(n));
        // Records are padded to 8 bytes, so the smallest takes 24: a read of 240 bytes holds at
        // most 10 names.
        make_room(out.names, static_cast<std::size_t>(n) / 24);
        for (ssize_t pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer + pos);
            // Advanced before the dot entries are skipped, or `continue` would meet the same
            // record again.
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            const std::size_t len = std::strlen(name);
            FolderName entry;
            // An offset, not a pointer: `bytes` may move when a later read makes it grow.
            entry.offset = static_cast<std::uint32_t>(out.bytes.size());
            entry.length = static_cast<std::uint32_t>(len);
            entry.type = d->d_type;
            entry.inode = d->d_ino;
            out.bytes.append(name, len + 1);
            out.names.push_back(entry);
        }
        return 0;
    }
}

int stat_item_at(int dir_fd, const char* name, ItemStat& out) {
    struct statx sx;
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, stat_mask, &sx) != 0) return errno;
    fill_stat(sx, out);
    return 0;
}

bool target_is_folder_at(int dir_fd, const char* name) {
    struct statx sx;
    if (::statx(dir_fd, name, AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0) return false;
    return S_ISDIR(sx.stx_mode);
}

int stat_open_folder(int fd, ItemStat& out) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, stat_mask, &sx) != 0) return errno;
    fill_stat(sx, out);
    return 0;
}

int device_of_open_folder(int fd, std::uint64_t& device) {
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0) return errno;
    device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return 0;
}

int item_size_at(int dir_fd, const char* name, std::uint8_t type, std::uint64_t& size, bool& is_folder) {
    struct statx sx;
    const unsigned mask = type == DT_UNKNOWN ? STATX_TYPE | STATX_SIZE : STATX_SIZE;
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, mask, &sx) != 0) return errno;
    // The type is always given (the kernel fills it whatever the mask), which a DT_UNKNOWN needs.
    is_folder = S_ISDIR(sx.stx_mode);
    size = is_folder ? 0 : sx.stx_size;
    return 0;
}

}  // namespace quennel

namespace quennel {

bool folder_names_are_exact(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    bool may_fold = false;  // a file system that can mark folders as case-folding
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2/3/4 share it
        case F2FS_SUPER_MAGIC:
        case TMPFS_MAGIC: may_fold = true; break;
        case BTRFS_SUPER_MAGIC: break;
        default: return false;
    }
    if (!may_fold) return true;
    int flags = 0;
    // ENOTTY or ENOTSUP means the file system keeps no such flags, so the folder cannot be marked
    // as folding; another error leaves the question open and gives false.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return errno == ENOTTY || errno == ENOTSUP;
#ifdef FS_CASEFOLD_FL
    return (flags & FS_CASEFOLD_FL) == 0;
#else
    return (flags & 0x40000000) == 0;
#endif
}

}  // namespace quennel
