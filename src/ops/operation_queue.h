// The queue of file operations as the UI thread knows it: each operation's record, what it hands to
// the journal, the actions on the queue, the scheduler that starts operations whose disks are free,
// and what the two views of the queue ask for in a frame. UI thread only.
//
// Index of this file:
// [SECTION] Launchers
// [SECTION] What an operation hands to the journal
// [SECTION] Operations and the queue
// [SECTION] Disk keys
// [SECTION] Adding, canceling, pausing and answering
// [SECTION] The scheduler
// [SECTION] Requests of the views
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/path_text.h"
#include "platform/mounts.h"
#include "quennelops/op_messages.h"

namespace quennel {

using quennelops::OpAnswer;
using quennelops::OperationHandle;
using quennelops::OpEvent;
using quennelops::RecycledItem;
using OperationClock = std::chrono::steady_clock;

//-----------------------------------------------------------------------------
// [SECTION] Launchers
//-----------------------------------------------------------------------------

// A one-shot callable that starts an operation's worker; calling it consumes it.
class Launcher {
public:
    Launcher() = default;
    // clang-format off
    template <class F>
        requires std::is_invocable_r_v<OperationHandle, F&>
    Launcher(F f) : call_(std::make_unique<Boxed<F>>(std::move(f))) {}
    // clang-format on

    explicit operator bool() const { return static_cast<bool>(call_); }

    OperationHandle operator()() {
        std::unique_ptr<Base> call = std::move(call_);
        return call->run();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual OperationHandle run() = 0;
    };
    template <class F>
    struct Boxed : Base {
        explicit Boxed(F f) : f(std::move(f)) {}
        OperationHandle run() override { return f(); }
        F f;
    };
    std::unique_ptr<Base> call_;
};

//-----------------------------------------------------------------------------
// [SECTION] What an operation hands to the journal
//-----------------------------------------------------------------------------

// What a queued operation will journal when it finishes (an Operation without one is not journaled).
struct JournalRecord {
    struct Move {
        std::vector<PathString> sources;
        PathString destination;
    };
    struct Copy {
        std::vector<PathString> sources;
        PathString destination;
    };
    struct Delete {
        bool permanent = false;
        std::vector<PathString> paths;
    };
    using Value = std::variant<Move, Copy, Delete>;
    Value value;

    // clang-format off
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    JournalRecord(T&& v) : value(std::forward<T>(v)) {}
    // clang-format on
};

// A finished operation's journal record with what its entry needs.
struct FinishedJournalRecord {
    JournalRecord record;
    std::uint64_t done = 0;
    bool success = true;  // no Error event
    std::vector<RecycledItem> recycled_items;
    std::vector<std::pair<PathString, PathString>> placed_items = {};  // a move's (source, where it now lies)
};

//-----------------------------------------------------------------------------
// [SECTION] Operations and the queue
//-----------------------------------------------------------------------------

enum class OperationKind : std::uint8_t { Copy = 0, Move = 1, Delete = 2, Restore = 3, Extract = 4, Compress = 5, Upload = 6, Download = 7 };

// One queued file operation.
struct Operation {
    std::uint64_t id = 0;
    OperationKind kind = OperationKind::Copy;
    std::string label;
    std::vector<std::string> disk_keys;     // sorted, without duplicates
    std::optional<Launcher> launcher;       // present while waiting
    std::optional<OperationHandle> handle;  // present once running
    std::optional<std::string> waiting_for;
    std::optional<OperationClock::time_point> started_at;
    std::optional<OperationClock::time_point> finished_at;
    std::uint64_t total_files = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t done_files = 0;
    std::uint64_t done_bytes = 0;
    std::optional<OperationClock::time_point> bytes_moved_at;  // the last Progress that raised done_bytes
    std::string current_item;
    std::optional<PathString> pending_conflict;
    std::string conflict_reason;  // why the question is asked again, when it is
    std::string rename_text;
    std::optional<std::pair<PathString, std::string>> pending_recycle_failure;
    std::vector<std::pair<PathString, std::string>> errors;
    std::vector<RecycledItem> recycled_items;
    std::vector<std::pair<PathString, PathString>> placed_items;  // a move's (source, where it now lies)
    std::optional<JournalRecord> journal_record;
    // The items it creates, changes or removes, when its journal record does not tell them (an
    // undo, a restore): the folders holding them, and the folders below them, change size.
    std::vector<PathString> changed_paths;
    bool paused = false;
    bool finished = false;
    bool canceled = false;

