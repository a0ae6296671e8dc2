// Copying one file without ever writing over an existing one: the content goes to a temporary file
// beside the target, which then takes the target's name in one rename (a copy to a new name that
// takes it at once is made unnamed instead, where the file system can, and linked to its name). What already exists is
// protected by flushes: a copy that replaces a target reaches the disk before its rename, and a move
// removes its source only once the copy and its rename are on disk (on FUSE and network file systems
// by a flush of each file and of its folder). A copy to a new name is not
// flushed (nothing is lost if it is cut short). Renames are done in batches so that one flush of the
// file system covers many small files. A copy keeps the holes of a sparse file, and what `cp -a`
// keeps of a file that the user may keep: permission bits, times, extended attributes of the user
// namespace and POSIX ACLs, and, as root or when the owner stays the same, ownership and set-id
// bits. Paths of any length work: a path longer than the system's limit is reached through its
// folders, opened a few components at a time.
//
// Index of this file:
// [SECTION] Paths of any length
// [SECTION] File-system calls
// [SECTION] Open folders
// [SECTION] Staging a copy
// [SECTION] Committing staged copies
// [SECTION] Temporary files of ended processes
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/format.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_temporaries.h"

namespace quennelops {

using quennel::PathString;

//-----------------------------------------------------------------------------
// [SECTION] Paths of any length
//-----------------------------------------------------------------------------

// Opens a path of any length like open(2) (O_CLOEXEC added): a path shorter than PATH_MAX in one
// call, a longer one through its folders, opened a few components at a time (links on the way are
// followed as a lookup of the whole path would; `flags` apply to the last component).
int open_any_length(const PathString& path, int flags, mode_t mode = 0);

// A path as the folder descriptor and name of the *at calls. A path shorter than PATH_MAX stays as
// it is (AT_FDCWD and the path itself, no call made); for a longer one the folder is opened. The
// name points into `path`, which must outlive this object. When the folder cannot be opened the
// path itself is kept, so that the call fails with the system's own error.
class PathAt {
public:
    explicit PathAt(const PathString& path);
    int dir() const { return dir_; }
    const char* name() const { return name_; }

private:
    quennel::UniqueFd folder_;
    int dir_ = AT_FDCWD;
    const char* name_ = nullptr;
};

// The file's state that a copy compares when it has read its source, and a move before it removes
// the source: the same file (device and inode), unchanged (size, modification and change times)
// since the copy began.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::int64_t ctime_sec = 0;
    std::int64_t ctime_nsec = 0;
    bool operator==(const FileState&) const = default;
};

// What a caller saw at a copy's target when it planned the copy: no file, or a file of this size
// and last-write time. The copy takes the target's name only while the target is still that.
struct SeenTarget {
    bool exists = false;
    std::uint64_t size = 0;
    std::optional<quennel::FileTime> modified;
    bool operator==(const SeenTarget&) const = default;
};

// What is at `path` now, in the terms of SeenTarget (a link or a folder is never that file).
SeenTarget seen_target_now(const PathString& path);
// The same for the name of an open folder.
SeenTarget seen_target_at(int folder, const char* name);

//-----------------------------------------------------------------------------
// [SECTION] File-system calls
//-----------------------------------------------------------------------------

// The file-system calls through which the copy workers write, replace, remove and read back files.
// Tests give the workers a copy with some calls replaced to make a chosen write, flush or rename
// fail. Every call returns -1 and sets errno on failure, like the system call it stands for.
struct FileSystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    // Copies up to size bytes from in to out in the kernel (a data write): at the given offsets,
    // which it advances, or at the files' own offsets for null ones.
    std::function<ssize_t(int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size)> copy_file_range;
    // Makes out share in's blocks (reflink).
    std::function<int(int in, int out)> clone_file;
    std::function<int(int fd)> fsync;
    // Flushes the whole file system that fd lies on.
    std::function<int(int fd)> syncfs;
    // Renames `from` to `to`, each a name in its folder's fd or a path of any length (AT_FDCWD);
    // with replace false an existing `to` makes it fail with EEXIST.
    std::function<int(int from_folder, const char* from, int to_folder, const char* to, bool replace)> rename;
    // Makes an unnamed file (O_TMPFILE), open for writing, in the folder `path` (in the fd `folder`,
    // or a path of any length for AT_FDCWD); the new descriptor. A file system that makes none fails
    // with EOPNOTSUPP (EISDIR on kernels that do not know O_TMPFILE).
    std::function<int(int folder, const char* path, mode_t mode)> open_unnamed;
    // Gives an unnamed file (open at fd) the name `name` in its folder's fd (or
    // a path of any length, AT_FDCWD); an existing name makes it fail with EEXIST.
    std::function<int(int fd, int folder, const char* name)> link_unnamed;
    // Removes a file (a path of any length).
    std::function<int(const char* path)> unlink;
    // Opens a copy for reading, to read it back for its check; the new descriptor. The system's
    // call never follows a link and never waits for a writer (a FIFO put in the copy's place).
    std::function<int(const char* path)> open_read_back;
    // Flushes one file's data (and the size that reaches it).
    std::function<int(int fd)> fdatasync;
};

