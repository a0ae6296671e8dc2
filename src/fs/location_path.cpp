// Index of this file:
// [SECTION] Remote paths
// [SECTION] Archive paths
// [SECTION] Paths of any location

#include "fs/location_path.h"

#include "core/path_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Remote paths
//-----------------------------------------------------------------------------

std::optional<RemotePath> RemotePath::from_text(std::string_view text) {
    // Nothing is normalised, so "/a" and "/a/" are two different paths to operator==.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    return RemotePath(std::string(text));
}

std::optional<RemotePath> RemotePath::parent() const {
    auto p = path_parent(text_);
    if (!p) return std::nullopt;
    return RemotePath(std::move(*p));
}

RemotePath RemotePath::join(std::string_view name) const { return RemotePath(join_path(text_, name)); }

//-----------------------------------------------------------------------------
// [SECTION] Archive paths
//-----------------------------------------------------------------------------

std::optional<ArchivePath> ArchivePath::from_text(std::string_view text) {
    // Handled before the loop, which would see one empty component here and refuse it.
    if (text.empty()) return ArchivePath();
    std::size_t pos = 0;
    // Checks one component per turn: "docs/a.txt" gives "docs" (slash at 4), then "a.txt" from
    // position 5, where no slash is left and the loop ends. For "a/" the second turn starts at the
    // end of the text and gets an empty part, so a trailing slash is refused, as are a leading and
    // a doubled one.
    for (;;) {
        const std::size_t slash = text.find('/', pos);
        const std::string_view part = text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (!is_plain_name(part)) return std::nullopt;
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return ArchivePath(std::string(text));
}

// The view points into this path's own text, so it must not outlive the path.
std::string_view ArchivePath::name() const {
    const std::size_t slash = text_.rfind('/');
    return slash == std::string::npos ? std::string_view(text_) : std::string_view(text_).substr(slash + 1);
}

// Climbing from "a/b" gives "a", then the top level, then none, so a loop over parents ends.
std::optional<ArchivePath> ArchivePath::parent() const {
    if (text_.empty()) return std::nullopt;
    const std::size_t slash = text_.rfind('/');
    return ArchivePath(slash == std::string::npos ? std::string() : text_.substr(0, slash));
}

ArchivePath ArchivePath::join(std::string_view name) const {
    // Without this case a name joined to the top level would become "/name", and an archive path
    // has no leading slash.
    if (text_.empty()) return ArchivePath(std::string(name));
    return ArchivePath(text_ + "/" + std::string(name));
}

//-----------------------------------------------------------------------------
// [SECTION] Paths of any location
//-----------------------------------------------------------------------------

std::vector<PathString> path_texts(const std::vector<LocalPath>& paths) {
    std::vector<PathString> texts;
    texts.reserve(paths.size());
    for (const LocalPath& path : paths) texts.push_back(path.str());
    return texts;
}

// One bad text discards the paths converted so far, so a caller never gets a shortened list. An
// empty input gives an empty list, not none.
std::optional<std::vector<LocalPath>> local_paths_of(const std::vector<PathString>& texts) {
    std::vector<LocalPath> paths;
    paths.reserve(texts.size());
    for (const PathString& text : texts) {
        std::optional<LocalPath> path = LocalPath::from_text(text);
        if (!path) return std::nullopt;
        paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace quennel
