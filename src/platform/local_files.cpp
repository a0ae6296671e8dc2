// Index of this file:
// [SECTION] Local paths
// [SECTION] System error texts
// [SECTION] Owned file descriptors
// [SECTION] Renaming without replacing
// [SECTION] Opening regular files
// [SECTION] Extended attributes
// [SECTION] Replacing a file's content

#include "platform/local_files.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/temporary_names.h"
#include "core/unicode_text.h"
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

std::string os_error_text(int code) { return fill("{} (os error {})", {os_error_message(code), std::to_string(code)}); }

//-----------------------------------------------------------------------------
// [SECTION] Owned file descriptors
//-----------------------------------------------------------------------------

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) close_direct(fd_);
    fd_ = fd;
}

int UniqueFd::close() {
    const int fd = release();
    return fd >= 0 ? close_direct(fd) : 0;
}

void reserve_descriptor_table(int count) {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        count = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur));
    }
    if (count <= 1) return;
    // The lowest free descriptor from count - 1 up: the table grows to hold it.
    const UniqueFd root(::open("/", O_PATH | O_CLOEXEC));
    if (!root.valid()) return;
    const UniqueFd last(::fcntl(root.get(), F_DUPFD_CLOEXEC, count - 1));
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

// Where RENAME_NOREPLACE is refused. Nothing is ever put under `to` but the item itself: a file
// takes it by a hard link (which fails on an existing name) before its old name goes, so that a cut
// between the two leaves the file whole under both; without hard links, and for a folder, the
// rename follows a look that found nothing there.
int rename_without_flag(int from_dir, const char* from, int to_dir, const char* to) {
    struct stat st;
    if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
            ::unlinkat(from_dir, from, 0);
            return 0;
        }
        if (errno == EEXIST) return -1;
    }
    struct stat there;
    if (::fstatat(to_dir, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_dir, from, to_dir, to);
}

// A file that a cut left under both names, on a FUSE or network disk (where the hard link above
// is how a file takes a name): its old name goes. Else EEXIST stands.
int finish_cut_rename(int from_dir, const char* from, int to_dir, const char* to) {
    struct stat st, there;
    const UniqueFd file(::openat(from_dir, from, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1 &&
        ::fstatat(to_dir, to, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino &&
        is_remote_file_system(file.get())) {
        return ::unlinkat(from_dir, from, 0);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return finish_cut_rename(AT_FDCWD, from, AT_FDCWD, to);
    if ((errno == EINVAL && !is_inside(from, to)) || errno == ENOSYS) return rename_without_flag(AT_FDCWD, from, AT_FDCWD, to);
    return -1;
}

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return finish_cut_rename(from_dir, from, to_dir, to);
    if (errno != EINVAL && errno != ENOSYS) return -1;
    return rename_without_flag(from_dir, from, to_dir, to);
}

int rename_file_no_replace_at(int dir, const char* from, const char* to) { return rename_no_replace_at(dir, from, dir, to); }

//-----------------------------------------------------------------------------
// [SECTION] Replacing by a rename
//-----------------------------------------------------------------------------

bool is_remote_file_system(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFE534D42:  // SMB2
        case 0xFF534D42:  // CIFS
        case 0x65735546:  // FUSE (fuse and fuseblk)
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x5346414F:  // AFS
        case 0x6B414653:  // kAFS
            return true;
        default: return false;
    }
}

int place_by_rename(UniqueFd& file, int dir, const char* from, const char* to, bool replace) {
    struct stat st;
    const bool replaces = replace && ::fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces && !file.valid()) file.reset(::openat(dir, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (replaces && (!file.valid() || (::fdatasync(file.get()) != 0 && errno != EINVAL))) {
        const int error = file.valid() ? errno : EIO;
        file.reset();
        errno = error;
        return -1;
    }
    // A write error told only by the close fails before the rename.
    if (file.valid() && file.close() != 0 && errno != EINTR) return -1;
    const int placed = replace ? ::renameat(dir, from, dir, to) : rename_no_replace_at(dir, from, dir, to);
    if (placed != 0 || !replaces) return placed;
    // The rename itself; a failure here does not undo the replacement.
    if (dir == AT_FDCWD) {
        const std::string_view path(to);
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
        const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder_fd.valid()) ::fsync(folder_fd.get());
    } else {
        ::fsync(dir);
    }
    return 0;
}

bool set_modified_time(int fd, FileTime time) {
    const std::int64_t ticks = time - file_time_unix_epoch;  // 100 ns since 1970
    std::int64_t seconds = ticks / 10'000'000;
    std::int64_t rest = ticks % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --seconds;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(rest * 100)}};
    return ::futimens(fd, times) == 0;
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
// [SECTION] Extended attributes
//-----------------------------------------------------------------------------

