/*
 * Builds the path text of a listing row from its shared folder and its own name, and makes the
 * ".." row. The path functions take the name from file_name, which prefers the raw bytes, and add
 * a slash only after a non-empty folder that lacks one.
 */
#include "pane/file_entry.h"

#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

std::string_view FileEntry::file_name() const {
    if (is_parent) return {};
    if (raw_name) return *raw_name;
    return name;
}

void FileEntry::append_path(std::string& out) const {
    const std::string_view dir = folder ? std::string_view(*folder) : std::string_view();
    out.append(dir);
    if (is_parent) return;
    if (!dir.empty() && dir.back() != '/') out.push_back('/');
    out.append(file_name());
}

PathString FileEntry::path() const {
    PathString out;
    const std::size_t dir = folder ? folder->size() : 0;
    out.reserve(dir + 1 + file_name().size());
    append_path(out);
    return out;
}

bool FileEntry::has_path(std::string_view p) const {
    const std::string_view dir = folder ? std::string_view(*folder) : std::string_view();
    if (is_parent) return p == dir;
    const std::string_view fname = file_name();
    const bool slash = !dir.empty() && dir.back() != '/';
    // The length is settled first, so the reads below stay in range: folder "/a" with name "b"
    // needs 2 + 1 + 1 = 4 bytes, folder "/" with "b" only 1 + 0 + 1 = 2.
    if (p.size() != dir.size() + (slash ? 1 : 0) + fname.size()) return false;
    if (p.substr(0, dir.size()) != dir) return false;
    if (slash && p[dir.size()] != '/') return false;
    return p.substr(p.size() - fname.size()) == fname;
}

FileEntry make_parent_entry(std::string_view parent) {
    FileEntry e;
    e.name = "..";
    e.folder = std::make_shared<const PathString>(normalize_path(parent));
    e.is_dir = true;
    e.is_parent = true;
    return e;
}

std::string extension_of_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".bashrc" has its last dot at 0 and gives none; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return unicode_lower(name.substr(dot + 1));
}

}  // namespace quennel
