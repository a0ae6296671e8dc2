/*
 * Finds the ffmpeg tools and turns a run of one into plain data for the video code. A caller
 * locates the program, names local files through ffmpeg_file_argument and passes both to
 * run_hidden_command, which adapts them to the general command runner and converts its output to
 * UTF-8. No state is kept between calls.
 */
#include "video/video_tools.h"

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "platform/process.h"
#include "video/video_texts.h"

namespace quennel {

std::optional<LocalPath> find_tool_executable(std::string_view name, const std::optional<std::string>& path_list) {
    if (path_list) return find_executable(name, std::string_view(*path_list));
    return find_executable(name);
}

std::string tool_not_found_text(std::string_view name) {
    // Each name other than "ffprobe" gets the ffmpeg text.
    return name == "ffprobe" ? video_texts::ffprobe_not_found.str() : video_texts::ffmpeg_not_found.str();
}

Result<HiddenOutput> run_hidden_command(const LocalPath& program, const std::vector<std::string>& arguments,
                                        std::optional<std::chrono::milliseconds> time_limit, const CancelToken& cancel,
                                        std::size_t output_limit) {
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 1);
    // The program's path comes first as argv[0]; the reserve above counts it.
    argv.push_back(program.str());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandOptions options;
    options.time_limit = time_limit;
    options.output_limit = output_limit;
    Result<CommandOutput> run = run_command(argv, options, cancel);
    if (!run.ok()) return make_error(run.error());
    HiddenOutput output;
    output.out = utf8_lossy(run->out);
    output.err = utf8_lossy(run->err);
    output.exit_code = exit_code_of(run->wait_status);
    output.timed_out = run->timed_out;
    output.canceled = run->canceled;
    output.out_cut = run->out_cut;
    return output;
}

std::string tool_timed_out_text(const LocalPath& program, std::chrono::milliseconds time_limit) {
    const std::string name = utf8_lossy(path_text_name(program.str()));
    // duration_cast cuts off fractions, so 999 ms are added to round up: 1500 ms becomes 2499 and
    // shows as 2 s, while 30000 ms stays 30 s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit + std::chrono::milliseconds(999)).count();
    return fill(tr(video_texts::tool_timed_out), {name, std::to_string(seconds)});
}

std::string ffmpeg_file_argument(const LocalPath& path) { return "file:" + path.str(); }

}  // namespace quennel
