// A path of the local file system. Only absolute paths are local paths, and every local file-system
// service takes this type, so the virtual path of a remote or archive tab (never absolute) cannot
// reach a local call by mistake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/path_string.h"

namespace quennel {

class LocalPath {
public:
    // None unless the text is an absolute path (it is kept as given, not resolved).
    static std::optional<LocalPath> from_text(std::string_view text);

    const PathString& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

    // The parent folder; none for "/".
    std::optional<LocalPath> parent() const;
    // This folder joined with a name.
    LocalPath join(std::string_view name) const;

    bool operator==(const LocalPath& other) const = default;

private:
    explicit LocalPath(PathString text) : text_(std::move(text)) {}
    PathString text_;
};

}  // namespace quennel
