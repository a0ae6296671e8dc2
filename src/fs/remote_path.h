// A path on a remote server: the absolute path the connection's protocol names a file by. It is a
// type of its own, with no conversion to or from LocalPath, so a server path never reaches a local
// file-system call and a local path is never sent to a server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennel {

class RemotePath {
public:
    // None unless the text starts with "/" and holds no NUL byte (it is kept as given).
    static std::optional<RemotePath> from_text(std::string_view text);

    const std::string& str() const { return text_; }

    // The parent folder; none for "/".
    std::optional<RemotePath> parent() const;
    // This folder joined with a name (one plain component, checked by the caller).
    RemotePath join(std::string_view name) const;

    bool operator==(const RemotePath& other) const = default;

private:
    explicit RemotePath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace quennel
