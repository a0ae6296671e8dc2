// Records of the temporary files that copies write, kept in the per-user data folder while each
// temporary exists, so that one left by a program that died (killed, or the machine stopped) is found
// at the next start: removed when it is still the copy's own file, as the copy last left it, and
// reported otherwise. A record names the run that owns it (machine, boot, PID namespace, pid, start):
// a start acts only on records of runs of its own machine and PID namespace that have ended.
//
// Index of this file:
// [SECTION] Records of temporaries in flight
// [SECTION] Reading records
// [SECTION] Temporaries of runs that died
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "platform/own_files.h"

namespace quennelops {

using quennel::PathString;

//-----------------------------------------------------------------------------
// [SECTION] Records of temporaries in flight
//-----------------------------------------------------------------------------

// The folder of the records: "copy_temporaries" in the configuration folder; none without one.
std::optional<PathString> copy_temporary_records_folder();

// Where this process records its temporaries (made when missing); none, the default: not recorded.
// The files of every local replacement (write_file_replacing: a save's temporary, an in-place
// write's copy of the old content) are recorded there too.
void set_copy_temporary_records(std::optional<PathString> folder);
std::optional<PathString> copy_temporary_records();

// The record of one temporary file, written when made and removed when dropped. The record holds
// the temporary's state (size, modification and change times) as the copy last left it: touch()
// writes it while the temporary is being written (at most once a second; any thread), settle() once
// the copy has set the temporary's times and attributes, before it takes its name.
class CopyTemporaryRecord {
public:
    // None when no folder is set or no record could be written (the copy goes on without one).
    // `made` is the temporary's state when it was made. The record is flushed to its disk before
    // it is handed over, or with `flush_later` (a temporary another writer made and has begun to
    // fill) by the first touch: a file written for less than a second costs no flush.
    static std::shared_ptr<CopyTemporaryRecord> create(const PathString& temporary, const struct stat& made, bool flush_later = false);
    // The record of a replacement's file beside `target` (see quennel::ReplacementFile).
    static std::shared_ptr<CopyTemporaryRecord> create_for_replacement(quennel::ReplacementFile kind, const PathString& file,
                                                                       const PathString& target, std::uint64_t whole_size, int fd);
    CopyTemporaryRecord(PathString path, std::string content, std::size_t state_at, bool flushed = true)
        : path_(std::move(path)), content_(std::move(content)), state_at_(state_at), flushed_(flushed) {}
    CopyTemporaryRecord(const CopyTemporaryRecord&) = delete;
    CopyTemporaryRecord& operator=(const CopyTemporaryRecord&) = delete;
    ~CopyTemporaryRecord();

    // `fd` is the temporary's descriptor.
    void touch(int fd);
    // With `flush`, the record reaches its disk before this returns.
    void settle(int fd, bool flush = false);
    const PathString& path() const { return path_; }

private:
    // A touch also flushes a record made with `flush_later`, the first time.
    void write_state(int fd, bool touched, bool flush = false);

    PathString path_;
    std::string content_;  // the record's text; the state's fixed-width fields from state_at_
    std::size_t state_at_;
    std::atomic<std::int64_t> touched_{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::atomic<bool> writing_{false};
    bool flushed_;  // by the one writer at a time
};

//-----------------------------------------------------------------------------
// [SECTION] Reading records
//-----------------------------------------------------------------------------

// What a record's file is: a copy's or a transfer's temporary, or a replacement's file.
enum class RecordedFile : std::uint8_t { Copy, ReplacementTemporary, ReplacementBackup };

// A record's fields. A record of the first format names no owner (`owner` none) and no state.
struct CopyTemporaryRecordFields {
    RecordedFile kind = RecordedFile::Copy;
    PathString target;             // a replacement's file: the file it replaces
    std::uint64_t whole_size = 0;  // a replacement's backup: the size of the whole old content
    PathString temporary;          // absolute
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t birth = 0;  // the temporary's creation time in nanoseconds; 0 where none is kept
    std::optional<quennel::RunOwner> owner;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::int64_t first_format_pid = 0;  // the first format's pid and start time
    std::uint64_t first_format_start = 0;
};

// None for anything but a record of either format.
std::optional<CopyTemporaryRecordFields> parse_copy_temporary_record(std::string_view text);

//-----------------------------------------------------------------------------
// [SECTION] Temporaries of runs that died
//-----------------------------------------------------------------------------

// How much later than its record's last sign of life a temporary may have been written by its copy.
inline constexpr std::chrono::seconds copy_temporary_grace{3};

// How long the start waits for the disks of the recorded temporaries.
inline constexpr std::chrono::seconds copy_temporaries_time_limit{5};

struct LeftCopyTemporaries {
    // Of runs that ended, changed or replaced since their copy left them: kept.
    std::vector<PathString> changed;
    // Of runs this process cannot judge (another machine or PID namespace, or a record that names
    // no owner): kept, never removed.
    std::vector<PathString> elsewhere;
    // Mount points that did not answer within the time limit: their records wait for a later start.
    std::vector<std::string> not_answering;
    // Files whose in-place write was cut short: their old content put back from its copy.
    std::vector<PathString> put_back;
    // Copies of the old content of such files that could not be put back, or were changed since:
    // kept where they are.
    std::vector<PathString> old_content_kept;
    LeftCopyTemporaries() = default;
    explicit LeftCopyTemporaries(const quennel::Error&) {}
};

// Goes through the records of the folder. Records of running copies are left alone, and so are
// those whose disk is away (the temporary's folder missing, or another disk mounted there): a later
// start looks at them again. A record of an ended run of this machine and PID namespace: the
// temporary is removed when it is still the copy's own file (a regular file of the same inode, and
// creation time or device) as the copy last left it (the same size, modification and change times
// as recorded, or only written by the copy since: its modification time its change time, no sooner
// than recorded, at most the grace after the record's last sign of life, the size no smaller); any
// other file found under its name is left and returned in `changed`; the record goes. A record of
// another machine or PID namespace, or of the first format, is never acted on: its temporary is
// returned in `elsewhere`, the record kept while the temporary is there. A replacement's temporary
// is judged as a copy's. A replacement's copy of the old content that is whole as its run left it
// is written back into its file in place (every name of the file sees it) and removed (`put_back`);
// one cut short (its file not written yet) is removed; any other is kept (`old_content_kept`). Each disk's records are
// looked at on a task of their own beside the context's, for at most `time_limit` in all: a disk
// that does not answer is skipped and named (outside a task service, all run on the caller).
LeftCopyTemporaries clear_temporaries_of_dead_copies(const PathString& folder, const quennel::TaskContext& context,
                                                     std::chrono::milliseconds time_limit = copy_temporaries_time_limit);

}  // namespace quennelops
