/*
 * Computes the progress figures of one operation and of the whole queue, and builds the French or
 * English texts that show them. operation_figures derives fraction, speed and time left from an
 * Operation's counters and a time given by the caller; queue_figures sums these over the running
 * operations. The text functions take those results, together with the Operation where they need
 * its counts or state, so the figures must be computed first. Nothing is stored between calls and
 * the queue is only read.
 */
#include "ops/operation_figures.h"

#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace quennel {

namespace {

// Gives fractional seconds, negative when to lies before from.
double seconds_between(OperationClock::time_point from, OperationClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string number(std::uint64_t n) { return std::to_string(n); }

// The counts are unsigned: with 120 bytes done of 100 a plain subtraction would wrap to a huge
// number, so the result stops at 0.
std::uint64_t bytes_left(const Operation& op) { return op.done_bytes >= op.total_bytes ? 0 : op.total_bytes - op.done_bytes; }

std::string speed_text(const OperationFigures& figures, std::string_view separator) {
    // Both optionals must be set. operation_figures sets them together, so a caller needs to test
    // only speed. The cast drops the fraction of a byte.
    const std::string speed = format_size(static_cast<std::uint64_t>(*figures.speed)) + "/s";
    const std::string left = format_duration(*figures.seconds_left);
    return speed + std::string(separator) + fill(tr("reste {}", "{} left"), {left});
}

}  // namespace

OperationFigures operation_figures(const Operation& op, OperationClock::time_point now) {
    OperationFigures f;
    // Bytes are preferred because files differ in size; the file count serves only while no byte
    // total is known. The fraction is not capped: 120 of 100 gives 1.2. With neither total it
    // keeps its default.
    if (op.total_bytes > 0) {
        f.fraction = static_cast<float>(static_cast<double>(op.done_bytes) / static_cast<double>(op.total_bytes));
    } else if (op.total_files > 0) {
        f.fraction = static_cast<float>(static_cast<double>(op.done_files) / static_cast<double>(op.total_files));
    }
    // Time spent paused counts too, so the average speed is lower after a pause.
    if (op.started_at) f.elapsed = seconds_between(*op.started_at, now);
    // The first half second is left out because an average over so short a time jumps about.
    // Requiring done_bytes above 0 also keeps the speed above 0 for the division below. Example:
    // 200 of 1000 bytes after 4 s gives 50 bytes/s, and the 800 left take 16 s.
    if (op.started_at && !op.paused && f.elapsed > 0.5 && op.done_bytes > 0 && op.total_bytes > 0) {
        f.speed = static_cast<double>(op.done_bytes) / f.elapsed;
        f.seconds_left = static_cast<double>(bytes_left(op)) / *f.speed;
    }
    if (op.started_at && op.finished_at) f.duration = seconds_between(*op.started_at, *op.finished_at);
    return f;
}

QueueFigures queue_figures(const OperationQueue& queue, OperationClock::time_point now) {
    QueueFigures q;
    bool every_running_paused = true;
    for (const Operation& op : queue.operations) {
        if (op.is_waiting()) ++q.waiting;
        // Running is judged by the handle here, so an operation that has neither launcher nor
        // handle is counted in neither group.
        if (!op.handle || op.finished) continue;
        ++q.running;
        if (!op.paused) every_running_paused = false;
        // Paused operations still add their remaining bytes, though they add no speed below. An
        // operation without a byte total adds nothing.
        if (op.total_bytes > 0) q.total_remaining += bytes_left(op);
        if (const std::optional<double> speed = operation_figures(op, now).speed) q.total_speed += *speed;
    }
    // The flag starts true and stays so when nothing runs, so an empty queue needs the test on
    // running to not count as paused.
    q.all_paused = q.running > 0 && every_running_paused;
    return q;
}

std::string_view operation_kind_icon(OperationKind kind) {
    // There is no default case, so a compiler can warn when a new kind has no icon here.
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
    // Reached only by a value that is none of the enumerators.
    return "copy";
}

std::string queue_counts_text(const QueueFigures& figures) {
    return fill(tr("{} en cours \u00B7 {} en attente", "{} running \u00B7 {} waiting"), {number(figures.running), number(figures.waiting)});
}

std::string queue_remaining_text(const QueueFigures& figures) {
    std::string text = fill(tr("total restant {}", "total remaining {}"), {format_size(figures.total_remaining)});
    // Guards the division, and drops the estimate while nothing has a speed. Example: 600 bytes
    // left at a total of 20 bytes/s gives about 30 s.
    if (figures.total_speed > 0.0) {
        const std::string time = format_duration(static_cast<double>(figures.total_remaining) / figures.total_speed);
        text += fill(tr(" \u00B7 environ {}", " \u00B7 about {}"), {time});
    }
    return text;
}

std::string waiting_text(const Operation& op) {
    if (op.waiting_for) return fill(tr("en attente de {}", "waiting for {}"), {utf8_lossy(*op.waiting_for)});
    return std::string(tr("en attente", "waiting"));
}

std::string conflict_text(const PathString& path) { return fill(tr("Existe deja : {}", "Already exists: {}"), {utf8_lossy(path)}); }

std::string recycle_failure_text(const PathString& path, std::string_view error) {
    return fill(tr("Impossible de mettre a la corbeille : {} ({})", "Cannot move to Recycle Bin: {} ({})"), {utf8_lossy(path), error});
}

std::string panel_speed_text(const Operation& op, const OperationFigures& figures) {
    // Empty when running without a speed yet, such as in the first half second.
    if (figures.speed) return speed_text(figures, " \u00B7 ");
    if (op.paused) return std::string(tr("en pause", "paused"));
    return {};
}

std::string panel_counts_text(const Operation& op) {
    std::string text;
    if (op.total_bytes == 0) {
        text = fill(tr("{} / {} fichier(s)", "{} / {} file(s)"), {number(op.done_files), number(op.total_files)});
    } else {
        text = fill(tr("{} / {} fichier(s) \u00B7 {} / {}", "{} / {} file(s) \u00B7 {} / {}"),
                    {number(op.done_files), number(op.total_files), format_size(op.done_bytes), format_size(op.total_bytes)});
    }
    if (!op.current_item.empty()) text += "  \u00B7  " + op.current_item;
    return text;
}

std::string panel_outcome_text(const Operation& op, const OperationFigures& figures) {
    // Cancel is tested first, so a canceled operation that also had errors is reported as
    // canceled.
    if (op.canceled) return std::string(tr("Annulee.", "Canceled."));
    if (!op.errors.empty()) {
        const std::uint64_t errors = op.errors.size();
        // The item count is done plus failed: 7 done and 2 errors read as 2 out of 9.
        return fill(tr("{} erreur(s) sur {} element(s).", "{} error(s) out of {} item(s)."), {number(errors), number(op.done_files + errors)});
    }
    return fill(tr("{} element(s) \u00B7 {} \u00B7 {}", "{} item(s) \u00B7 {} \u00B7 {}"),
                {number(op.done_files), format_size(op.done_bytes), format_duration(figures.duration)});
}

std::string strip_counts_text(const Operation& op) {
    return fill(tr("{} / {} fichier(s)", "{} / {} file(s)"), {number(op.done_files), number(op.total_files)});
}

std::string strip_info_text(const Operation& op, const OperationFigures& figures) {
    std::string text;
    // Puts the separator only between parts, so any part may be absent without leaving a stray
    // dash.
    const auto add = [&](const std::string& part) {
        if (!text.empty()) text += "  -  ";
        text += part;
    };
    if (op.total_bytes > 0) add(format_size(op.done_bytes) + " / " + format_size(op.total_bytes));
    if (figures.speed) {
        add(speed_text(figures, " - "));
    } else if (op.paused) {
        add(std::string(tr("en pause", "paused")));
    }
    if (!op.current_item.empty()) add(op.current_item);
    return text;
}

std::string strip_outcome_text(const Operation& op) {
    if (op.canceled) return std::string(tr("Operation annulee.", "Operation canceled."));
    if (op.errors.empty()) return fill(tr("Termine : {} element(s) traite(s).", "Done: {} item(s) processed."), {number(op.done_files)});
    const std::uint64_t errors = op.errors.size();
    return fill(tr("Termine avec {} erreur(s) sur {} element(s).", "Done with {} error(s) out of {} item(s)."),
                {number(errors), number(op.done_files + errors)});
}

// Only the path is made valid UTF-8; the message is taken as it stands.
std::string error_line(const std::pair<PathString, std::string>& error) { return utf8_lossy(error.first) + " : " + error.second; }

}  // namespace quennel
