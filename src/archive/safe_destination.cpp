/*
 * Resolves paths below a destination folder one component at a time, each opened relative to its
 * parent's descriptor, so a symbolic link below that folder cannot redirect the walk.
 * SafeDestination::open takes the starting descriptor; make_folders and open_folders hand it to
 * folders_below, which steps through open_below, and exists makes the same walk up to the last
 * name's parent. Each walk starts from a duplicate, so the object's own descriptor serves one call
 * after another.
 */
#include "archive/safe_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "archive/archive_texts.h"
#include "core/text.h"

namespace quennel {

namespace {

// Empty parts are dropped, so "a//b/" gives "a" and "b", and "" gives nothing. The parts are views
// into the argument, which has to outlive them.
std::vector<std::string_view> parts_of(std::string_view relative) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        if (end > pos) parts.push_back(relative.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Opens one folder below `at`, never through a link.
Result<UniqueFd> open_below(int at, const std::string& name, bool create) {
    // A missing folder takes both rounds: the first open fails with ENOENT, the folder is made,
    // the second round opens it. EEXIST counts as made, since another process may have got there
    // first; the second open still refuses a link or a file under that name.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return UniqueFd(fd);
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return make_error(archive_texts::link_in_the_way.str());
        if (error != ENOENT || !create) return make_error(os_error_text(error));
        if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(archive_texts::link_in_the_way.str());
}

}  // namespace

LocalPath path_below(const LocalPath& folder, std::string_view relative) {
    LocalPath path = folder;
    for (const std::string_view part : parts_of(relative)) path = path.join(part);
    return path;
}

Result<SafeDestination> SafeDestination::open(const LocalPath& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error_text(errno));
    return SafeDestination(folder, UniqueFd(fd));
}

namespace {

Result<UniqueFd> folders_below(int top, std::string_view relative, bool create) {
    UniqueFd current(::dup(top));
    if (!current.valid()) return make_error(os_error_text(errno));
    for (const std::string_view part : parts_of(relative)) {
        Result<UniqueFd> next = open_below(current.get(), std::string(part), create);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

}  // namespace

Result<UniqueFd> SafeDestination::make_folders(std::string_view relative) const { return folders_below(fd_.get(), relative, true); }

Result<UniqueFd> SafeDestination::open_folders(std::string_view relative) const { return folders_below(fd_.get(), relative, false); }

bool SafeDestination::exists(std::string_view relative) const {
    std::vector<std::string_view> parts = parts_of(relative);
    // "" stands for the destination itself, which is already open; past this point there is a last
    // part to look up.
    if (parts.empty()) return true;
    UniqueFd current(::dup(fd_.get()));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Result<UniqueFd> next = open_below(current.get(), std::string(parts[i]), false);
        if (!next) return false;
        current = std::move(*next);
    }
    struct stat st {};
    return ::fstatat(current.get(), std::string(parts.back()).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace quennel
