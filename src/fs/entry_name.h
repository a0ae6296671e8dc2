// What a name must be to stand for one entry of a folder.
#pragma once

#include <string_view>

namespace quennel {

// One plain path component: not empty, not "." or "..", without "/" or a NUL byte. A name from a
// server or an archive that is not one would make a path outside its folder.
bool is_plain_name(std::string_view name);

}  // namespace quennel
