// The file-system calls through which the copy workers write, replace and remove files. Tests give
// the workers a copy with some calls replaced to make a chosen write, flush or rename fail.
// Every call returns -1 and sets errno on failure, like the system call it stands for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace quennelops {

struct FileSystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    // Copies up to size bytes from in to out at their file offsets, in the kernel (a data write).
    std::function<ssize_t(int in, int out, std::size_t size)> copy_file_range;
    // Makes out share in's blocks (reflink).
    std::function<int(int in, int out)> clone_file;
    std::function<int(int fd)> fsync;
    // Flushes the whole file system that fd lies on.
    std::function<int(int fd)> syncfs;
    // Renames `from` to `to`, each a name in its folder's fd or a path (AT_FDCWD); with replace
    // false an existing `to` makes it fail with EEXIST.
    std::function<int(int from_folder, const char* from, int to_folder, const char* to, bool replace)> rename;
    std::function<int(const char* path)> unlink;
};

// The system's own calls.
const FileSystemCalls& real_file_system_calls();

}  // namespace quennelops
