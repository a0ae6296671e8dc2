// Local files: the typed local path, and the careful system calls every local file service is built
// on (owned descriptors, whole writes, renames that never replace, opening only regular files,
// replacing a file's content through a temporary file), with system errors as texts of the
// interface language.
//
// Index of this file:
// [SECTION] Local paths
// [SECTION] System error texts
// [SECTION] Calls made straight to the system
// [SECTION] Owned file descriptors
// [SECTION] Writing whole buffers
// [SECTION] Renaming without replacing
// [SECTION] Opening regular files
// [SECTION] Extended attributes
// [SECTION] Replacing a file's content
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/format.h"
#include "core/path_text.h"
#include "core/result.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Local paths
//-----------------------------------------------------------------------------

// A path of the local file system. Only absolute paths are local paths, and every local file-system
// service takes this type, so the virtual path of a remote or archive tab (never absolute) cannot
// reach a local call by mistake.
class LocalPath {
public:
    // None unless the text is an absolute path (it is kept as given, not resolved).
    static std::optional<LocalPath> from_text(std::string_view text);

    const PathString& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

    // The parent folder; none for "/".
    std::optional<LocalPath> parent() const;
    // This folder joined with a name.
    LocalPath join(std::string_view name) const;

    bool operator==(const LocalPath& other) const = default;

private:
    explicit LocalPath(PathString text) : text_(std::move(text)) {}
    PathString text_;
};

//-----------------------------------------------------------------------------
// [SECTION] System error texts
//-----------------------------------------------------------------------------

// The message alone, in the current language.
std::string os_error_message(int code);

// "{message} (os error {code})".
std::string os_error_text(int code);

//-----------------------------------------------------------------------------
// [SECTION] Calls made straight to the system
//-----------------------------------------------------------------------------

// openat(2), pread(2) and close(2) without the C library's thread-cancellation bookkeeping (two
// atomic operations around each such call once the program has threads: a few percent of a search
// that opens a million small files). No thread of this program is ever cancelled. -1 with errno set
// on failure, as the library's calls. openat_direct opens files that exist (it gives no mode).
// ThreadSanitizer follows descriptors through the library's calls only: its builds make those.
#if defined(__SANITIZE_THREAD__)
inline int openat_direct(int dir, const char* name, int flags) { return ::openat(dir, name, flags); }
inline ssize_t pread_direct(int fd, void* buffer, std::size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); }
inline int close_direct(int fd) { return ::close(fd); }
#else
inline int openat_direct(int dir, const char* name, int flags) { return static_cast<int>(::syscall(SYS_openat, dir, name, flags, 0)); }
inline ssize_t pread_direct(int fd, void* buffer, std::size_t size, off_t offset) {
    return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buffer, size, offset));
}
inline int close_direct(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }
#endif

//-----------------------------------------------------------------------------
// [SECTION] Owned file descriptors
//-----------------------------------------------------------------------------

// An open file descriptor with one owner: closed when its holder goes or is given another one.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it (-1 when none is held).
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and holds fd instead. A failure of that close is not
    // reported: callers that report one use close().
    void reset(int fd = -1);

    // Closes the descriptor now: the result of close(2), 0 or -1 with errno set (0 when none is
    // held). Nothing is held afterwards, whatever the result.
    int close();

private:
    int fd_ = -1;
};

// Makes room in the program's descriptor table for `count` descriptors (fewer when the limit of open
// files is lower). Called before the program starts a thread: the system waits for a grace period of
// its read-copy-update (tens of milliseconds) each time a table that threads share grows, and the
// thread that opened a file waits with it. No descriptor is left open, none is closed or replaced.
void reserve_descriptor_table(int count);

//-----------------------------------------------------------------------------
// [SECTION] Writing whole buffers
//-----------------------------------------------------------------------------

// Writes the size bytes at data, again after a short write or an interruption, through `write`: a
// callable of write(2)'s form (tests hand in one that fails a chosen write). 0, or the errno value
// of the write that failed (EIO for one that wrote nothing), which errno also holds.
template <class Write>
int write_all(Write&& write, int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return errno;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The same through write(2) itself.
inline int write_all(int fd, std::string_view data) { return write_all(::write, fd, data.data(), data.size()); }

//-----------------------------------------------------------------------------
// [SECTION] Renaming without replacing
//-----------------------------------------------------------------------------

// Renames `from` to `to` only when nothing (not even a broken link) exists at `to`; fails with
// EEXIST otherwise. Uses RENAME_NOREPLACE; where a file system lacks it, a file takes its new name
// by a hard link before its old name goes (the old name of an earlier cut between the two then just
// goes), else the rename follows a look at the new name. Nothing else is ever put under `to`.
// Returns 0, or -1 with errno set.
int rename_no_replace(const char* from, const char* to);
// The same between two folders open as `from_dir` and `to_dir` (or AT_FDCWD).
int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to);
// The same for a file within one folder open as `dir` (plain names).
int rename_file_no_replace_at(int dir, const char* from, const char* to);

//-----------------------------------------------------------------------------
// [SECTION] Replacing by a rename
//-----------------------------------------------------------------------------

// A FUSE or network file system, where a flush of the whole file system does not reach a file's data.
bool is_remote_file_system(int fd);

