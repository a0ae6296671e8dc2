/*
 * Works out how far an operation and the whole queue have come, and words the result for the
 * operations panel and the compact list. operation_progress turns an Operation's counters and the
 * caller's time into fraction, speed, time left and duration; queue_totals calls it for each
 * running operation and adds up the speeds. The text functions take these results and fill
 * templates from ops_texts, while the outcome texts work from the final counts and error list.
 * Everything is recomputed on each call, so one time value should serve all the figures of one
 * display.
 */
#include "ops/operation_progress.h"

#include <optional>

#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "ops/ops_texts.h"

// Index of this file:
// [SECTION] Progress of an operation and of the queue
// [SECTION] Texts of both views
// [SECTION] Texts of the operations panel
// [SECTION] Texts of the compact list

namespace quennel {

namespace {

// Converts the clock's own ticks to fractional seconds; a time in the future of to gives a
// negative number.
double seconds_between(OperationClock::time_point from, OperationClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string number(std::uint64_t n) { return std::to_string(n); }

// Stops at 0 when more bytes were done than announced, because the unsigned subtraction would wrap
// around.
std::uint64_t bytes_left(const Operation& op) { return op.done_bytes >= op.total_bytes ? 0 : op.total_bytes - op.done_bytes; }

std::string speed_text(const OperationProgress& progress, std::string_view separator) {
    // Requires speed and seconds_left to be set; operation_progress sets both or neither, so
    // testing speed is enough. Reading an empty optional here would be undefined behavior.
    const std::string speed = format_size(static_cast<std::uint64_t>(*progress.speed)) + "/s";
    const std::string left = format_duration(*progress.seconds_left);
    return speed + std::string(separator) + fill(tr(ops_texts::time_left), {left});
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Progress of an operation and of the queue
//-----------------------------------------------------------------------------

// Seconds without a byte moved after which an operation shows no speed.
constexpr double stalled_after = 2.0;

OperationProgress operation_progress(const Operation& op, OperationClock::time_point now) {
    OperationProgress p;
    // The byte total decides when it is known, otherwise the file counts: 3 of 12 files gives
    // 0.25. With neither total the fraction stays 0.
    if (op.total_bytes > 0) {
        p.fraction = static_cast<float>(static_cast<double>(op.done_bytes) / static_cast<double>(op.total_bytes));
    } else if (op.total_files > 0) {
        p.fraction = static_cast<float>(static_cast<double>(op.done_files) / static_cast<double>(op.total_files));
    }
    // Runs from the start to now, pauses included, so the average below falls after a pause.
    if (op.started_at) p.elapsed = seconds_between(*op.started_at, now);
    // No speed while no byte moves (a stalled server).
    const bool stalled = op.bytes_moved_at && seconds_between(*op.bytes_moved_at, now) > stalled_after;
    // Each condition removes a misleading or impossible figure: paused or stalled work has no
    // current speed, the first half second is too short for a steady average, and zero bytes done
    // would make the speed 0 and the division below meaningless. An operation that has no
    // bytes_moved_at is not taken as stalled. Example: 300 of 900 bytes after 6 s gives 50 bytes/s
    // and 12 s left, but if the last byte moved 3 s ago both stay empty.
    if (op.started_at && !op.paused && !stalled && p.elapsed > 0.5 && op.done_bytes > 0 && op.total_bytes > 0) {
        p.speed = static_cast<double>(op.done_bytes) / p.elapsed;
        p.seconds_left = static_cast<double>(bytes_left(op)) / *p.speed;
    }
    // Stays 0 until the operation has both a start and an end.
    if (op.started_at && op.finished_at) p.duration = seconds_between(*op.started_at, *op.finished_at);
    return p;
}

QueueTotals queue_totals(const OperationQueue& queue, OperationClock::time_point now) {
    QueueTotals q;
    bool every_running_paused = true;
    for (const Operation& op : queue.operations) {
        if (op.is_waiting()) ++q.waiting;
        // Waiting operations have no handle yet and finished ones may still be listed, so both are
        // left out of the sums.
        if (!op.handle || op.finished) continue;
        ++q.running;
        if (!op.paused) every_running_paused = false;
        // Counted for paused and stalled operations as well, although they bring no speed, so the
        // time estimate made from these totals grows while they stand still.
        if (op.total_bytes > 0) q.total_remaining += bytes_left(op);
        if (const std::optional<double> speed = operation_progress(op, now).speed) q.total_speed += *speed;
    }
    // Without the test on running, a queue where nothing runs would count as paused, since the
    // flag starts true.
    q.all_paused = q.running > 0 && every_running_paused;
    return q;
}

//-----------------------------------------------------------------------------
// [SECTION] Texts of both views
//-----------------------------------------------------------------------------

std::string_view operation_kind_icon(OperationKind kind) {
    // Written without a default case so that a compiler can point out a kind added to the enum but
    // not here.
    switch (kind) {
        case OperationKind::Copy: return "copy";
        case OperationKind::Move: return "scissors";
        case OperationKind::Delete: return "trash-2";
        case OperationKind::Restore: return "undo-2";
        case OperationKind::Extract: return "file-archive";
        case OperationKind::Compress: return "archive";
        case OperationKind::Upload: return "globe";
        case OperationKind::Download: return "globe";
    }
    // Only a value outside the enumerators gets this far.
    return "copy";
}

std::string queue_counts_text(const QueueTotals& totals) {
    return fill(tr(ops_texts::queue_counts), {number(totals.running), number(totals.waiting)});
}

std::string queue_remaining_text(const QueueTotals& totals) {
    std::string text = fill(tr(ops_texts::total_remaining), {format_size(totals.total_remaining)});
    // A total speed of 0, with all running work paused or stalled, would divide by zero; the text
    // then ends after the size. Example: 900 bytes at 45 bytes/s gives about 20 s.
    if (totals.total_speed > 0.0) {
        const std::string time = format_duration(static_cast<double>(totals.total_remaining) / totals.total_speed);
        text += fill(tr(ops_texts::about_time), {time});
    }
    return text;
}

std::string waiting_text(const Operation& op) {
    // The key may hold bytes that are not UTF-8, so it is made displayable first.
    if (op.waiting_for) return fill(tr(ops_texts::waiting_for), {utf8_lossy(*op.waiting_for)});
    return ops_texts::waiting.str();
}

std::string conflict_text(const PathString& path, std::string_view reason) {
    std::string text = fill(tr(ops_texts::already_exists), {utf8_lossy(path)});
    // The dash comes with the reason, so an empty reason leaves no loose end.
    if (!reason.empty()) text.append(" \u2014 ").append(reason);
    return text;
}

std::string recycle_failure_text(const PathString& path, std::string_view error) {
    return fill(tr(ops_texts::recycle_failure), {utf8_lossy(path), error});
}

//-----------------------------------------------------------------------------
// [SECTION] Texts of the operations panel
//-----------------------------------------------------------------------------

std::string panel_speed_text(const Operation& op, const OperationProgress& progress) {
    // A paused operation has no speed, so this order never hides the paused state. A stalled one
    // that is not paused falls through to the empty text.
    if (progress.speed) return speed_text(progress, " \u00B7 ");
    if (op.paused) return ops_texts::paused_state.str();
    return {};
}

std::string panel_counts_text(const Operation& op) {
    std::string text;
    // A zero byte total means the volume is not known, and a size pair would read as some amount
    // out of nothing.
    if (op.total_bytes == 0) {
        text = fill(tr(ops_texts::file_counts), {number(op.done_files), number(op.total_files)});
    } else {
        text = fill(tr(ops_texts::file_and_size_counts),
                    {number(op.done_files), number(op.total_files), format_size(op.done_bytes), format_size(op.total_bytes)});
    }
    if (!op.current_item.empty()) text += "  \u00B7  " + op.current_item;
    return text;
}

namespace {

// What a cancel left done, once the operation's count of items is known.
std::optional<std::string> canceled_after_text(const Operation& op) {
    // Without a total, "n of 0" would make no sense; the callers then use their plain canceled
    // text through value_or.
    if (op.total_files == 0) return std::nullopt;
    return fill(tr(ops_texts::canceled_after), {number(op.done_files), number(op.total_files)});
}

// The items of a finished operation with no error that it did not process: those skipped.
std::uint64_t skipped_items(const Operation& op) { return op.total_files > op.done_files ? op.total_files - op.done_files : 0; }

// The end of an operation with errors: "{errors} error(s) out of {items} item(s)." with the items
// it was given (done and failed ones when it never said), and those neither done nor failed.
std::string errors_text(const Operation& op, const TextPair& text, const TextPair& with_unwritten) {
    const std::uint64_t errors = op.errors.size();
    // Done and failed items are taken as separate, so their sum is what the operation dealt with.
    const std::uint64_t accounted = op.done_files + errors;
    // The total can be 0 or too small; then the sum stands in for it: 6 done and 2 errors read as
    // 2 out of 8. This test also keeps the subtraction below from wrapping.
    if (op.total_files <= accounted) return fill(tr(text), {number(errors), number(accounted)});
    // Example: 10 items, 6 done and 2 errors give 2 errors out of 10, with 2 neither done nor
    // failed.
    return fill(tr(with_unwritten), {number(errors), number(op.total_files), number(op.total_files - accounted)});
}

}  // namespace

std::string panel_outcome_text(const Operation& op, const OperationProgress& progress) {
    // The order of the tests matters: a canceled operation also has items left over, which would
    // otherwise be reported as skipped, and its errors are not mentioned.
    if (op.canceled) return canceled_after_text(op).value_or(ops_texts::panel_canceled.str());
    if (!op.errors.empty()) return errors_text(op, ops_texts::panel_errors, ops_texts::panel_errors_unwritten);
    // Errors are ruled out by now, so the gap between total and done is made of skipped items
    // alone: 8 done of 10 gives 2.
    if (const std::uint64_t skipped = skipped_items(op); skipped > 0) {
        return fill(tr(ops_texts::panel_done_skipped),
                    {number(op.done_files), number(skipped), format_size(op.done_bytes), format_duration(progress.duration)});
    }
    return fill(tr(ops_texts::panel_done), {number(op.done_files), format_size(op.done_bytes), format_duration(progress.duration)});
}

//-----------------------------------------------------------------------------
// [SECTION] Texts of the compact list
//-----------------------------------------------------------------------------

std::string strip_counts_text(const Operation& op) { return fill(tr(ops_texts::file_counts), {number(op.done_files), number(op.total_files)}); }

std::string strip_info_text(const Operation& op, const OperationProgress& progress) {
    std::string text;
    // Adds the separator before every part but the first, so the parts can be left out
    // independently.
    const auto add = [&](const std::string& part) {
        if (!text.empty()) text += "  -  ";
        text += part;
    };
    if (op.total_bytes > 0) add(format_size(op.done_bytes) + " / " + format_size(op.total_bytes));
    if (progress.speed) {
        // The narrower dash inside the speed part sets it apart from the wider one between parts.
        add(speed_text(progress, " - "));
    } else if (op.paused) {
        add(ops_texts::paused_state.str());
    }
    if (!op.current_item.empty()) add(op.current_item);
    return text;
}

std::string strip_outcome_text(const Operation& op) {
    if (op.canceled) return canceled_after_text(op).value_or(ops_texts::strip_canceled.str());
    // The skipped count includes failed items when there are errors, so it may be used only with
    // an empty error list; otherwise errors_text splits the two.
    if (const std::uint64_t skipped = skipped_items(op); op.errors.empty() && skipped > 0) {
        return fill(tr(ops_texts::strip_done_skipped), {number(op.done_files), number(skipped)});
    }
    if (op.errors.empty()) return fill(tr(ops_texts::strip_done), {number(op.done_files)});
    return errors_text(op, ops_texts::strip_errors, ops_texts::strip_errors_unwritten);
}

// The path may not be valid UTF-8 and is converted; the message is added unchanged.
std::string error_line(const std::pair<PathString, std::string>& error) { return utf8_lossy(error.first) + " : " + error.second; }

}  // namespace quennel