// The system's own calls.
const FileSystemCalls& real_file_system_calls();

// Whether the open file lies on a FUSE or network file system: its cached pages may hold what was
// written rather than what the server stored, and a flush of the whole file system (syncfs) does
// not reach its data, so that each file and folder that must reach the disk is flushed itself.
bool is_remote_file_system(int fd);

//-----------------------------------------------------------------------------
// [SECTION] Open folders
//-----------------------------------------------------------------------------

// A folder held open for the *at calls of the copies into or out of it, so that the system does not
// walk the folder's whole path again for every file; shared by the staged files that still need it.
class OpenFolder {
public:
    // The folder at `path` (of any length) as a path lookup reaches it, or null (errno set). Only a
    // handle for lookups is opened: the folder needs no read permission.
    static std::shared_ptr<const OpenFolder> open(const PathString& path);
    // A folder the caller opened itself (reached its own way), known by `path`.
    static std::shared_ptr<const OpenFolder> adopt(quennel::UniqueFd fd, PathString path);
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_.get(); }
    const PathString& path() const { return path_; }

    // The name of `path` inside this folder, or null when this folder is not `path`'s parent.
    const char* name_of(const PathString& path) const;

    // Whether unnamed files may be tried in this folder: false once its file system refused one.
    bool unnamed_files() const { return unnamed_files_.load(std::memory_order_relaxed); }
    void refuse_unnamed_files() const { unnamed_files_.store(false, std::memory_order_relaxed); }

private:
    OpenFolder(int fd, PathString path) : fd_(fd), path_(std::move(path)) {}
    quennel::UniqueFd fd_;
    PathString path_;
    mutable std::atomic<bool> unnamed_files_{true};
};

//-----------------------------------------------------------------------------
// [SECTION] Staging a copy
//-----------------------------------------------------------------------------

// A copied file still under its temporary name.
struct StagedFile {
    PathString source;
    PathString target;
    PathString temp_path;
    std::uint64_t size = 0;                           // bytes copied
    std::uint64_t device = 0;                         // the file system of the target's folder
    FileState source_state;                           // the source as it was opened
    bool source_changed = false;                      // the source's size or times moved while it was read
    bool replace = false;                             // may replace an existing target: flushed before its rename
    bool flushed = false;                             // its content is already on disk
    std::optional<Digest> source_digest;              // computed while copying, when asked
    bool remove_source = false;                       // a move: remove the source once the target is safe on disk
    bool verify = false;                              // with remove_source: check the target against source_digest first
    std::shared_ptr<const OpenFolder> target_folder;  // the folder of target and temp_path, when open
    // When set, the rename happens only while the target is still what was seen (else the
    // temporary file is removed and the target left alone).
    std::optional<SeenTarget> seen_target;
    // The temporary's record in the data folder (copy_temporaries.h), dropped with the last copy of
    // this file once the temporary has its name or is gone.
    std::shared_ptr<CopyTemporaryRecord> record;
};

struct StageOptions {
    // The source's digest is computed on the way, for a check of the copy read back.
    bool hash_source = false;
    bool replace = false;
    // The content must reach the disk (a replacement or a move): a large file is then flushed on
    // its own, its writeback started while copying.
    bool durable = false;
    // The caller has just seen a regular file at `source` (in a listing of its folder): it is
    // opened without looking at it first.
    bool known_regular = false;
    // A link at `source` is followed: what it points to is copied (else the link itself).
    bool follow_links = false;
    // The folders of `source` and `target` when the caller holds them open: the files are then
    // reached by their names in them (a folder that is not the file's parent is ignored).
    std::shared_ptr<const OpenFolder> source_folder = {};
    std::shared_ptr<const OpenFolder> target_folder = {};
    // Polled between blocks of a long copy; true abandons the copy (the temporary file is removed).
    std::function<bool()> interrupted = {};
    // The task whose helper threads may copy parts of a large file at the same time (always given).
    const quennel::TaskContext& task;
};

struct StageResult {
    enum class Status { Staged, Failed, Interrupted };
    Status status = Status::Failed;
    StagedFile file;
    std::string error;  // for Failed
};

// The temporary name of a copy into `target`, in the target's folder:
// ".<name>.quennel-tmp-<pid>-<start>-<scope>-<n>", the run's tag (own_temporary_tag) and a number.
PathString temporary_copy_path(const PathString& target);

// What a copy keeps of its source's ownership: the owner and group the copy has, whether the
// source had extended attributes, and the failure to copy them (none when they were copied, or
// when the target's file system cannot hold them at all).
struct CopiedMetadata {
    uid_t uid = 0;
    gid_t gid = 0;
    bool attributes = false;
    std::optional<std::string> error;
};

