/*
 * Text is checked component by component in from_text; the other methods cut or join the stored
 * text at "/" without checking again.
 */
#include "fs/archive_path.h"

#include "fs/entry_name.h"

namespace quennel {

std::optional<ArchivePath> ArchivePath::from_text(std::string_view text) {
    if (text.empty()) return ArchivePath();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t slash = text.find('/', pos);
        const std::string_view part = text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        // A leading, trailing or doubled "/" gives an empty part, so "a//b" is refused here.
        if (!is_plain_name(part)) return std::nullopt;
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return ArchivePath(std::string(text));
}

std::string_view ArchivePath::name() const {
    const std::size_t slash = text_.rfind('/');
    // The view points into text_, so it must not outlive this path.
    return slash == std::string::npos ? std::string_view(text_) : std::string_view(text_).substr(slash + 1);
}

std::optional<ArchivePath> ArchivePath::parent() const {
    if (text_.empty()) return std::nullopt;
    const std::size_t slash = text_.rfind('/');
    // "a/b" gives "a"; "a" gives the top level, not none.
    return ArchivePath(slash == std::string::npos ? std::string() : text_.substr(0, slash));
}

ArchivePath ArchivePath::join(std::string_view name) const {
    // Joining with "/" here would give a leading slash.
    if (text_.empty()) return ArchivePath(std::string(name));
    return ArchivePath(text_ + "/" + std::string(name));
}

}  // namespace quennel
