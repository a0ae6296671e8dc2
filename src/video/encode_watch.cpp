// Index of this file:
// [SECTION] Outcome texts
// [SECTION] Progress lines
// [SECTION] The output file of a run
// [SECTION] A running encode
#include "video/encode_watch.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <stop_token>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "video/video_texts.h"
#include "video/video_tools.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Outcome texts
//-----------------------------------------------------------------------------

std::string encode_outcome_text(const EncodeOutcome& outcome) {
    // The branches are tested at compile time, and an alternative that none of them names falls to
    // the last one, which gives the canceled text. A new outcome type needs its own branch above
    // it.
    return std::visit(
        [](const auto& o) -> std::string {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, EncodeDone>) {
                return fill(tr(video_texts::done_in), {format_duration(o.elapsed)});
            } else if constexpr (std::is_same_v<O, EncodeDoneInvalid>) {
                return fill(tr(video_texts::done_invalid), {format_duration(o.elapsed)});
            } else if constexpr (std::is_same_v<O, EncodeDoneUnchecked>) {
                return fill(tr(video_texts::done_unchecked), {format_duration(o.elapsed)});
            } else if constexpr (std::is_same_v<O, EncodeFailed>) {
                // The exit code is empty when the run has none to give; the text then shows "?" in
                // its place.
                const std::string code = o.exit_code ? std::to_string(*o.exit_code) : std::string("?");
                return fill(tr(o.partial_removed ? video_texts::failed_partial_removed : video_texts::failed_after),
                            {code, format_duration(o.elapsed)});
            } else if constexpr (std::is_same_v<O, EncodeError>) {
                return fill(tr(video_texts::could_not_launch), {o.text});
            } else if constexpr (std::is_same_v<O, EncodeNoOutput>) {
                return fill(tr(video_texts::could_not_create_output), {o.text});
            } else {
                return video_texts::canceled.str();
            }
        },
        outcome);
}

// Only a run whose output passed the check counts: an unchecked or invalid one does not, though
// ffmpeg itself exited with 0 in both cases.
bool encode_succeeded(const EncodeOutcome& outcome) { return std::holds_alternative<EncodeDone>(outcome); }

//-----------------------------------------------------------------------------
// [SECTION] Progress lines
//-----------------------------------------------------------------------------

std::optional<FfmpegProgress> FfmpegProgressParser::take_line(std::string_view line) {
    // Takes one key=value line at a time. Speed, fps and bitrate are only stored; they travel with
    // the next report, which an out_time_us line or progress=end sets off.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = trim_ascii(line.substr(equals + 1));
    if (key == "speed") {
        // "1.5x" gives 1.5. A value that does not parse leaves the last good speed in place.
        std::string_view number = value;
        while (!number.empty() && number.back() == 'x') number.remove_suffix(1);
        if (const std::optional<double> speed = parse_decimal(number)) speed_ = *speed;
    } else if (key == "fps") {
        if (const std::optional<double> fps = parse_decimal(value)) fps_ = *fps;
    } else if (key == "bitrate") {
        bitrate_ = utf8_lossy(value);
    } else if (key == "out_time_us") {
        const std::optional<std::uint64_t> micros = parse_unsigned_decimal(value);
        if (!micros) return std::nullopt;
        // With a duration of 200 s, out_time_us=50000000 is 50 s and so 25 %. Without a positive
        // duration the share stays 0, which also avoids a division by zero.
        const float percent = duration_ > 0.0 ? static_cast<float>(static_cast<double>(*micros) / 1'000'000.0 / duration_ * 100.0) : 0.0f;
        // Holds reports back until the share has moved a quarter of a percentage point, 0.5 s of a
        // 200 s video. From 99.9 on each line passes, so the last step is not swallowed. The
        // report is capped at 100, as the time can run past the probed duration.
        if (percent >= 99.9f || std::fabs(percent - last_sent_) >= 0.25f) {
            last_sent_ = percent;
            return FfmpegProgress{std::min(percent, 100.0f), bitrate_, speed_, fps_};
        }
    } else if (key == "progress" && value == "end") {
        // The end line reports 100 % whatever the last time was. It does not decide the outcome;
        // the worker takes that from the exit status and the check.
        return FfmpegProgress{100.0f, bitrate_, speed_, fps_};
    }
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] The output file of a run
//-----------------------------------------------------------------------------