// Gives the open copy `out` its source's ownership (as root, or the group when the user owns both)
// and the extended attributes listed at the top.
CopiedMetadata copy_owner_and_attributes(int in, int out, const struct stat& source, const struct stat& created);

// The source's permission bits, without a set-uid bit whose owner, or a set-gid bit whose group,
// the copy did not keep.
mode_t mode_for_copy(const struct stat& source, const CopiedMetadata& copied);

// Copies a regular file or a symbolic link (as a link) to a new temporary file beside `target` (recorded
// while it exists when a records folder is set, copy_temporaries.h), up to
// the end of the data read (a file that grows meanwhile is copied whole), keeping its holes, times,
// permission bits and the attributes and ownership listed at the top. Any other kind of file is
// refused. Never touches `target` itself.
StageResult stage_copy(const FileSystemCalls& fs, const PathString& source, const PathString& target, const StageOptions& options);

//-----------------------------------------------------------------------------
// [SECTION] Committing staged copies
//-----------------------------------------------------------------------------

struct CommitOutcome {
    bool ok = true;
    PathString error_path;
    std::string error;
};

// A staged copy that needs no flush (to a new name, not a move) takes its target's name at once;
// when that fails its temporary file is removed.
CommitOutcome commit_unflushed(const FileSystemCalls& fs, StagedFile& file);

// A copy to a new name that needs no flush (neither a replacement nor a move), which takes its
// name as soon as it is whole: the file is made unnamed in the target's folder (O_TMPFILE) and
// linked to the target's name, so that no temporary name is seen meanwhile nor left by a crash.
// Where the file system makes no unnamed files, it goes through a temporary file and a rename
// (stage_copy, then commit_unflushed). An existing target is never replaced: the copy then fails
// with EEXIST. `committed` is set when the copy was staged (its outcome); the staged file never
// keeps a temporary file.
struct NewCopyResult {
    StageResult staged;
    std::optional<CommitOutcome> committed;
};
NewCopyResult copy_to_new_name(const FileSystemCalls& fs, const PathString& source, const PathString& target, const StageOptions& options);

// Staged files waiting to be flushed and renamed, in the order they were added.
class CommitBatch {
public:
    struct Limits {
        std::size_t max_files = 2048;
        std::uint64_t max_bytes = 64ull << 20;
        std::chrono::milliseconds max_age{200};
        std::size_t max_folders = 256;  // open folders held by the files
    };
    using Done = std::function<void(const StagedFile&, const CommitOutcome&)>;

    explicit CommitBatch(const FileSystemCalls& fs);
    CommitBatch(const FileSystemCalls& fs, Limits limits);
    ~CommitBatch();  // removes the temporary files of anything not committed
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;

    void add(StagedFile file, Done done);
    bool empty() const { return pending_.empty(); }
    bool due() const;  // one of the limits is reached
    bool holds_target(const PathString& target) const;

    // Flushes the content of the files that replace a target, renames each file to its target, and
    // for moves flushes the copies and renames, checks them when asked, and removes the sources that
    // are still the file that was copied, unchanged (another source is kept and reported); then
    // calls each file's Done in order. A file whose flush or rename fails keeps its old target and
    // loses its temporary file.
    void commit();

    // Asked before each source's removal: an error that says where the copy went when it is not
    // where it was meant to be. That source and every later one then stay (placement_lost).
    using Placement = std::function<std::optional<std::string>(const StagedFile&)>;
    void check_placement(Placement placement) { placement_ = std::move(placement); }
    bool placement_lost() const { return placement_lost_; }

private:
    struct Pending {
        StagedFile file;
        Done done;
    };
    const FileSystemCalls& fs_;
    Limits limits_;
    std::vector<Pending> pending_;
    std::unordered_multiset<PathString> pending_targets_;
    std::unordered_set<const OpenFolder*> pending_folders_;
    Placement placement_;
    bool placement_lost_ = false;
    std::uint64_t pending_bytes_ = 0;
    std::chrono::steady_clock::time_point first_added_{};
};

//-----------------------------------------------------------------------------
// [SECTION] Temporary files of ended processes
//-----------------------------------------------------------------------------

// Whether a name is that of a temporary copy (temporary_copy_path, or the earlier
// ".<name>.quennel-tmp-<pid>-<n>"); the process id it names.
std::optional<long> temporary_copy_owner(std::string_view name);

// The run a temporary copy's name carries (none for the earlier form, which names a pid alone).
struct TemporaryCopyRun {
    long pid = 0;
    std::uint64_t start_time = 0;
    std::string scope;  // own_temporary_scope of the run's machine and PID namespace
};
std::optional<TemporaryCopyRun> temporary_copy_run(std::string_view name);

// Removes from the folder the temporary copies of this user whose run has ended on this machine and
// in this PID namespace (a copy cut short by a crash or a kill); the number removed. Those of
// running processes, of other machines or namespaces, and of the earlier form, whose pid alone
// says nothing of its run, are left alone.
std::size_t remove_stale_temporary_copies(const PathString& folder);

}  // namespace quennelops
