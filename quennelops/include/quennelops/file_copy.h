// Copying one file without ever writing over an existing one: the content goes to a temporary file
// beside the target, which then takes the target's name in one rename. What already exists is
// protected by flushes: a copy that replaces a target reaches the disk before its rename, and a move
// removes its source only once the copy and its rename are on disk. A copy to a new name is not
// flushed (nothing is lost if it is cut short). Renames are done in batches so that one flush of the
// file system covers many small files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/path_text.h"
#include "quennelops/checksum.h"
#include "quennelops/file_system_calls.h"
#include "quennelops/open_folder.h"

namespace quennelops {

using quennel::PathString;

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
