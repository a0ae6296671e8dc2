/*
 * Composes display texts from probe results, job settings and progress values. The numbers go
 * through two std::to_chars helpers, so the locale has no influence, and a value that can't be
 * shown becomes "?". The templates of the encoder line and the progress figures pass through tr,
 * while the source summary and the audio chips use fixed wording.
 */
#include "video/video_labels.h"

#include <charconv>
#include <cmath>

#include "core/format.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "video/video_command.h"
#include "video/video_texts.h"

namespace quennel {

std::string fixed_decimals(double value, int decimals) {
    if (!std::isfinite(value)) return "?";
    // The largest double has 309 digits before the point, so 400 bytes leave room for a sign and
    // dozens of decimals. Asking for more than fits makes to_chars fail and gives "?".
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string shortest_decimal(double value) {
    if (!std::isfinite(value)) return "?";
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same double:
    // 30.0 gives "30" and 29.97 gives "29.97".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string video_file_name(const LocalPath& path) { return utf8_lossy(path_text_plain_name(path.str())); }

std::vector<std::string> video_source_summary(const VideoProbe& probe) {
    std::vector<std::string> items{fill("{}x{}", {std::to_string(probe.width), std::to_string(probe.height)}), probe.video_codec,
                                   fixed_decimals(probe.fps, 2) + " fps", format_duration(probe.duration), format_size(probe.file_size)};
    // Zero stands for an unknown rate and adds no item; 4500000 gives "4.5 Mb/s".
    if (probe.bit_rate != 0) items.push_back(fixed_decimals(static_cast<double>(probe.bit_rate) / 1'000'000.0, 1) + " Mb/s");
    return items;
}

std::string audio_chip_label(const AudioStreamInfo& stream) {
    const std::string channels = std::to_string(stream.channels) + "ch";
    if (stream.language.empty()) return fill("{} {}", {stream.codec, channels});
    return fill("{} {} {}", {stream.language, stream.codec, channels});
}

std::string video_encoder_line(const VideoJob& job) {
    std::string line = fill(tr(video_texts::encoder_line), {choose_video_encoder(job.settings.codec, job.settings.encoder, job.hw_encoders)});
    // The estimate needs the probe, so until the analysis has delivered one the line names the
    // encoder alone.
    if (job.probe) {
        if (const std::optional<std::uint64_t> estimate = estimated_output_size(*job.probe, job.settings)) {
            line += fill(tr(video_texts::estimated_size), {format_size(*estimate)});
        }
    }
    return line;
}

std::string video_progress_figures(double speed, double fps, std::string_view bitrate) {
    return fill(tr(video_texts::progress_figures), {fixed_decimals(speed, 1), shortest_decimal(fps), bitrate.empty() ? "-" : bitrate});
}

}  // namespace quennel
