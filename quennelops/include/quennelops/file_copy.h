// Copying one file without ever writing over an existing one: the content goes to a temporary file
// beside the target, which then takes the target's name in one rename. What already exists is
// protected by flushes: a copy that replaces a target reaches the disk before its rename, and a move
// removes its source only once the copy and its rename are on disk. A copy to a new name is not
// flushed (nothing is lost if it is cut short). Renames are done in batches so that one flush of the
// file system covers many small files.
//
// Index of this file:
// [SECTION] File-system calls
// [SECTION] Open folders
// [SECTION] Staging a copy
// [SECTION] Committing staged copies
#pragma once

#include <sys/types.h>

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

#include "core/path_text.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"

namespace quennelops {

using quennel::PathString;

//-----------------------------------------------------------------------------
// [SECTION] File-system calls
//-----------------------------------------------------------------------------

// The file-system calls through which the copy workers write, replace, remove and read back files.
// Tests give the workers a copy with some calls replaced to make a chosen write, flush or rename
// fail. Every call returns -1 and sets errno on failure, like the system call it stands for.
struct FileSystemCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    // Copies up to size bytes from in to out at their file offsets, in the kernel (a data write).
    std::function<ssize_t(int in, int out, std::size_t size)> copy_file_range;
    // Makes out share in's blocks (reflink).
    std::function<int(int in, int out)> clone_file;
    std::function<int(int fd)> fsync;
    // Flushes the whole file system that fd lies on.
    std::function<int(int fd)> syncfs;
    // Renames `from` to `to`, each a name in its folder's fd or a path (AT_FDCWD); with replace
    // false an existing `to` makes it fail with EEXIST.
    std::function<int(int from_folder, const char* from, int to_folder, const char* to, bool replace)> rename;
    std::function<int(const char* path)> unlink;
    // Opens a copy for reading, to read it back from storage for its check; the new descriptor.
    std::function<int(const char* path)> open_read_back;
};

// The system's own calls.
const FileSystemCalls& real_file_system_calls();

//-----------------------------------------------------------------------------
// [SECTION] Open folders
//-----------------------------------------------------------------------------

// A folder held open for the *at calls of the copies into or out of it, so that the system does not
// walk the folder's whole path again for every file; shared by the staged files that still need it.
class OpenFolder {
public:
    // The folder at `path` as a path lookup reaches it, or null (errno set). Only a handle for
    // lookups is opened: the folder needs no read permission.
    static std::shared_ptr<const OpenFolder> open(const PathString& path);
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    int fd() const { return fd_.get(); }
    const PathString& path() const { return path_; }

    // The name of `path` inside this folder, or null when this folder is not `path`'s parent.
    const char* name_of(const PathString& path) const;

private:
    OpenFolder(int fd, PathString path) : fd_(fd), path_(std::move(path)) {}
    quennel::UniqueFd fd_;
    PathString path_;
};

//-----------------------------------------------------------------------------
// [SECTION] Staging a copy
//-----------------------------------------------------------------------------

// A copied file still under its temporary name.
struct StagedFile {
    PathString source;
    PathString target;
    PathString temp_path;
    std::uint64_t size = 0;      // bytes copied
    std::uint64_t device = 0;    // the file system of the target's folder
    bool replace = false;        // may replace an existing target: flushed before its rename
    bool flushed = false;        // its content is already on disk
    std::optional<Digest> source_digest;  // computed while copying, when asked
    bool remove_source = false;  // a move: remove the source once the target is safe on disk
    bool verify = false;         // with remove_source: check the target against source_digest first
    std::shared_ptr<const OpenFolder> target_folder;  // the folder of target and temp_path, when open
};

struct StageOptions {
    // The source's digest is computed on the way, for a check of the copy read back from storage:
    // the copy starts writing out to the disk at once.
    bool hash_source = false;
    bool replace = false;
    // The content must reach the disk (a replacement or a move): a large file is then flushed on
    // its own, its writeback started while copying.
    bool durable = false;
    // The caller has just seen a regular file at `source` (in a listing of its folder): it is
    // opened without looking at it first.
    bool known_regular = false;
    // The folders of `source` and `target` when the caller holds them open: the files are then
    // reached by their names in them (a folder that is not the file's parent is ignored).
    std::shared_ptr<const OpenFolder> source_folder;
    std::shared_ptr<const OpenFolder> target_folder;
    // Polled between blocks of a long copy; true abandons the copy (the temporary file is removed).
    std::function<bool()> interrupted;
};

struct StageResult {
    enum class Status { Staged, Failed, Interrupted };
    Status status = Status::Failed;
    StagedFile file;
    std::string error;  // for Failed
};

// The temporary name of a copy into `target`: ".<name>.quennel-tmp-<pid>-<n>" in the target's folder.
PathString temporary_copy_path(const PathString& target);

// Copies a regular file or a symbolic link (as a link) to a new temporary file beside `target`,
// with the source's permission bits and times. Any other kind of file is refused. Never touches
// `target` itself.
StageResult stage_copy(const FileSystemCalls& fs, const PathString& source, const PathString& target,
                       const StageOptions& options);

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

// Staged files waiting to be flushed and renamed, in the order they were added.
class CommitBatch {
public:
    struct Limits {
        std::size_t max_files = 2048;
        std::uint64_t max_bytes = 64ull << 20;
        std::chrono::milliseconds max_age{200};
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
    // for moves flushes the copies and renames, checks them when asked, and removes the sources;
    // then calls each file's Done in order. A file whose flush or rename fails keeps its old target
    // and loses its temporary file.
    void commit();

private:
    struct Pending {
        StagedFile file;
        Done done;
    };
    const FileSystemCalls& fs_;
    Limits limits_;
    std::vector<Pending> pending_;
    std::unordered_multiset<PathString> pending_targets_;
    std::uint64_t pending_bytes_ = 0;
    std::chrono::steady_clock::time_point first_added_{};
};

}  // namespace quennelops