namespace {

constexpr const char* acl_names[] = {"system.posix_acl_access", "system.posix_acl_default"};

struct AttributeFilter {
    struct error_context context;
    AttributeScope scope;
    bool root;
    int first_error;
};

int keep_attribute(const char* name, struct error_context* context) {
    if (attr_copy_action(name, context) == ATTR_ACTION_SKIP) return 0;
    const auto* filter = reinterpret_cast<const AttributeFilter*>(context);
    const std::string_view n = name;
    if (n.starts_with("user.") || n == acl_names[0] || n == acl_names[1]) return 1;
    // A capability belongs to the content it was given for: a write of the file drops it too.
    if (filter->scope == AttributeScope::Replacement && n.starts_with("security.") && n != "security.capability") return 1;
    return filter->root && n != "security.selinux" ? 1 : 0;
}

void on_attribute_error(struct error_context* context, const char*, ...) {
    const int code = errno;
    auto* filter = reinterpret_cast<AttributeFilter*>(context);
    // A copy onto a file system that holds no attributes keeps none, as cp's does.
    if (filter->scope == AttributeScope::Copy && (code == ENOTSUP || code == EOPNOTSUPP)) return;
    if (filter->first_error == 0) filter->first_error = code == 0 ? EIO : code;
}

bool has_attribute(int fd, const char* name) { return ::fgetxattr(fd, name, nullptr, 0) >= 0; }

}  // namespace

AttributeCopy copy_extended_attributes(int in, int out, AttributeScope scope) {
    AttributeCopy result;
    AttributeFilter filter{{on_attribute_error, nullptr, nullptr}, scope, false, 0};
    const ssize_t listed = ::flistxattr(in, nullptr, 0);
    if (listed > 0) {
        filter.root = ::geteuid() == 0;
        // The attribute configuration is read on first use, once for every thread.
        static std::once_flag configuration;
        std::call_once(configuration, [] { attr_copy_action("user.", nullptr); });
        result.changed = true;
        attr_copy_fd("", in, "", out, keep_attribute, &filter.context);
    } else if (listed == 0 && ::flistxattr(out, nullptr, 0) <= 0) {
        // Neither file has an attribute (an ACL is listed as one): nothing to copy or remove.
        return result;
    }
    for (const char* acl : acl_names) {
        if ((listed != 0 && has_attribute(in, acl)) || !has_attribute(out, acl)) continue;
        if (::fremovexattr(out, acl) == 0) {
            result.changed = true;
        } else if (filter.first_error == 0) {
            filter.first_error = errno;
        }
    }
    result.error = filter.first_error;
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

namespace {

std::mutex& recorder_mutex() {
    static std::mutex mutex;
    return mutex;
}
ReplacementRecorder& replacement_recorder() {
    static ReplacementRecorder recorder;
    return recorder;
}

std::unique_ptr<ReplacementRecord> record_replacement_file(ReplacementFile kind, const std::string& file, const std::string& target,
                                                           std::uint64_t whole_size, int fd) {
    ReplacementRecorder recorder;
    {
        const std::lock_guard lock(recorder_mutex());
        recorder = replacement_recorder();
    }
    return recorder ? recorder(kind, file, target, whole_size, fd) : nullptr;
}

// Makes the rename itself durable; a failure here does not undo the replacement.
void sync_folder(const std::string& dir) {
    const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

constexpr std::size_t random_suffix_length = 12;

// ".{name}{kind's marker}{tag}-" for a name beside the file, with room left for the random suffix;
// the tag is the process id unless one is given.
std::string hidden_name_prefix(std::string_view file_name, TemporaryKind kind, std::string_view tag = {}) {
    const std::string_view name = is_valid_utf8(file_name) && !file_name.empty() ? file_name : tr(platform_texts::temporary_name_fallback);
    return temporary_name_prefix(kind, name, tag.empty() ? std::to_string(::getpid()) : tag, random_suffix_length);
}

// A new file beside the target, created exclusively under a fresh name (never through a link).
UniqueFd create_beside(const std::string& folder, const std::string& target, TemporaryKind kind, mode_t mode, std::string& name,
                       std::string_view tag = {}) {
    const std::string prefix = join_path(folder, hidden_name_prefix(path_text_name(target), kind, tag));
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = prefix + random_hex_digits(random_suffix_length);
        UniqueFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid() || errno != EEXIST) {
            if (!fd.valid()) name.clear();
            return fd;
        }
    }
    name.clear();
    errno = EEXIST;
    return {};
}

// The whole content of `in` from its start into `out` from its start, `out` cut to that length and
// flushed; 0 or the errno of the failure.
int copy_content(int in, int out) {
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(in, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        if (::lseek(out, offset, SEEK_SET) < 0) return errno;
        if (const int code = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))); code != 0) return code;
        offset += n;
    }
    if (::ftruncate(out, offset) != 0 || ::fsync(out) != 0) return errno;
    return 0;
}

