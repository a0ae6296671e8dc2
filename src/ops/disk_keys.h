// The disk keys of an operation's paths.
#pragma once

#include <string>
#include <vector>

#include "core/path_text.h"
#include "platform/mounts.h"

namespace quennel {

// The key of each path that has one, in the order of the paths (duplicates kept).
std::vector<std::string> volume_keys(const std::vector<PathString>& paths);

// The source's key, then the destination's, each when it has one.
std::vector<std::string> operation_disks(const PathString& source, const PathString& destination);

// Sorts byte-wise and removes duplicates, in place.
void sort_dedup_paths(std::vector<std::string>& texts);

}  // namespace quennel
