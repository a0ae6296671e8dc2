/*
 * Keeps the rule for a server path in from_text alone: parent() and join() start from text that
 * has passed it and do not test their result again.
 */
#include "fs/remote_path.h"

#include "core/path_text.h"

namespace quennel {

std::optional<RemotePath> RemotePath::from_text(std::string_view text) {
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    return RemotePath(std::string(text));
}

std::optional<RemotePath> RemotePath::parent() const {
    auto p = path_parent(text_);
    if (!p) return std::nullopt;
    return RemotePath(std::move(*p));
}

RemotePath RemotePath::join(std::string_view name) const { return RemotePath(join_path(text_, name)); }

}  // namespace quennel
