// Index of this file:
// [SECTION] Reading a file for editing
// [SECTION] Replacing a file's content
// [SECTION] Write permission
// [SECTION] Working copies
#include "editor/text_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "editor/editor_texts.h"
#include "fs/location_path.h"
#include "platform/folders.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a file for editing
//-----------------------------------------------------------------------------

namespace {

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    return stamp;
}

}  // namespace

Result<FileStamp> read_file_stamp(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
    return stamp_of(st);
}

EditorLoadResult read_text_file_for_editing(const LocalPath& path) {
    Result<UniqueFd> opened = open_regular_file(path);
    if (!opened) return {EditorLoadResult::IoError{opened.error()}};
    const int fd = opened->get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {EditorLoadResult::IoError{os_error_text(errno)}};
    const FileStamp stamp = stamp_of(st);
    if (stamp.size > editing_limit) return {EditorLoadResult::TooLarge{stamp.size}};

    // One byte more than the limit is enough to tell a file that grew past it.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(stamp.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > editing_limit) return {EditorLoadResult::TooLarge{filled}};
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, editing_limit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {EditorLoadResult::IoError{os_error_text(errno)}};
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > editing_limit) return {EditorLoadResult::TooLarge{filled}};
    bytes.resize(filled);
    std::optional<TextDocument> document = decode_text_file(std::move(bytes));
    if (!document) return {EditorLoadResult::NotText{}};
    return {EditorLoadResult::Loaded{std::move(*document), stamp}};
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

namespace {

// 12 hexadecimal digits from the system's random source (a clock-based value if it fails).
std::string random_suffix() {
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t v = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (counter++ << 40);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(v);
            v >>= 8;
        }
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The longest start of the text, at most `limit` bytes, that does not cut a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void sync_folder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

constexpr std::size_t random_suffix_length = 12;

}  // namespace

std::string temporary_name_prefix(std::string_view file_name) {
    const std::string pid = std::to_string(::getpid());
    const std::string middle = ".quennel-tmp-" + pid + "-";
    std::string_view name = is_valid_utf8(file_name) && !file_name.empty() ? file_name : tr(editor_texts::temporary_name_fallback);
    const std::size_t room = NAME_MAX - 1 - middle.size() - random_suffix_length;
    std::string prefix(".");
    prefix.append(utf8_prefix(name, room)).append(middle);
    return prefix;
}

Status write_file_atomically(const LocalPath& path, std::string_view bytes) {
    const std::string target = resolve_link_target(path.str());
    const std::string folder(path_text_parent(target, "."));

    struct stat old {};
    bool replacing = false;
    if (::stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return make_error(os_error_text(S_ISDIR(old.st_mode) ? EISDIR : EINVAL));
        replacing = true;
    } else if (errno != ENOENT) {
        return make_error(os_error_text(errno));
    }

    const std::string prefix = join_path(folder, temporary_name_prefix(path_text_name(target)));
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
        temp = prefix + random_suffix();
        // A new file's permissions come from the process's file-creation mask, as for any new file.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid() && errno != EEXIST) return make_error(os_error_text(errno));
    }
    if (!fd.valid()) return make_error(os_error_text(EEXIST));

    // From here on the temporary file is ours: every failure removes it.
    const auto fail = [&](int code) -> Status {
        fd.reset();
        ::unlink(temp.c_str());
        return make_error(os_error_text(code));
    };
    if (replacing) {
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail(errno);
        // Only the owner and root may give a file away; keeping the group alone is often allowed.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) (void)::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
        if ((old.st_mode & 07000) != 0) (void)::fchmod(fd.get(), old.st_mode & 07777);  // chown clears set-id bits
    }
    if (const int code = write_all(fd.get(), bytes); code != 0) return fail(code);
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

//-----------------------------------------------------------------------------
// [SECTION] Write permission
//-----------------------------------------------------------------------------

bool is_write_protected(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & 0222) == 0) return true;
    if (::geteuid() == 0) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

Status remove_write_protection(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
    if (::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return make_error(os_error_text(errno));
    return {};
}

//-----------------------------------------------------------------------------
// [SECTION] Working copies
//-----------------------------------------------------------------------------

Result<LocalPath> working_copy_folder(const std::optional<LocalPath>& root) {
    std::optional<LocalPath> base = root;
    if (!base) {
        Result<PathString> temp = private_temp_dir();
        if (!temp) return make_error(temp.error());
        base = LocalPath::from_text(*temp);
        if (!base) return make_error(os_error_text(EINVAL));
    }
    const LocalPath folder = base->join("quennel_edit");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return make_error(os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return make_error(fill(tr(editor_texts::working_folder_not_private), {utf8_lossy(folder.str())}));
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return make_error(os_error_text(errno));
    return folder;
}

LocalPath working_copy_path(const LocalPath& folder, std::string_view name) {
    return folder.join(is_plain_name(name) ? name : tr(editor_texts::temporary_name_fallback));
}

}  // namespace quennel
