/*
 * Deletes a file, a link or a whole folder tree for good. The path is split into parent and name,
 * the parent is held open, and remove_tree and empty_folder then call each other down the tree,
 * each step relative to an open descriptor and without following links inside it. Mount roots are
 * refused with EBUSY. The first error ends the work, and what was deleted before it stays deleted.
 */
#include "quennelops/permanent_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/local_files.h"
#include "quennelops/os_error.h"

namespace quennelops {

namespace {

// Bounds the rounds in remove_tree when something keeps adding entries to the folder being
// deleted.
constexpr int max_attempts = 50;

int remove_tree(int parent_fd, const char* name, dev_t parent_device);

// Whether the folder `name` is the root of a mount (another file system, or a bind mount).
bool is_mount_root(int parent_fd, const char* name, dev_t parent_device) {
    struct statx sx;
    // A failure here is not reported: the openat that follows in remove_tree meets the missing or
    // unreadable folder and gives its errno.
    if (::statx(parent_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) return false;
    // The mask says whether the attribute is reported at all; when it does not settle the matter,
    // the device numbers decide.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return true;
    return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parent_device;
}

std::vector<std::string> names_in(int fd, int& error) {
    std::vector<std::string> names;
    error = 0;
    // Opening "." anew gives the listing its own read position, so each retry starts at the first
    // entry.
    quennel::UniqueFd list_fd(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!list_fd.valid()) {
        error = errno;
        return names;
    }
    DIR* dir = ::fdopendir(list_fd.get());
    if (dir == nullptr) {
        error = errno;
        return names;
    }
    list_fd.release();  // closed with the stream
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before every call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    error = errno;
    ::closedir(dir);
    return names;
}

// Removes everything inside the open folder `fd` (of device `device`); 0 or the first errno.
int empty_folder(int fd, dev_t device) {
    int error = 0;
    // All names are read before the first deletion, since deleting during a listing can disturb
    // it; the listing's descriptor is also closed before going deeper.
    const std::vector<std::string> names = names_in(fd, error);
    if (error != 0) return error;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Somebody else removed the entry first, which is the wanted result.
            if (errno == ENOENT) continue;
            return errno;
        }
        if (S_ISDIR(st.st_mode)) {
            if (const int e = remove_tree(fd, name.c_str(), device)) return e;
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

int remove_tree(int parent_fd, const char* name, dev_t parent_device) {
    if (is_mount_root(parent_fd, name, parent_device)) return EBUSY;
    const quennel::UniqueFd folder(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno;
    const int fd = folder.get();
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    // A write-protected folder of the user keeps its entries only until the user deletes it.
    const uid_t user = ::geteuid();
    // Listing and emptying a folder takes all three owner bits, for example 0555 becomes 0755.
    // Root does not need them, and another user's folder could not be changed.
    if (user != 0 && st.st_uid == user && (st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    int result = 0;
    for (int attempt = 1;; ++attempt) {
        if ((result = empty_folder(fd, st.st_dev)) != 0) break;
        if (::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0) break;
        result = errno;
        // An entry that appeared after the listing makes the folder non-empty again, so it is
        // emptied once more; after the last attempt that errno is the result.
        if ((result != ENOTEMPTY && result != EEXIST) || attempt == max_attempts) break;
        result = 0;
        ::sched_yield();
    }
    return result;
}

}  // namespace

std::optional<std::string> remove_permanently(const PathString& path_in) {
    std::string path = path_in;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are gone by now, since they would leave an empty name below; "/" itself
    // survives the loop and is refused next.
    if (path.empty()) return os_error_text(ENOENT);
    if (path == "/") return os_error_text(EBUSY);
    const std::size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
    const std::string parent = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return os_error_text(EINVAL);
    const quennel::UniqueFd parent_folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent_folder.valid()) return os_error_text(errno);
    const int parent_fd = parent_folder.get();
    int error = 0;
    struct stat parent_st;
    struct stat st;
    if (::fstat(parent_fd, &parent_st) != 0 || ::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // The parent's device is the measure: a folder on another one is a mount root.
        error = remove_tree(parent_fd, name.c_str(), parent_st.st_dev);
    } else if (::unlinkat(parent_fd, name.c_str(), 0) != 0) {
        error = errno;
    }
    if (error != 0) return os_error_text(error);
    return std::nullopt;
}

}  // namespace quennelops
