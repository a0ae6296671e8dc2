/*
 * Judges a name by its bytes alone: "..." and "a\b" pass, "a/b" does not.
 */
#include "fs/entry_name.h"

namespace quennel {

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace quennel
