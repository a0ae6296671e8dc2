// Replacing a file's whole content safely: the new content goes to a temporary file beside the
// target, is flushed to disk, and is renamed over the target, so a reader sees either the old or the
// new content, never a partial file.
#pragma once

#include <string_view>
#include <sys/types.h>

#include "core/result.h"
#include "core/path_string.h"

namespace quennel {

// The file a write to `path` really changes: the final target when `path` is a symbolic link (so a
// replaced file keeps a user's link), else `path` itself.
PathString resolve_link_target(const PathString& path);

// Writes `content` as the whole content of `path` (through a link, see above). The replaced file's
// permission bits are kept; a new file gets `new_file_mode`. On failure the previous file is left
// untouched and the temporary file is removed.
Status write_file_replacing(const PathString& path, std::string_view content, mode_t new_file_mode = 0600);

}  // namespace quennel
