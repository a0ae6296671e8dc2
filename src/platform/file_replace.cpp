/*
 * Replaces a file through a temporary in the same folder: the link is resolved first, the mode is
 * taken from the old file, then content is written, flushed, closed and renamed over the target.
 * That order matters, since a rename before the flush could leave the new name on missing data
 * after a crash. Each failure once the temporary exists removes it and returns an error.
 */
#include "platform/file_replace.h"
#include "core/path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace quennel {

namespace {

Error system_error(const std::string& what, const std::string& path) {
    return make_error(what + " " + path + ": " + std::strerror(errno));
}

// Makes the rename itself durable; a failure here does not undo the replacement.
void sync_folder(const std::string& dir) {
    const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

// Follows links one hop at a time, at most 40. A missing file ends the walk too, so a dangling
// link yields the name it points to.
PathString resolve_link_target(const PathString& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        // A result that fills the buffer may be cut short, as when the link changed after lstat;
        // the original path is used then.
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return path;
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target.empty()) return path;
        // A relative target counts from the link's own folder: "/a/link" to "../b/f" becomes
        // "/a/../b/f".
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
        }
        current = std::move(target);
    }
    return path;  // a loop of links: let the rename replace the link itself
}

Status write_file_replacing(const PathString& path, std::string_view content, mode_t new_file_mode) {
    const std::string target = resolve_link_target(path);
    const std::string dir(path_text_parent(target, "."));

    mode_t mode = new_file_mode;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

    // rename cannot cross file systems, hence the target's own folder. mkostemp fills in the X's
    // inside `temp`, which from then on holds the real name.
    std::string temp = dir + "/." + std::string(path_text_name(target)) + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return system_error("cannot create a temporary file for", target);

    // The message is built first because closing and unlinking may change errno.
    auto fail = [&](const char* what) -> Status {
        Error error = system_error(what, temp);
        fd.reset();
        ::unlink(temp.c_str());
        return error;
    };
    // mkostemp creates the file as 0600; fchmod sets the exact mode, whatever the umask.
    if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the permissions of");
    if (write_all(fd.get(), content) != 0) return fail("cannot write");
    if (::fsync(fd.get()) != 0) return fail("cannot flush");
    if (fd.close() != 0) {
        Error error = system_error("cannot write", temp);
        ::unlink(temp.c_str());
        return error;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        Error error = system_error("cannot replace", target);
        ::unlink(temp.c_str());
        return error;
    }
    sync_folder(dir);
    return {};
}

}  // namespace quennel
