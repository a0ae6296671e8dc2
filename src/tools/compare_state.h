// The Compare / Sync window's state while it is open: the two local roots, the rows of the last
// scan with their fingerprints and chosen actions, and the three kinds of background work on them
// (the scan, the fingerprint run, the synchronisation) plus the writing of ".sha256" files, each a
// task of the service whose messages the logic pass takes in. Also what the window shows of a row
// and the requests it hands back.
//
// Index of this file:
// [SECTION] Rows and state
// [SECTION] Intake of the background work
// [SECTION] Starting and stopping the work
// [SECTION] What the window shows
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_move_worker.h"
#include "tools/compare_scan.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Rows and state
//-----------------------------------------------------------------------------

using Digest = quennelops::Digest;

enum class SyncAction : std::uint8_t { Nothing = 0, ToRight = 1, ToLeft = 2 };
enum class CompareCriterion : std::uint8_t { SizeAndDate = 0, Sha256 = 1 };

// What the last fingerprint run found for a row's sides: a digest, or why a side got none.
struct CompareFingerprint {
    std::optional<Digest> left_digest;
    std::optional<Digest> right_digest;
    std::string left_error;
    std::string right_error;
};

// A row of a million is small: its fingerprint is held apart, made only by a run that found
// something for it.
struct CompareRow {
    CompareRow() = default;
    CompareRow(const CompareRow& other)
        : entry(other.entry),
          hash_pending(other.hash_pending),
          action(other.action),
          fingerprint(other.fingerprint ? std::make_unique<CompareFingerprint>(*other.fingerprint) : nullptr) {}
    CompareRow& operator=(const CompareRow& other) {
        if (this != &other) *this = CompareRow(other);
        return *this;
    }
    CompareRow(CompareRow&&) noexcept = default;
    CompareRow& operator=(CompareRow&&) noexcept = default;
    ~CompareRow() = default;

    // The two small fields after it live in its tail padding.
    [[no_unique_address]] CompareEntry entry;
    bool hash_pending = false;  // a fingerprint run that will give this row its digests is under way
    SyncAction action = SyncAction::Nothing;
    std::unique_ptr<CompareFingerprint> fingerprint;

    const std::optional<Digest>& left_digest() const { return fingerprint ? fingerprint->left_digest : no_digest; }
    const std::optional<Digest>& right_digest() const { return fingerprint ? fingerprint->right_digest : no_digest; }
    // Empty: the side got a digest, or no run ended.
    const std::string& left_error() const { return fingerprint ? fingerprint->left_error : no_error; }
    const std::string& right_error() const { return fingerprint ? fingerprint->right_error : no_error; }

private:
    static inline const std::optional<Digest> no_digest;
    static inline const std::string no_error;
};

// ToRight for a file on the left only, ToLeft for one on the right only, else Nothing.
SyncAction default_sync_action(CompareStatus status);
std::vector<CompareRow> compare_rows_of(std::vector<CompareEntry> entries);

// Stopped by canceling its task.
struct CompareHashJob {
    Receiver<quennelops::ChecksumEvent> receiver;
    TaskId task = 0;
};

// What a scan hands the window: its rows, made and counted on the task's thread, with the shown rows
// for the filter it was started with.
struct CompareRowsDone {
    std::vector<CompareRow> rows;
    std::vector<std::uint32_t> shown;
    CompareCriterion criterion = CompareCriterion::SizeAndDate;
    bool show_identical = false;
    std::uint64_t actions = 0;
    std::uint64_t unreadable = 0;
};
using CompareScanMessage = std::variant<CompareProgress, CompareRowsDone>;

// Stopped by canceling its task. The count of files scanned rises in `files` (shared with the
// task), which the window reads each frame: no message, no lock while the scan runs.
struct CompareScanJob {
    Receiver<CompareScanMessage> receiver;
    TaskId task = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> files = std::make_shared<std::atomic<std::uint64_t>>(0);
};

struct CompareState {
    CompareState(LocalPath left, LocalPath right) : left_root(std::move(left)), right_root(std::move(right)) {}

    LocalPath left_root;
    LocalPath right_root;
    std::vector<CompareRow> rows;
    std::uint64_t files_scanned = 0;  // both sides together
    std::uint64_t unreadable = 0;     // what the last scan could not read
    bool scanning = true;
    std::optional<CompareScanJob> scan_job;
    bool show_identical = false;
    CompareCriterion criterion = CompareCriterion::SizeAndDate;

    // Kept up to date as rows change, so that no frame passes over every row: the rows with an
    // action, those with a digest, and the indices of the rows shown under the criterion and the
    // filter (made again, once, after a change that `mark_compare_view_changed` records).
    std::uint64_t action_count = 0;
    std::uint64_t fingerprinted = 0;
    std::vector<std::uint32_t> shown;
    bool shown_stale = false;
    // Rows the window's thread went through (intake, the shown rows made again, drawing): what the
    // intake tests count per frame.
    std::uint64_t row_work = 0;

    bool hashing = false;
    std::uint64_t hash_files_done = 0;
    std::uint64_t hash_files_total = 0;
    std::uint64_t hash_bytes_done = 0;
    std::uint64_t hash_bytes_total = 0;
    std::optional<CompareHashJob> hash_job;

    bool syncing = false;
    std::uint64_t sync_done = 0;
    std::uint64_t sync_total = 0;
    std::vector<std::pair<PathString, std::string>> sync_errors;  // (path, the system's text)
    std::optional<Receiver<quennelops::SyncCopyEvent>> sync_job;

