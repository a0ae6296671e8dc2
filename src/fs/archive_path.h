// A path inside an archive: its components joined with "/", no leading or trailing "/", empty for
// the archive's top level; each component a plain name (never "", "." or ".."). It is a type of its
// own, with no conversion to or from LocalPath, so an entry's name inside an archive never reaches a
// local file-system call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennel {

class ArchivePath {
public:
    // The top level of the archive.
    ArchivePath() = default;
    // None unless every "/"-separated component is a plain name (no NUL byte); empty text is the top
    // level.
    static std::optional<ArchivePath> from_text(std::string_view text);

    const std::string& str() const { return text_; }
    bool is_top() const { return text_.empty(); }

    // The last component; empty at the top level.
    std::string_view name() const;
    // The parent folder; none at the top level.
    std::optional<ArchivePath> parent() const;
    // This folder joined with a name (one plain component, checked by the caller).
    ArchivePath join(std::string_view name) const;

    bool operator==(const ArchivePath& other) const = default;

private:
    explicit ArchivePath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace quennel
