/*
 * Builds the one table of system calls that file operations go through, so that code which is
 * handed the table can run on other calls too. Most entries pass straight to the kernel and report
 * failure as it does, by result and errno. The exception is the rename, which steps down from a
 * kernel flag to a hard link to a look at the target name.
 */
#include "quennelops/file_system_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quennelops {

namespace {

int rename_file(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
    if (replace) return ::renameat(from_folder, from, to_folder, to);
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS are taken to mean that the flag is not supported; every other errno,
    // EEXIST among them, goes to the caller as it is.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (::linkat(from_folder, from, to_folder, to, 0) == 0) {
        ::unlinkat(from_folder, from, 0);
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    // Not following links makes a dangling link count as a taken name.
    if (::fstatat(to_folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_folder, from, to_folder, to);
}

}  // namespace

const FileSystemCalls& real_file_system_calls() {
    static const FileSystemCalls calls{
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int in, int out, std::size_t size) { return ::copy_file_range(in, nullptr, out, nullptr, size, 0); },
        [](int in, int out) { return ::ioctl(out, FICLONE, in); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::syncfs(fd); },
        rename_file,
        [](const char* path) { return ::unlink(path); },
    };
    return calls;
}

}  // namespace quennelops
