// A short text naming a path in lists: its last component, or the whole path.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The last component when it is a plain name, else the whole path; invalid UTF-8 shown as U+FFFD.
std::string path_display_name(std::string_view path);

}  // namespace quennel
