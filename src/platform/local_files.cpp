// Index of this file:
// [SECTION] Local paths
// [SECTION] System error texts
// [SECTION] Owned file descriptors
// [SECTION] Renaming without replacing
// [SECTION] Opening regular files
// [SECTION] Replacing a file's content

#include "platform/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Local paths
//-----------------------------------------------------------------------------

std::optional<LocalPath> LocalPath::from_text(std::string_view text) {
    if (!is_absolute_path(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    return LocalPath(PathString(text));
}

std::optional<LocalPath> LocalPath::parent() const {
    auto p = path_parent(text_);
    if (!p) return std::nullopt;
    return LocalPath(std::move(*p));
}

LocalPath LocalPath::join(std::string_view name) const { return LocalPath(join_path(text_, name)); }

//-----------------------------------------------------------------------------
// [SECTION] System error texts
//-----------------------------------------------------------------------------

namespace {

struct ErrorText {
    int code;
    const TextPair& text;
};

const ErrorText error_texts[] = {
    {ENOENT, platform_texts::error_no_entry},
    {EACCES, platform_texts::error_access},
    {EPERM, platform_texts::error_not_permitted},
    {ENOTDIR, platform_texts::error_not_folder},
    {EISDIR, platform_texts::error_is_folder},
    {ELOOP, platform_texts::error_link_loop},
    {ENAMETOOLONG, platform_texts::error_name_too_long},
    {EEXIST, platform_texts::error_exists},
    {ENOTEMPTY, platform_texts::error_not_empty},
    {EIO, platform_texts::error_io},
    {ENOMEM, platform_texts::error_no_memory},
    {EMFILE, platform_texts::error_too_many_files},
    {ENFILE, platform_texts::error_too_many_files_system},
    {ENODEV, platform_texts::error_no_device},
    {ENXIO, platform_texts::error_no_device_or_address},
    {ENOSPC, platform_texts::error_no_space},
    {EROFS, platform_texts::error_read_only},
    {EBUSY, platform_texts::error_busy},
    {EXDEV, platform_texts::error_cross_device},
    {EINVAL, platform_texts::error_invalid_argument},
    {ETIMEDOUT, platform_texts::error_timed_out},
    {EHOSTDOWN, platform_texts::error_host_down},
    {EHOSTUNREACH, platform_texts::error_no_route},
    {ENOTCONN, platform_texts::error_not_connected},
    {ESTALE, platform_texts::error_stale_handle},
    {ECONNREFUSED, platform_texts::error_connection_refused},
    {EAGAIN, platform_texts::error_try_again},
    {EINTR, platform_texts::error_interrupted},
    {EOVERFLOW, platform_texts::error_overflow},
    {EDQUOT, platform_texts::error_quota},
    {ETXTBSY, platform_texts::error_text_busy},
};

}  // namespace

std::string os_error_message(int code) {
    for (const ErrorText& e : error_texts) {
        if (e.code == code) return e.text.str();
    }
    const char* name = strerrordesc_np(code);
    const std::string english = name != nullptr ? name : "Unknown error";
    return fill(tr(platform_texts::error_other), {english});
}

std::string os_error_text(int code) {
    return fill("{} (os error {})", {os_error_message(code), std::to_string(code)});
}

//-----------------------------------------------------------------------------
// [SECTION] Owned file descriptors
//-----------------------------------------------------------------------------

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Renaming without replacing
//-----------------------------------------------------------------------------

namespace {

// True when `to` lies inside the folder `from`, the one case where EINVAL is the real answer.
bool is_inside(const char* from, const char* to) {
    const std::size_t n = std::strlen(from);
    return std::strncmp(from, to, n) == 0 && to[n] == '/';
}

int rename_over_reservation(const char* from, const char* to) {
    struct stat st;
    if (::lstat(from, &st) != 0) return -1;
    const bool is_dir = S_ISDIR(st.st_mode);
    if (is_dir) {
        if (::mkdir(to, 0700) != 0) return -1;
    } else {
        if (!UniqueFd(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)).valid()) return -1;
    }
    if (::rename(from, to) == 0) return 0;
    const int saved = errno;
    if (is_dir) {
        ::rmdir(to);
    } else {
        ::unlink(to);
    }
    errno = saved;
    return -1;
}

}  // namespace

int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if ((errno == EINVAL && !is_inside(from, to)) || errno == ENOSYS) return rename_over_reservation(from, to);
    return -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Opening regular files
//-----------------------------------------------------------------------------

bool is_regular_file(const LocalPath& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<UniqueFd> open_regular_file(const LocalPath& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(before.st_mode)) return make_error(platform_texts::not_regular_file.str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error_text(errno));
    UniqueFd file(fd);
    struct stat after {};
    if (::fstat(fd, &after) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(after.st_mode) || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        return make_error(platform_texts::not_regular_file.str());
    }
    // Reads of a regular file never block; the flag only mattered while opening.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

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

PathString resolve_link_target(const PathString& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return path;
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target.empty()) return path;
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

    std::string temp = dir + "/." + std::string(path_text_name(target)) + ".tmp-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return system_error("cannot create a temporary file for", target);

    auto fail = [&](const char* what) -> Status {
        Error error = system_error(what, temp);
        fd.reset();
        ::unlink(temp.c_str());
        return error;
    };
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
