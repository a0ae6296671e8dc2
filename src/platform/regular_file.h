// Reading a file for a preview without ever opening a FIFO, a socket or a device: opening those can
// block, consume data meant for another reader or act on hardware.
#pragma once

#include "core/result.h"
#include "platform/local_path.h"

namespace quennel {

// Whether the path (symbolic links followed) is a regular file now.
bool is_regular_file(const LocalPath& path);

// A read-only descriptor, closed when the object goes.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(int fd) : fd_(fd) {}
    ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Opens the path for reading only when it is a regular file: checked before opening, then opened
// without blocking and without becoming a controlling terminal, then checked again on the open
// descriptor (the same file, still regular), so a path swapped in between is refused too. Other
// kinds give the error "Not a regular file" in the interface language.
Result<ReadOnlyFile> open_regular_file(const LocalPath& path);

}  // namespace quennel
