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
#include "platform/memory.h"
#include "platform/platform_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a file for editing
//-----------------------------------------------------------------------------

namespace {

// Both ways of taking a stamp, by path and by open descriptor, convert here, so two stamps of an
// unchanged file compare equal whichever way they were taken.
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
    // The descriptor is asked, not the path, so the stamp belongs to the very file being read even
    // if another one takes over the path meanwhile.
    if (::fstat(fd, &st) != 0) return {EditorLoadResult::IoError{os_error_text(errno)}};
    const FileStamp stamp = stamp_of(st);
    if (stamp.size > editing_limit) return {EditorLoadResult::TooLarge{stamp.size}};

    // One byte more than the limit is enough to tell a file that grew past it.
    std::string bytes;
    // The spare byte lets a file of unchanged size end without growing the buffer: for 10 bytes
    // the buffer holds 11, the first read gives 10, the second asks for 1 and gets 0.
    bytes.reserve(static_cast<std::size_t>(stamp.size) + 1);
    // Fresh memory about to be filled whole: 2 MiB pages, its page tables made in one call.
    advise_huge_pages(bytes.data(), bytes.capacity());
    // Has to come between reserve and resize: resize writes zeros over the buffer and would touch
    // the pages first. The address stays valid because resize stays within the reserved capacity.
    populate_for_writing(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(stamp.size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer means the file holds more than its stamp said. The size is at least 1 and
        // at most the limit here, so each pass really grows it: a file reporting size 0 goes
        // through 1, 2, 4 and so on.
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
    // Drops the spare byte, and the unread tail when the file shrank after the stamp.
    bytes.resize(filled);
    std::optional<TextDocument> document = decode_text_file(std::move(bytes));
    if (!document) return {EditorLoadResult::NotText{}};
    return {EditorLoadResult::Loaded{std::move(*document), stamp}};
}

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

Status write_file_atomically(const LocalPath& path, std::string_view bytes) {
    return write_file_replacing(path.str(), bytes, new_file_mode_from_umask);
}

//-----------------------------------------------------------------------------
// [SECTION] Write permission
//-----------------------------------------------------------------------------

bool is_write_protected(const LocalPath& path) {
    struct stat st {};
    // A file that cannot be examined, a missing one included, does not count as protected.
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & 0222) == 0) return true;
    if (::geteuid() == 0) return false;
    // AT_EACCESS checks with the effective ids, matching the geteuid test above. Only EACCES
    // counts: a read-only file system fails with EROFS and gives false.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

Status remove_write_protection(const LocalPath& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_error(os_error_text(errno));
    // The mask drops the file type bits and keeps the rest of the mode, so 0100444 becomes 0644.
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
    // EEXIST is accepted because an earlier run may have left the folder; whatever holds the name
    // is then checked below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    struct stat st {};
    // lstat does not follow a link, so a link under this name fails the S_ISDIR test even when it
    // leads to a folder.
    if (::lstat(folder.c_str(), &st) != 0) return make_error(os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return make_error(fill(tr(editor_texts::working_folder_not_private), {utf8_lossy(folder.str())}));
    }
    // Comes after the owner and type checks because chmod follows links. An existing folder with
    // mode 0755 has 055 left under the mask and is tightened to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return make_error(os_error_text(errno));
    return folder;
}

// The path depends on the folder and the name alone, so two files of the same name share one path
// within a folder.
LocalPath working_copy_path(const LocalPath& folder, std::string_view name) {
    return folder.join(is_plain_name(name) ? name : tr(platform_texts::temporary_name_fallback));
}

}  // namespace quennel
