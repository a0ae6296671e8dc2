// The short name of a path for lists: its last component when that is a plain name, else the
// whole path.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The last component as text when it is a plain name ("/home/ann/docs" -> "docs"); the whole path
// otherwise ("/" -> "/"). Bytes that are not UTF-8 become U+FFFD.
std::string path_display_name(std::string_view path);

}  // namespace quennel
