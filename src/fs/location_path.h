// The path of an item of any location: a local path, a path on a server, or a path inside an
// archive. The kind travels with the path, and no alternative converts into another.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "fs/archive_path.h"
#include "fs/remote_path.h"
#include "platform/local_path.h"

namespace quennel {

using LocationPath = std::variant<LocalPath, RemotePath, ArchivePath>;

inline const LocalPath* local_path_of(const LocationPath& path) { return std::get_if<LocalPath>(&path); }
inline const RemotePath* remote_path_of(const LocationPath& path) { return std::get_if<RemotePath>(&path); }
inline const ArchivePath* archive_path_of(const LocationPath& path) { return std::get_if<ArchivePath>(&path); }

// The texts of local paths, for records and messages (a file-system call takes the paths).
std::vector<PathString> path_texts(const std::vector<LocalPath>& paths);
// The local paths of texts, in order; none when one of them is not an absolute path.
std::optional<std::vector<LocalPath>> local_paths_of(const std::vector<PathString>& texts);

}  // namespace quennel
