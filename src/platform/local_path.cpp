/*
 * Makes local paths from absolute text alone; parent and join build theirs from one already held.
 */
#include "platform/local_path.h"

#include "core/path_text.h"

namespace quennel {

std::optional<LocalPath> LocalPath::from_text(std::string_view text) {
    // A NUL inside would end c_str() early, naming another file.
    if (!is_absolute_path(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    return LocalPath(PathString(text));
}

std::optional<LocalPath> LocalPath::parent() const {
    auto p = path_parent(text_);
    if (!p) return std::nullopt;
    return LocalPath(std::move(*p));
}

LocalPath LocalPath::join(std::string_view name) const { return LocalPath(join_path(text_, name)); }

}  // namespace quennel
