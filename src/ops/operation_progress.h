// What the two views of the queue show of an operation and of the whole queue: progress fraction,
// speed, time left, counts, and the texts built from them.
//
// Index of this file:
// [SECTION] Progress of an operation and of the queue
// [SECTION] Texts of both views
// [SECTION] Texts of the operations panel
// [SECTION] Texts of the compact list
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ops/operation_queue.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Progress of an operation and of the queue
//-----------------------------------------------------------------------------

struct OperationProgress {
    float fraction = 0.0f;               // bytes when known, else files; not clamped
    double elapsed = 0.0;                // seconds since the start, pauses included
    std::optional<double> speed;         // bytes per second since the start, while it means something
    std::optional<double> seconds_left;  // with a speed
    double duration = 0.0;               // of a finished operation, seconds
};
OperationProgress operation_progress(const Operation& op, OperationClock::time_point now);

struct QueueTotals {
    std::size_t running = 0;
    std::size_t waiting = 0;
    std::uint64_t total_remaining = 0;  // bytes left of the running operations
    double total_speed = 0.0;
    bool all_paused = false;  // at least one operation runs and every running one is paused
};
QueueTotals queue_totals(const OperationQueue& queue, OperationClock::time_point now);

//-----------------------------------------------------------------------------
// [SECTION] Texts of both views
//-----------------------------------------------------------------------------

// The line icon of the kind.
std::string_view operation_kind_icon(OperationKind kind);

// Panel header: "{running} running · {waiting} waiting".
std::string queue_counts_text(const QueueTotals& totals);
// Panel footer: "total remaining {size}", with " · about {time}" while there is a speed.
std::string queue_remaining_text(const QueueTotals& totals);
// "waiting", or "waiting for {key}".
std::string waiting_text(const Operation& op);
// "Already exists: {path}", followed by the reason the question is asked again, when there is one.
std::string conflict_text(const PathString& path, std::string_view reason = {});
// "Cannot move to Recycle Bin: {path} ({error})".
std::string recycle_failure_text(const PathString& path, std::string_view error);

//-----------------------------------------------------------------------------
// [SECTION] Texts of the operations panel
//-----------------------------------------------------------------------------

// The panel's running line: "{speed}/s · {time} left", else "paused" while paused, else empty.
std::string panel_speed_text(const Operation& op, const OperationProgress& progress);
// "{done} / {total} file(s)", with " · {done size} / {total size}" when the volume is known, and
// "  ·  {current item}" when there is one.
std::string panel_counts_text(const Operation& op);
// The panel's outcome of a finished operation: "Canceled.", "{errors} error(s) out of {items}
// item(s).", or "{done} item(s) · {size} · {duration}".
std::string panel_outcome_text(const Operation& op, const OperationProgress& progress);

//-----------------------------------------------------------------------------
// [SECTION] Texts of the compact list
//-----------------------------------------------------------------------------

// The strip's counts: "{done} / {total} file(s)".
std::string strip_counts_text(const Operation& op);
// The strip's information line: sizes, speed or paused, current item, joined by "  -  ".
std::string strip_info_text(const Operation& op, const OperationProgress& progress);
// The strip's outcome: "Operation canceled.", "Done: {n} item(s) processed." or "Done with {errors}
// error(s) out of {items} item(s).".
std::string strip_outcome_text(const Operation& op);
// One line of the strip's error list: "{path} : {message}".
std::string error_line(const std::pair<PathString, std::string>& error);

}  // namespace quennel
