// The two outside programs of video compression, ffmpeg and ffprobe: finding them, and running
// one of them to its end without a terminal, standard input at its end and both output streams
// captured. On this system the programs are named "ffmpeg" and "ffprobe" (no ".exe").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "platform/process.h"

namespace quennel {

// How long a probe, a listing or a test encode may run before it is killed.
inline constexpr std::chrono::seconds video_tool_time_limit{30};

// The program named `name` ("ffmpeg", "ffprobe") beside the program's own executable, else in the
// folders of `path_list` (the PATH variable's form; none: the environment's PATH), in that order.
// Only an executable file counts: a folder of that name is skipped.
std::optional<LocalPath> find_tool_executable(std::string_view name, const std::optional<std::string>& path_list = std::nullopt);

// The message box text for a tool that was not found: the ffmpeg text or the ffprobe text.
std::string tool_not_found_text(std::string_view name);

struct HiddenOutput {
    std::string out;               // standard output as UTF-8, each invalid sequence replaced by U+FFFD
    std::string err;               // standard error, the same
    std::optional<int> exit_code;  // none after a signal
    bool timed_out = false;        // killed at the time limit
    bool canceled = false;         // killed because the task was canceled
    bool out_cut = false;          // standard output passed the output limit: `out` is its start only
};

// Runs the program with the arguments (each one argument, no shell) to its end, its time limit or
// the cancel. The exit status is only reported: callers judge by what was printed. The error is
// the start failure, in the system's words.
Result<HiddenOutput> run_hidden_command(const LocalPath& program, const std::vector<std::string>& arguments,
                                        std::optional<std::chrono::milliseconds> time_limit, const CancelToken& cancel,
                                        std::size_t output_limit = CommandOptions{}.output_limit);

// "ffprobe did not finish within 30 s and was stopped." for the program's file name and the limit.
std::string tool_timed_out_text(const LocalPath& program, std::chrono::milliseconds time_limit);

// The argument that names a local file to ffmpeg and ffprobe: "file:" and the path's bytes, so
// that no name is read as a protocol or an option.
std::string ffmpeg_file_argument(const LocalPath& path);

}  // namespace quennel
