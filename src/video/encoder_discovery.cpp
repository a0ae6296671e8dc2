/*
 * Finds out which hardware encoders work by running ffmpeg and judging its output and exit codes.
 * The encoder listing is cut into lines and words to give candidates, each candidate gets a short
 * test encode, and the names that pass are gathered in candidate order. The tests may run on
 * helper threads, sharing only a vector of result slots. The hardware decoding listing is read
 * last, whether or not there were candidates.
 */
#include "video/encoder_discovery.h"

#include <memory>

#include "core/unicode_text.h"
#include "video/video_tools.h"

namespace quennel {

namespace {

// Calls f(line) for each line, a carriage return before the line feed dropped.
template <class F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        // Without a further line feed, end is npos and substr takes the whole rest, so a last line
        // that lacks its line feed still reaches f.
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool is_ascii_space(char c) { return ascii_space.find(c) != std::string_view::npos; }

// Compares whole words, so "h264_mf" is not found in a line that only holds "h264_mf2".
bool has_word(std::string_view line, std::string_view word) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_ascii_space(line[pos])) ++pos;
        std::size_t end = pos;
        while (end < line.size() && !is_ascii_space(line[end])) ++end;
        // Spaces at the end of the line leave end equal to pos; that empty word is never compared.
        if (end > pos && line.substr(pos, end - pos) == word) return true;
        pos = end;
    }
    return false;
}

}  // namespace

std::vector<std::string> encoder_candidates_in(std::string_view encoders_output) {
    std::vector<std::string> found;
    for_each_line(encoders_output, [&](std::string_view line) {
        for (std::string_view name : hardware_encoder_candidates) {
            if (has_word(line, name)) found.emplace_back(name);
        }
    });
    return found;
}

bool hwaccels_list_auto(std::string_view hwaccels_output) {
    bool listed = false;
    for_each_line(hwaccels_output, [&](std::string_view line) { listed = listed || trim_ascii(line) == "auto"; });
    return listed;
}

std::vector<std::string> hardware_encoder_test_arguments(std::string_view name) {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y"};
    if (name.ends_with("_qsv")) args.insert(args.end(), {"-init_hw_device", "qsv=hw", "-filter_hw_device", "hw"});
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=30", "-frames:v", "2", "-c:v", std::string(name), "-f", "null", "-"});
    return args;
}

std::optional<std::string> hw_encoder_probe_worker(const LocalPath& ffmpeg, std::string_view name, std::chrono::milliseconds time_limit,
                                                   const CancelToken& cancel) {
    Result<HiddenOutput> run = run_hidden_command(ffmpeg, hardware_encoder_test_arguments(name), time_limit, cancel);
    // A test cut short by the time limit or a cancel counts as failed, whatever its exit code.
    if (!run.ok() || run->timed_out || run->canceled || run->exit_code != 0) return std::nullopt;
    return std::string(name);
}

EncoderDiscovery discover_hardware_encoders(const LocalPath& ffmpeg, const TaskContext& task, std::chrono::milliseconds time_limit) {
    EncoderDiscovery discovery;
    const CancelToken& cancel = task.cancel_token();
    std::vector<std::string> candidates;
    if (Result<HiddenOutput> listing = run_hidden_command(ffmpeg, {"-hide_banner", "-encoders"}, time_limit, cancel);
        listing.ok() && !listing->timed_out) {
        candidates = encoder_candidates_in(listing->out);
    }
    if (!candidates.empty()) {
        // One slot per candidate, each written by its own test only; read after the join.
        auto results = std::make_shared<std::vector<std::optional<std::string>>>(candidates.size());
        {
            // The block ends the team's life, and so joins the helpers, before the slots are read
            // below.
            HelperTeam tests(task);
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                // Everything is captured by value, and the shared pointer keeps the slots alive
                // for as long as a test holds it.
                auto test = [results, i, ffmpeg, name = candidates[i], time_limit, cancel] {
                    (*results)[i] = hw_encoder_probe_worker(ffmpeg, name, time_limit, cancel);
                };
                // A test run here holds up the loop, so the later candidates start only once it
                // has ended.
                if (!tests.start(test)) test();
            }
        }
        // Walking the slots by index keeps candidate order, whichever test ended first.
        for (std::optional<std::string>& name : *results) {
            if (name) discovery.working.push_back(std::move(*name));
        }
    }
    if (Result<HiddenOutput> methods = run_hidden_command(ffmpeg, {"-hide_banner", "-hwaccels"}, time_limit, cancel);
        methods.ok() && !methods->timed_out) {
        discovery.hwaccel_auto = hwaccels_list_auto(methods->out);
    }
    return discovery;
}

}  // namespace quennel
