/*
 * Maps the paths of an operation to the keys of the disks they lie on, and reduces such key lists
 * to distinct entries.
 */
#include "ops/disk_keys.h"

#include <algorithm>

namespace quennel {

std::vector<std::string> volume_keys(const std::vector<PathString>& paths) {
    // Read once, so the whole list is matched against the same mount table.
    const std::vector<MountEntry> mounts = read_mounts();
    std::vector<std::string> keys;
    for (const PathString& path : paths) {
        // A path without a key is skipped, so positions in the result need not match those in
        // paths.
        if (auto key = volume_key(mounts, path)) keys.push_back(std::move(*key));
    }
    return keys;
}

std::vector<std::string> operation_disks(const PathString& source, const PathString& destination) {
    return volume_keys({source, destination});
}

void sort_dedup_paths(std::vector<std::string>& texts) {
    if (texts.size() < 2) return;
    // std::unique drops equal neighbours only, hence the sort first.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

}  // namespace quennel
