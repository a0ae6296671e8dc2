/*
 * Moves a name with renameat2 and, where that is not supported, creates an empty file or folder at
 * the new name and renames over it.
 */
#include "platform/rename_no_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace quennel {

namespace {

// True when `to` lies inside the folder `from`, the one case where EINVAL is the real answer.
bool is_inside(const char* from, const char* to) {
    // The "/" test keeps "/ab" from counting as inside "/a".
    const std::size_t n = std::strlen(from);
    return std::strncmp(from, to, n) == 0 && to[n] == '/';
}

int rename_over_reservation(const char* from, const char* to) {
    struct stat st;
    if (::lstat(from, &st) != 0) return -1;
    const bool is_dir = S_ISDIR(st.st_mode);
    // A folder can only replace an empty folder, and a file only a non-folder, so the reservation
    // must be of the same kind.
    if (is_dir) {
        if (::mkdir(to, 0700) != 0) return -1;
    } else {
        if (!UniqueFd(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)).valid()) return -1;
    }
    if (::rename(from, to) == 0) return 0;
    // The cleanup may change errno, which the caller reads.
    const int saved = errno;
    if (is_dir) {
        ::rmdir(to);
    } else {
        ::unlink(to);
    }
    errno = saved;
    return -1;
}

}  // namespace

int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if ((errno == EINVAL && !is_inside(from, to)) || errno == ENOSYS) return rename_over_reservation(from, to);
    return -1;
}

}  // namespace quennel
