// Reading a file for a preview without ever opening a FIFO, a socket or a device: opening those can
// block, consume data meant for another reader or act on hardware.
#pragma once

#include "core/result.h"
#include "platform/local_path.h"
#include "platform/unique_fd.h"

namespace quennel {

// Whether the path (symbolic links followed) is a regular file now.
bool is_regular_file(const LocalPath& path);

// Opens the path for reading only when it is a regular file: checked before opening, then opened
// without blocking and without becoming a controlling terminal, then checked again on the open
// descriptor (the same file, still regular), so a path swapped in between is refused too. Other
// kinds give the error "Not a regular file" in the interface language. The result is a read-only
// descriptor.
Result<UniqueFd> open_regular_file(const LocalPath& path);

}  // namespace quennel