    bool is_waiting() const { return launcher.has_value() && !finished; }
    bool is_running() const { return !launcher.has_value() && !finished; }
};

// The App's operations: the queue in priority order and the id of the next one.
struct OperationQueue {
    std::vector<Operation> operations;
    std::uint64_t next_operation_id = 1;
    // The pointer rests over the panel or the compact list (as of the last frame drawn): nothing
    // moves under it, so finished operations stay and the panel keeps its height until it leaves.
    bool rows_held = false;
    float held_panel_height = 0.0f;  // points, while rows_held
    // The compact list's blocks as last drawn, in points: all of them, and the tallest.
    float list_blocks_height = 0.0f;
    float list_tallest_block = 0.0f;
};

//-----------------------------------------------------------------------------
// [SECTION] Disk keys
//-----------------------------------------------------------------------------

// The key of each path that has one, in the order of the paths (duplicates kept).
std::vector<std::string> volume_keys(const std::vector<PathString>& paths);

// The source's key, then the destination's, each when it has one.
std::vector<std::string> operation_disks(const PathString& source, const PathString& destination);

// Sorts byte-wise and removes duplicates, in place.
void sort_dedup_paths(std::vector<std::string>& texts);

//-----------------------------------------------------------------------------
// [SECTION] Adding, canceling, pausing and answering
//-----------------------------------------------------------------------------

// Appends a waiting operation with the next id, then runs the scheduler (it may start at once).
// Returns its id.
std::uint64_t enqueue_operation(OperationQueue& queue, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                                std::optional<JournalRecord> journal_record, Launcher launcher);

// Records what the operation changes (Operation::changed_paths), for one whose journal record does
// not tell it.
void note_changed_paths(OperationQueue& queue, std::uint64_t id, std::vector<PathString> paths);

// A waiting operation is removed without ever starting; a running one's control is canceled and it
// stays until its worker's last message. Then runs the scheduler.
void cancel_operation(OperationQueue& queue, std::uint64_t id);

// Pauses or resumes a running operation's control and flips its `paused` flag; a waiting one is
// left.
void toggle_operation_pause(OperationQueue& queue, std::uint64_t id);

// Sends the user's answer to the operation's pending conflict, which is cleared in any case.
void answer_operation_conflict(OperationQueue& queue, std::uint64_t id, OpAnswer answer);

// Pause or resume all: when a running operation is not paused, each running one that is not is
// paused; otherwise each paused running one is resumed. Waiting and finished ones are left alone.
void pause_or_resume_all(OperationQueue& queue);

// Swaps the waiting operation with the previous (-1) or next (+1) waiting one in queue order, when
// there is one; the operations between them keep their places.
void move_waiting_operation(OperationQueue& queue, std::uint64_t id, int step);

//-----------------------------------------------------------------------------
// [SECTION] The scheduler
//-----------------------------------------------------------------------------

// Starts every waiting operation whose disks are free: at most one running operation per disk key.
void schedule_operations(std::vector<Operation>& operations);

//-----------------------------------------------------------------------------
// [SECTION] Requests of the views
//-----------------------------------------------------------------------------

// What the controls of the two views of the queue ask for in one frame, and how the drawing pass
// carries it out after the views: the views never change the queue while they draw.

// The answer to a conflict question; a later click of the frame replaces an earlier one.
struct ConflictAnswer {
    std::uint64_t id = 0;
    OpAnswer answer;
};

// The answer to a failed move to the Recycle Bin: a RecycleChoice value (above 3 cancels).
struct RecycleAnswer {
    std::uint64_t id = 0;
    std::uint8_t choice = 0;
};

// The operations panel (F10).
struct OperationsPanelRequest {
    std::optional<ConflictAnswer> conflict;
    std::optional<RecycleAnswer> recycle;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> start;
    std::vector<std::uint64_t> pause;
    std::vector<std::pair<std::uint64_t, int>> move;  // (id, -1 up or +1 down among the waiting ones)
    bool clear_finished = false;
    bool pause_or_resume_all = false;
    bool close = false;
};

// The compact list.
struct QueueListRequest {
    std::optional<ConflictAnswer> conflict;
    std::optional<RecycleAnswer> recycle;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> pause;
    std::vector<std::uint64_t> remove;
};

// In order: the conflict answer, the Recycle-Bin answer, cancels, starts (the launcher called at
// once, whatever the disks), pauses, moves (then the scheduler), pause or resume all, clear
// finished, close. An answer is sent only to a started operation; its question is cleared anyway.
void carry_out_operations_panel_request(OperationQueue& queue, OperationsPanelRequest request, bool& operations_visible,
                                        OperationClock::time_point now);

// In order: the conflict answer, the Recycle-Bin answer, cancels, pauses, removals.
void carry_out_queue_list_request(OperationQueue& queue, QueueListRequest request);

}  // namespace quennel