// The content written into the file itself; 0 or the errno of the failure (the file then holds
// part of it).
int write_content_in_place(int fd, std::string_view content) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
    if (const int code = write_all(fd, content); code != 0) return code;
    if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

// The write in place, with a flushed copy of the old content beside the file while it goes on.
Status write_in_place(const std::string& target, const std::string& folder, const struct stat& old, std::string_view content) {
    UniqueFd file(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return make_error(os_error_text(errno));
    struct stat now {};
    if (::fstat(file.get(), &now) != 0) return make_error(os_error_text(errno));
    if (!S_ISREG(now.st_mode) || now.st_dev != old.st_dev || now.st_ino != old.st_ino) return make_error(os_error_text(EAGAIN));

    std::string backup;
    UniqueFd copy = create_beside(folder, target, TemporaryKind::Backup, 0600, backup);
    if (!copy.valid()) return make_error(os_error_text(errno));
    // Recorded from the first instant: a run cut short before the copy is whole leaves a copy the
    // next start removes, after it one the start puts back.
    std::unique_ptr<ReplacementRecord> record =
        record_replacement_file(ReplacementFile::Backup, backup, target, static_cast<std::uint64_t>(now.st_size), copy.get());
    if (const int code = copy_content(file.get(), copy.get()); code != 0) {
        copy.reset();
        ::unlink(backup.c_str());
        return make_error(os_error_text(code));
    }
    sync_folder(folder);
    if (record) record->settle(copy.get());

    if (const int code = write_content_in_place(file.get(), content); code != 0) {
        if (copy_content(copy.get(), file.get()) != 0) {
            return make_error(os_error_text(code) + "\n" + fill(tr(platform_texts::previous_content_kept), {utf8_lossy(backup)}));
        }
        copy.reset();
        ::unlink(backup.c_str());
        return make_error(os_error_text(code));
    }
    copy.reset();
    ::unlink(backup.c_str());
    record.reset();
    sync_folder(folder);
    return {};
}

}  // namespace

std::string temporary_name_prefix(std::string_view file_name) { return hidden_name_prefix(file_name, TemporaryKind::Replacement); }

void set_replacement_recorder(ReplacementRecorder recorder) {
    const std::lock_guard lock(recorder_mutex());
    replacement_recorder() = std::move(recorder);
}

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

Status write_file_replacing(const PathString& path, std::string_view content, mode_t new_file_mode, std::string_view temporary_tag) {
    const std::string target = resolve_link_target(path);
    const std::string folder(path_text_parent(target, "."));

    struct stat old {};
    bool replacing = false;
    if (::stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return make_error(os_error_text(S_ISDIR(old.st_mode) ? EISDIR : EINVAL));
        replacing = true;
    } else if (errno != ENOENT && errno != ELOOP) {  // a loop of links is replaced by the file itself
        return make_error(os_error_text(errno));
    }
    // A new file of another name would split the file's names.
    if (replacing && old.st_nlink > 1) return write_in_place(target, folder, old, content);

    std::string temp;
    // Without a mode of its own, a new file's permissions come from the process's file-creation mask.
    const mode_t create_mode = !replacing && new_file_mode == new_file_mode_from_umask ? 0666 : 0600;
    UniqueFd fd = create_beside(folder, target, TemporaryKind::Replacement, create_mode, temp, temporary_tag);
    if (!fd.valid()) return make_error(os_error_text(errno));
    // Kept while the temporary is, so that a run cut short leaves none for good.
    const std::unique_ptr<ReplacementRecord> record =
        record_replacement_file(ReplacementFile::Temporary, temp, target, static_cast<std::uint64_t>(content.size()), fd.get());

    // From here on the temporary file is ours: every failure removes it.
    const auto drop_temp = [&] {
        fd.reset();
        ::unlink(temp.c_str());
    };
    const auto fail = [&](int code) -> Status {
        drop_temp();
        return make_error(os_error_text(code));
    };
    if (replacing) {
        // A new file that cannot be what the file is (its owner, its attributes) is not used.
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0) return fail(errno);
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            drop_temp();
            return write_in_place(target, folder, old, content);
        }
        const UniqueFd source(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!source.valid() || copy_extended_attributes(source.get(), fd.get(), AttributeScope::Replacement).error != 0) {
            drop_temp();
            return write_in_place(target, folder, old, content);
        }
        // After the owner (which clears set-id bits) and the ACL (whose mask the group bits are).
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
    } else if (new_file_mode != new_file_mode_from_umask && ::fchmod(fd.get(), new_file_mode) != 0) {
        return fail(errno);
    }
    if (const int code = write_all(fd.get(), content); code != 0) return fail(code);
    if (record) record->settle(fd.get());
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (fd.close() != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return make_error(os_error_text(code));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return make_error(os_error_text(code));
    }
    sync_folder(folder);
    return {};
}

}  // namespace quennel