Result<ReservedOutput> reserve_video_output(const VideoProbe& probe, const VideoSettings& settings) {
    // A name taken between the check and the create is skipped; a few rounds cover any race.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The path is worked out anew in each round, so that a name taken in the meantime can give
        // way to another. O_EXCL makes the create fail on an existing name instead of opening that
        // file.
        Result<LocalPath> path = video_output_path(probe, settings);
        if (!path.ok()) return make_error(path.error());
        UniqueFd fd(::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!fd.valid()) {
            // Saved at once, because later calls may overwrite errno.
            const int error = errno;
            if (error == EEXIST) continue;
            // These errors concern the place rather than the name, so the message names the
            // folder; other errors name the file.
            if (error == EACCES || error == EPERM || error == EROFS) {
                const std::string folder = path->parent() ? path->parent()->str() : path->str();
                return make_error(fill(tr(video_texts::output_folder_not_writable), {utf8_lossy(folder), os_error_text(error)}));
            }
            return make_error(fill(tr(video_texts::cannot_create_output), {utf8_lossy(path->str()), os_error_text(error)}));
        }
        // The identity is read from the descriptor, not the path, so it belongs to the file
        // created here even if the name has since been given to another.
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) {
            const int error = errno;
            ::unlink(path->c_str());
            return make_error(fill(tr(video_texts::cannot_create_output), {utf8_lossy(path->str()), os_error_text(error)}));
        }
        // The descriptor moves along with the path. While it is open the inode number cannot be
        // reused, so a later match of device and inode means the same file.
        return ReservedOutput{std::move(path.value()), std::move(fd), st.st_dev, st.st_ino};
    }
    return make_error(fill(tr(video_texts::cannot_create_output), {"", os_error_text(EEXIST)}));
}