// The one way a written temporary takes a name: the file `file` (open, or closed by a writer that
// wrote it by its name), under `from` in the folder `dir` (or AT_FDCWD with paths), takes the name
// `to` in that folder in one rename; over an existing item only with `replace`, else never
// (rename_no_replace_at). When the rename replaces an existing item, the file's data reaches the
// disk before it and the folder after it, so that a cut keeps the old file or the whole new one; a
// new name is not flushed. The file is closed before the rename (a failed close fails the call).
// Returns 0, or -1 with errno set.
int place_by_rename(UniqueFd& file, int dir, const char* from, const char* to, bool replace);

// Sets the modification time of an open file, its access time left as it is; false on failure.
bool set_modified_time(int fd, FileTime time);

//-----------------------------------------------------------------------------
// [SECTION] Opening regular files
//-----------------------------------------------------------------------------

// Reading a file for a preview without ever opening a FIFO, a socket or a device: opening those can
// block, consume data meant for another reader or act on hardware.

// Whether the path (symbolic links followed) is a regular file now.
bool is_regular_file(const LocalPath& path);

// Opens the path for reading only when it is a regular file: checked before opening, then opened
// without blocking and without becoming a controlling terminal, then checked again on the open
// descriptor (the same file, still regular), so a path swapped in between is refused too. Other
// kinds give the error "Not a regular file" in the interface language. The result is a read-only
// descriptor.
Result<UniqueFd> open_regular_file(const LocalPath& path);

//-----------------------------------------------------------------------------
// [SECTION] Extended attributes
//-----------------------------------------------------------------------------

// Which extended attributes a file made from another one takes.
enum class AttributeScope : std::uint8_t {
    // A copy, as `cp -a` keeps them: the user namespace and the POSIX ACLs; as root every attribute
    // the system lets a copy set, but never the source's security label.
    Copy,
    // A new version of the same file that takes its place: the same, and its security labels.
    Replacement,
};

struct AttributeCopy {
    bool changed = false;  // an attribute was set or removed: the permission bits are to be set again
    int error = 0;         // the errno of the first attribute that could not be set or removed (0: none)
};

// Gives `out` the extended attributes of `in` that the scope names, except those the system's
// attribute configuration skips. An ACL that `out` inherited from its folder's default ACL and that
// `in` does not have is removed, so that `out` gives nobody a permission `in` did not give. For a
// copy, a target that cannot hold attributes at all is not an error.
AttributeCopy copy_extended_attributes(int in, int out, AttributeScope scope);

//-----------------------------------------------------------------------------
// [SECTION] Replacing a file's content
//-----------------------------------------------------------------------------

// Replacing a file's whole content safely. The new content goes to a temporary file beside the
// target (".{name}.quennel-tmp-{pid}-{random}", created exclusively), which takes the replaced file's
// owner and group, extended attributes, ACLs, security labels and permission bits, is flushed to
// disk and renamed over the target, so a reader sees either the old or the new content, never a
// partial file. A file with more than one hard link, or whose owner or attributes a new file cannot
// take, is written in place instead, so that every name sees the new content and nothing of the
// file is lost: a copy of its content is first made and flushed beside it
// (".{name}.quennel-backup-{pid}-{random}"), then the file is written and flushed, and the copy
// removed; a write that fails puts the old content back (the copy stays, and the error names it,
// when even that fails).

// The file a write to `path` really changes: the final target when `path` is a symbolic link (so a
// replaced file keeps a user's link), else `path` itself.
PathString resolve_link_target(const PathString& path);

// The new_file_mode that leaves a new file the permissions of the process's file-creation mask.
inline constexpr mode_t new_file_mode_from_umask = static_cast<mode_t>(-1);

// Writes `content` as the whole content of `path` (through a link, see above). A path that names
// something other than a regular file is refused. A new file gets `new_file_mode`. On failure the
// previous file is left as it was, the temporary file is removed, and the error is the system's.
// A `temporary_tag` takes the place of the process id in the temporary's name.
Status write_file_replacing(const PathString& path, std::string_view content, mode_t new_file_mode = 0600, std::string_view temporary_tag = {});

// The files a replacement makes beside its target: the new content's temporary, and the in-place
// write's copy of the old content (its size `whole_size` once complete).
enum class ReplacementFile : std::uint8_t { Temporary, Backup };

// The record of one such file while it exists: settle() once the file holds what a later start may
// act on (the temporary its whole content, the copy the whole old content, flushed), made durable
// before the replacement goes on; the record goes with the object.
class ReplacementRecord {
public:
    virtual ~ReplacementRecord() = default;
    virtual void settle(int fd) = 0;
};

// Called as each file is made (`fd` its descriptor); none, or a recorder that answers null: not
// recorded. Set for the process by the copy temporaries' records (quennelops/copy_temporaries.h),
// whose sweep at start removes the temporaries of ended runs and puts a cut in-place write's old
// content back.
using ReplacementRecorder = std::function<std::unique_ptr<ReplacementRecord>(ReplacementFile kind, const PathString& file,
                                                                             const PathString& target, std::uint64_t whole_size, int fd)>;
void set_replacement_recorder(ReplacementRecorder recorder);

// The temporary name's ".{name}.quennel-tmp-{pid}-" part for a file name: the name itself when it is
// valid UTF-8 (shortened so that the whole name stays within a folder entry's limit), otherwise
// "file" / "fichier" in the interface language.
std::string temporary_name_prefix(std::string_view file_name);

}  // namespace quennel
