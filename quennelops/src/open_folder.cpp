/*
 * Keeps a folder open together with the path it was opened by, and gives the bare name of a path
 * that lies directly inside it, as calls relative to a descriptor take.
 */
#include "quennelops/open_folder.h"
#include "core/path_text.h"

#include <fcntl.h>

namespace quennelops {

std::shared_ptr<const OpenFolder> OpenFolder::open(const PathString& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::shared_ptr<const OpenFolder>(new OpenFolder(fd, path));
}

const char* OpenFolder::name_of(const PathString& path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos || slash + 1 == path.size() || quennel::path_text_parent(path) != path_) return nullptr;
    // Points into the caller's string, so it is good only while that path lives unchanged.
    return path.c_str() + slash + 1;
}


}  // namespace quennelops
