// Records of the temporary files that copies write, kept in the per-user data folder while each
// temporary exists, so that one left by a program that died (killed, or the machine stopped) is found
// at the next start: removed when it is still the copy's own file, not written since the copy's last
// sign of life, and reported otherwise.
//
// Index of this file:
// [SECTION] Records of temporaries in flight
// [SECTION] Temporaries of runs that died
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/path_text.h"

namespace quennelops {

using quennel::PathString;

//-----------------------------------------------------------------------------
// [SECTION] Records of temporaries in flight
//-----------------------------------------------------------------------------

// The folder of the records: "copy_temporaries" in the configuration folder; none without one.
std::optional<PathString> copy_temporary_records_folder();

// Where this process records its temporaries (made when missing); none, the default: not recorded.
void set_copy_temporary_records(std::optional<PathString> folder);
std::optional<PathString> copy_temporary_records();

// The record of one temporary file, written when made and removed when dropped. touch() marks it
// alive while the temporary is being written (at most once a second; any thread).
class CopyTemporaryRecord {
public:
    // None when no folder is set or no record could be written (the copy goes on without one).
    static std::shared_ptr<CopyTemporaryRecord> create(const PathString& temporary, dev_t device, ino_t inode);
    explicit CopyTemporaryRecord(PathString path) : path_(std::move(path)) {}
    CopyTemporaryRecord(const CopyTemporaryRecord&) = delete;
    CopyTemporaryRecord& operator=(const CopyTemporaryRecord&) = delete;
    ~CopyTemporaryRecord();

    void touch();
    const PathString& path() const { return path_; }

private:
    PathString path_;
    std::atomic<std::int64_t> touched_{std::chrono::steady_clock::now().time_since_epoch().count()};
};

//-----------------------------------------------------------------------------
// [SECTION] Temporaries of runs that died
//-----------------------------------------------------------------------------

// How much later than its record's last sign of life a temporary may have been written by its copy.
inline constexpr std::chrono::seconds copy_temporary_grace{3};

// Goes through the records of processes no longer running (ended, or the number handed on): a
// temporary that is still the copy's own file (a regular file of the same inode and creation time,
// or of the same inode and device where the file system keeps no creation time) and was not written
// after the record's last sign of life (plus the grace) is removed; any other file found under its
// name is left alone and its path returned. Each such record is removed. Records of running
// processes are left alone.
std::vector<PathString> clear_temporaries_of_dead_copies(const PathString& folder);

}  // namespace quennelops