    std::optional<std::uint64_t> sha256_written;         // sidecars written by the last "Write a .sha256"
    std::optional<Receiver<std::uint64_t>> sidecar_job;  // the sidecars being written
};

// What the user asked for in one frame; carried out after the window, in this order.
struct CompareWindowRequests {
    bool stop_scan = false;
    bool stop_hashing = false;
    bool close = false;
    bool compare_again = false;
    bool apply = false;
    bool write_sidecars = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Intake of the background work
//-----------------------------------------------------------------------------

// The messages waiting on each channel, without blocking. The scan's returns true when its Done
// was taken in (the rows replaced, the scan over); the synchronisation's when its end was.
bool take_compare_scan_messages(CompareState& state);
bool take_compare_sync_messages(CompareState& state);
void take_compare_hash_messages(CompareState& state);
void take_compare_sidecar_result(CompareState& state);

// The shown rows are to be made again (the filter, the criterion or the rows' looks changed).
void mark_compare_view_changed(CompareState& state);
// Makes the shown rows again when they are stale.
void refresh_compare_view(CompareState& state);
// The shown rows of a criterion and filter.
std::vector<std::uint32_t> compare_shown_rows(const std::vector<CompareRow>& rows, CompareCriterion criterion, bool show_identical);
// A row's action, the count kept.
void set_compare_action(CompareState& state, std::size_t row, SyncAction action);

// The digests of a finished run put on the rows: each side looked up by its full path; a side
// without a result keeps no digest, with the error text of the result when there is one.
void apply_compare_digests(CompareState& state, const std::vector<quennelops::ChecksumResult>& results);

//-----------------------------------------------------------------------------
// [SECTION] Starting and stopping the work
//-----------------------------------------------------------------------------

// The left then the right full path of every row present on both sides as files, in row order.
std::vector<PathString> compare_fingerprint_paths(const CompareState& state);

// The copies of the rows' actions, in row order (hidden rows included), each with what the scan
// saw at its destination and the destination's root, below which no link is followed.
std::vector<quennelops::PlannedCopy> sync_copy_pairs(const std::vector<CompareRow>& rows, const LocalPath& left_root,
                                                     const LocalPath& right_root);

// Files a fingerprint run reads at the same time.
inline constexpr std::size_t compare_hash_files_at_once = 4;

// A new scan of the same roots: rows, count, fingerprints and the sidecar count cleared (a large
// list of old rows is freed by a task); the criterion, the filter, the sync errors and counters
// kept. The rows are made by the scan's task.
void restart_compare(CompareState& state, TaskService& tasks, RepaintHandle repaint);
void stop_compare_scan(CompareState& state, TaskService& tasks);
// Nothing while a scan runs or when no row is on both sides; otherwise every digest cleared and a
// new run in place of any running one.
void start_compare_fingerprints(CompareState& state, TaskService& tasks, RepaintHandle repaint);
void stop_compare_fingerprints(CompareState& state, TaskService& tasks);
// Nothing when no row has an action; the copies run to their end (no cancel).
void apply_compare_actions(CompareState& state, TaskService& tasks, RepaintHandle repaint);
// The ".sha256" file of every side that has a digest, written by a task; the count arrives later.
void write_compare_sidecars(CompareState& state, TaskService& tasks, RepaintHandle repaint);
// Cancels the tasks of a running scan and fingerprint run and hands the rows to a task that frees
// them (the window closes).
void stop_compare_work(CompareState& state, TaskService& tasks);

// Writes the sidecars of the rows' digests; the number written.
std::uint64_t write_sidecars_of(const std::vector<std::pair<PathString, Digest>>& files);

//-----------------------------------------------------------------------------
// [SECTION] What the window shows
//-----------------------------------------------------------------------------

enum class CompareRowLook : std::uint8_t {
    LeftOnly,
    RightOnly,
    Identical,
    Different,             // by size or date
    Hashing,               // a digest still missing, a run under way
    NotHashed,             // a digest missing, no run under way (it was stopped)
    Unreadable,            // a side could not be read in the last run
    SameSizeOtherContent,  // digests differ, sizes equal
    OtherContent,          // digests differ, sizes differ
};

CompareRowLook compare_row_look(const CompareRow& row, CompareCriterion criterion);
// Shown unless it looks identical while identical rows are hidden.
bool compare_row_shown(const CompareRow& row, CompareCriterion criterion, bool show_identical);
// The first 12 hexadecimal digits of the digest, or both sides' joined with " != ", or empty.
std::string compare_fingerprint_text(const CompareRow& row, CompareCriterion criterion);
// The error of an unreadable row, the left side's first.
const std::string& compare_row_error(const CompareRow& row);

// The status column's text of a row (an unreadable row names its error).
std::string compare_status_text(const CompareRow& row, CompareCriterion criterion);

// The line after the buttons: the errors of the last sync, else the sidecars being written or
// written, else the number of actions chosen.
enum class CompareTone : std::uint8_t { Danger, Success, Muted };
struct CompareStatusLine {
    std::string text;
    CompareTone tone = CompareTone::Muted;
};
CompareStatusLine compare_status_line(const CompareState& state);

std::uint64_t compare_action_count(const std::vector<CompareRow>& rows);
std::uint64_t compare_fingerprinted_count(const std::vector<CompareRow>& rows);
bool compare_can_apply(const CompareState& state);
bool compare_can_write_sidecars(const CompareState& state);

}  // namespace quennel
