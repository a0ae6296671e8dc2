// The mounted file systems, read from /proc/self/mountinfo, and the disk key of a local path.
//
// Index of this file:
// [SECTION] The mount table
// [SECTION] Disk keys
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The mount table
//-----------------------------------------------------------------------------

struct MountEntry {
    std::string mount_point;  // unescaped
    std::string fs_type;
    std::string source;   // device or share, unescaped
    std::string options;  // per-mount options (ro, rw, …)
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// Parses mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The current mount table (empty when /proc is not mounted).
std::vector<MountEntry> read_mounts();

// The mount point holding an absolute path: the longest mount point that is a prefix of it, by
// whole path components ("/" when nothing longer matches). The path is not resolved.
std::string mount_point_of(const std::vector<MountEntry>& mounts, std::string_view path);

// Pseudo and virtual file systems that hold no user files (proc, sysfs, cgroup, devpts, …).
bool is_pseudo_filesystem(std::string_view fs_type);

//-----------------------------------------------------------------------------
// [SECTION] Disk keys
//-----------------------------------------------------------------------------

// The disk key of a local path: the mount point holding it. Operations on one disk key run one at a
// time.

// The mount point of an absolute path, after lexical clean-up ("a//b/./c/.." reads "a/b"); none for
// a relative path (remote and archive paths are never absolute local paths). Reads the current
// mount table.
std::optional<std::string> volume_key(const PathString& path);

// The same against a given mount table.
std::optional<std::string> volume_key(const std::vector<MountEntry>& mounts, const PathString& path);

}  // namespace quennel
