// Whether a stored or given path names a folder that exists now.
#pragma once

#include <string_view>

namespace quennel {

// True for an absolute path whose metadata (symbolic links followed) says it is a folder; false
// for a file, a missing or unreadable path and a path that is not absolute.
bool is_existing_local_folder(std::string_view path);

}  // namespace quennel
