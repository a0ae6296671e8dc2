// The disk key of a local path: the mount point holding it. Operations on one disk key run one at a
// time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/mounts.h"
#include "core/path_string.h"

namespace quennel {

// The mount point of an absolute path, after lexical clean-up ("a//b/./c/.." reads "a/b"); none for
// a relative path (remote and archive paths are never absolute local paths). Reads the current
// mount table.
std::optional<std::string> volume_key(const PathString& path);

// The same against a given mount table.
std::optional<std::string> volume_key(const std::vector<MountEntry>& mounts, const PathString& path);

}  // namespace quennel
