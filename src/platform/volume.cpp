/*
 * Turns an absolute path into the mount point that holds it: the path is first tidied purely as
 * text, then looked up in a mount table, either the caller's or one read for the call.
 */
#include "platform/volume.h"

namespace quennel {

namespace {

PathString lexically_clean(const PathString& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == PathString::npos) end = path.size();
        const std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    PathString clean;
    for (const std::string& part : parts) clean += "/" + part;
    return clean.empty() ? PathString("/") : clean;
}

}  // namespace

std::optional<std::string> volume_key(const std::vector<MountEntry>& mounts, const PathString& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return mount_point_of(mounts, lexically_clean(path));
}

std::optional<std::string> volume_key(const PathString& path) {
    // Tested here as well, so that a relative path costs no mount table read.
    if (path.empty() || path.front() != '/') return std::nullopt;
    return volume_key(read_mounts(), path);
}

}  // namespace quennel
