// ffprobe's and ffmpeg's outputs, which the video jobs read: any bytes as ffprobe's standard output
// either fail or give a probe with a picture width, whose size estimate and argument list can be
// made; any bytes as ffmpeg's progress lines give percentages within 0..100.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unicode_text.h"
#include "video/encode_watch.h"
#include "video/video_command.h"
#include "video/video_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quennel;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = utf8_lossy(bytes);
    static const LocalPath path = *LocalPath::from_text("/v/clip.mp4");
    const Result<VideoProbe> probe = parse_video_probe(path, text, "stderr", 1000);
    if (probe.ok()) {
        if (probe->width == 0) std::abort();
        VideoSettings settings;
        settings.resolution = static_cast<ResolutionPreset>(size % 8);
        settings.allow_upscaling = (size & 8) != 0;
        settings.audio_track = size % 3;
        settings.container = (size & 16) ? Container::Mkv : Container::Mp4;
        (void)estimated_output_size(*probe, settings);
        if (const std::optional<PictureSize> target = target_picture_size(*probe, settings);
            target && (target->height < 2 || target->height % 2)) {
            std::abort();
        }
        if (build_ffmpeg_args(settings, *probe, {}, true, path).back() != "file:/v/clip.mp4") std::abort();
    }
    FfmpegProgressParser parser(static_cast<double>(size % 50));
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (const std::optional<FfmpegProgress> progress = parser.take_line(std::string_view(text).substr(start, end - start))) {
            if (!(progress->percent >= 0.0f && progress->percent <= 100.0f)) std::abort();
        }
        start = end + 1;
    }
    return 0;
}