bool remove_reserved_output(const ReservedOutput& output, bool* had_content) {
    // Deletes only the regular file that was reserved. lstat does not follow a symbolic link put
    // in its place, and a file with another device or inode stays. had_content is left untouched
    // when the file is not ours.
    struct stat st {};
    if (::lstat(output.path.c_str(), &st) != 0 || st.st_dev != output.device || st.st_ino != output.inode || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (had_content != nullptr) *had_content = st.st_size > 0;
    return ::unlink(output.path.c_str()) == 0;
}

//-----------------------------------------------------------------------------
// [SECTION] A running encode
//-----------------------------------------------------------------------------

void kill_ffmpeg_child(RunningEncode& running) {
    // wait_for_child reaps under this same lock, so the signal cannot fall into the middle of a
    // reap. Before the launch there is no child and nothing happens.
    std::lock_guard lock(running.child->mutex);
    if (running.child->child) running.child->child->signal(SIGKILL);
}

void kill_ffmpeg_job(RunningEncode& running, TaskService& tasks) {
    // The cancel goes first: a worker that has not launched yet then sees it and starts nothing,
    // and one whose child dies from the kill reports a canceled run, not a failed one.
    tasks.cancel(running.task);
    kill_ffmpeg_child(running);
}

std::vector<std::string> output_check_arguments(const LocalPath& output) {
    // Makes ffprobe print the container's duration as a bare number, without key or section lines,
    // which is the form output_check_passed parses.
    return {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", ffmpeg_file_argument(output)};
}

bool output_check_passed(std::string_view out) {
    // "12.48" with a line feed passes; zero, a negative number or text that is no number fails.
    const std::optional<double> duration = parse_decimal(trim_ascii(out));
    return duration && *duration > 0.0;
}

namespace {

constexpr std::chrono::milliseconds log_repaint_interval{100};
// A longer stretch without a line feed becomes several log lines: the 500 kept lines stay small.
constexpr std::size_t max_log_line = 16 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto now = std::chrono::steady_clock::now();
    if (now < start) return 0.0;
    return std::chrono::duration<double>(now - start).count();
}

// The wait status of the child once it has ended (reaped under the lock), or the query's error.
// With `kill` the child is killed first.
Result<int> wait_for_child(SharedChild& shared, bool kill) {
    // The lock is held only for the signal and the query and is free during each wait of up to 100
    // ms, so a cancel from another thread can still reach the child.
    for (;;) {
        {
            std::lock_guard lock(shared.mutex);
            ChildProcess& child = *shared.child;
            if (kill) child.signal(SIGKILL);
            Result<std::optional<int>> ended = child.check_exit();
            if (!ended.ok()) return make_error(ended.error());
            if (*ended) return **ended;
        }
        // Only this thread reaps the child, so its end can be awaited without the lock.
        shared.child->wait_until_ended(std::chrono::milliseconds(100));
    }
}

// The end of a canceled run: the output it created is removed.
EncodeOutcome canceled_outcome(const ReservedOutput& output) {
    remove_reserved_output(output);
    return EncodeCanceled{};
}

}  // namespace

void video_compress_worker(const TaskContext& task, const Sender<VideoJobEvent>& events, const EncodeRequest& request,
                           const std::shared_ptr<SharedChild>& shared, const RepaintHandle& repaint) {
    // The record of the reserved output goes once the run's end is known.
    std::optional<OutputRecord> record;
    // Each way out of the worker calls this once, as its last step. The record is dropped before
    // the event is sent, so whoever receives Finished finds it already released.
    const auto finish = [&](EncodeOutcome outcome) {
        record.reset();
        events.send(video_event::Finished{std::move(outcome)});
        repaint.now();
    };
    // The task's cancel (the user's, or shutdown) kills ffmpeg.
    std::stop_callback on_cancel(task.cancel_token(), [shared] {
        std::lock_guard lock(shared->mutex);
        if (shared->child) shared->child->signal(SIGKILL);
    });

    Result<ReservedOutput> reserved = reserve_video_output(request.probe, request.settings);
    if (!reserved.ok()) {
        finish(EncodeNoOutput{reserved.error()});
        return;
    }
    const ReservedOutput output = std::move(reserved.value());
    if (request.output_records) record = OutputRecord::create(*request.output_records, output.path, output.device, output.inode);
    std::vector<std::string> argv{request.ffmpeg.str()};
    const std::vector<std::string> args =
        build_ffmpeg_args(request.settings, request.probe, request.hw_encoders, request.hwaccel_available, output.path);
    argv.insert(argv.end(), args.begin(), args.end());

    UniqueFd out, err;
    std::chrono::steady_clock::time_point launched;
    {
        // Checking for a cancel and storing the child under one lock leaves no gap. If the cancel
        // callback ran first, the check sees the cancel; if the launch came first, the callback
        // waits for the lock and then finds a child to kill.
        std::lock_guard lock(shared->mutex);
        if (task.canceled()) {
            remove_reserved_output(output);
            finish(EncodeCanceled{});
            return;
        }
        launched = std::chrono::steady_clock::now();
        Result<ChildProcess> started = ChildProcess::start(argv);
        if (!started.ok()) {
            remove_reserved_output(output);
            finish(EncodeError{started.error()});
            return;
        }
        shared->child = std::move(started.value());
        out = shared->child->take_stdout();
        err = shared->child->take_stderr();
    }
    // Sent only after a successful launch, so a run that ends earlier reports Finished without it.
    events.send(video_event::EncodeStarted{output.path});
    repaint.now();

    FfmpegProgressParser progress(request.probe.duration);
    // A flood of log lines asks for a frame at most every 100 ms.
    std::chrono::steady_clock::time_point log_repaint{};
    // Both pipes go into one read, because ffmpeg would block once a pipe that nobody empties is
    // full.
    read_line_streams(
        out.get(),
        [&](std::string_view line) {
            // Every line on standard output touches the record, including those that lead to no
            // progress event.
            if (record) record->touch();
            if (std::optional<FfmpegProgress> p = progress.take_line(line)) {
                events.send(video_event::Progress{std::move(*p)});
                repaint.now();
            }
        },
        err.get(),
        [&](std::string_view line) {
            if (trim_ascii(line).empty()) return;
            events.send(video_event::LogLine{utf8_lossy(line)});
            const auto now = std::chrono::steady_clock::now();
            // With lines at 0, 40 and 100 ms, the first asks for a frame 100 ms later, the second
            // relies on that one and the third asks again. The log events themselves are all sent.
            if (now - log_repaint >= log_repaint_interval) {
                log_repaint = now;
                repaint.after(log_repaint_interval);
            }
        },
        task.cancel_token(), max_log_line);
    // Closed before the wait: if a cancel ended the reading early, a child still writing gets an
    // error instead of blocking on a full pipe.
    out.reset();
    err.reset();

    Result<int> status = wait_for_child(*shared, task.canceled());
    // Tested before the status, since a killed ffmpeg would otherwise be reported as a failure.
    if (task.canceled()) {
        finish(canceled_outcome(output));
        return;
    }
    if (!status.ok()) {
        finish(EncodeError{status.error()});
        return;
    }
    // Taken before the check, so the time shown leaves out ffprobe's run.
    const double elapsed = seconds_since(launched);
    const std::optional<int> code = exit_code_of(*status);
    // An empty code also differs from 0, so a run that ended without an exit code takes the
    // failure path too.
    if (code != 0) {
        bool had_content = false;
        const bool removed = remove_reserved_output(output, &had_content);
        std::optional<std::int32_t> exit_code;
        if (code) exit_code = static_cast<std::int32_t>(*code);
        // A partial file is mentioned only if there was something in it. When ffmpeg exits before
        // writing, the empty reserved file goes without a word.
        finish(EncodeFailed{exit_code, elapsed, removed && had_content});
        return;
    }
    Result<HiddenOutput> check =
        run_hidden_command(request.ffprobe, output_check_arguments(output.path), request.check_time_limit, task.cancel_token());
    // A cancel during the check still discards the output, although the encode itself had
    // finished.
    if (task.canceled()) {
        finish(canceled_outcome(output));
        return;
    }
    // Only an answer of ffprobe's own condemns the output: a check that could not start, ran past
    // its limit or was killed keeps it.
    if (!check.ok() || check->timed_out || !check->exit_code) {
        finish(EncodeDoneUnchecked{elapsed});
        return;
    }
    // From here the printed duration alone decides; the value of ffprobe's exit code is not looked
    // at.
    if (output_check_passed(check->out)) {
        finish(EncodeDone{elapsed});
        return;
    }
    remove_reserved_output(output);
    finish(EncodeDoneInvalid{elapsed});
}

}  // namespace quennel
