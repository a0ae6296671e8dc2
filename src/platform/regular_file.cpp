/*
 * Opens a path for reading only after stat has shown a regular file, then compares that result
 * with fstat on the open descriptor. Failures come back as error results, never as an invalid
 * descriptor.
 */
#include "platform/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/os_error.h"

namespace quennel {

namespace {

std::string not_regular_text() { return std::string(tr("Ce n'est pas un fichier ordinaire", "Not a regular file")); }

}  // namespace

bool is_regular_file(const LocalPath& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<UniqueFd> open_regular_file(const LocalPath& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(before.st_mode)) return make_error(not_regular_text());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error_text(errno));
    UniqueFd file(fd);
    struct stat after {};
    if (::fstat(fd, &after) != 0) return make_error(os_error_text(errno));
    // Device and inode together identify a file, so a different regular file put at the path after
    // the first stat is refused as well, with the same message.
    if (!S_ISREG(after.st_mode) || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        return make_error(not_regular_text());
    }
    // Reads of a regular file never block; the flag only mattered while opening.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

}  // namespace quennel
