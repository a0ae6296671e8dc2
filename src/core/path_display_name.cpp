/*
 * The short label is cut from the raw bytes first and made displayable UTF-8 after.
 */
#include "core/path_display_name.h"

#include "core/path_text.h"
#include "core/utf8.h"

namespace quennel {

std::string path_display_name(std::string_view path) {
    const std::string_view name = path_file_name(path);
    return utf8_lossy(name.empty() ? path : name);
}

}  // namespace quennel
