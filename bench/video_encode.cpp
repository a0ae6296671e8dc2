// The video job runner's own cost: CLIP encoded through a video job (the output name reserved,
// ffmpeg launched, its progress and log read, its end awaited, the output checked with ffprobe)
// against the same ffmpeg command line run directly, both with the defaults of the compression
// window, alternately RUNS times. Prints the medians, the part of the job's time that ffmpeg itself
// ran (launch to end, as the run measures it) and the ratio line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "video/encode_watch.h"
#include "video/video_tools.h"

namespace {

using namespace quennel;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CLIP OUTDIR [RUNS]\n", argv[0]);
        return 2;
    }
    const std::optional<LocalPath> clip = LocalPath::from_text(argv[1]);
    const std::optional<LocalPath> out = LocalPath::from_text(argv[2]);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::optional<LocalPath> ffmpeg = find_tool_executable("ffmpeg");
    const std::optional<LocalPath> ffprobe = find_tool_executable("ffprobe");
    if (!clip || !out || !ffmpeg || !ffprobe) return 2;
    Result<VideoProbe> probe = probe_video(*ffprobe, *clip, std::chrono::seconds(30), no_cancel);
    if (!probe.ok()) {
        std::fprintf(stderr, "%s\n", probe.error().c_str());
        return 1;
    }
    VideoSettings settings;
    settings.output_folder = out;

    // One run of a job, as its task does it, with the messages taken as the logic pass takes them.
    std::vector<double> ffmpeg_ms;
    const auto ours = [&] {
        EncodeRequest request{*ffmpeg, *ffprobe, *probe, settings, {}, false, std::chrono::seconds(30), std::nullopt};
        RunningEncode running;
        Channel<VideoJobEvent> channel = make_channel<VideoJobEvent>();
        running.events = std::move(channel.receiver);
        const auto start = Clock::now();
        std::thread task([&, sender = std::move(channel.sender)] {
            video_compress_worker(TaskContext::outside_services(), sender, request, running.child, RepaintHandle{});
        });
        std::optional<EncodeOutcome> outcome;
        std::optional<LocalPath> output;
        while (!outcome) {
            std::optional<VideoJobEvent> event = running.events.recv();
            if (!event) break;
            if (auto* finished = std::get_if<video_event::Finished>(&*event)) outcome = finished->outcome;
            if (auto* started = std::get_if<video_event::EncodeStarted>(&*event)) output = started->output;
        }
        const double ms = ms_since(start);
        task.join();
        if (!outcome || !std::holds_alternative<EncodeDone>(*outcome)) {
            std::fprintf(stderr, "ours: %s\n", outcome ? encode_outcome_text(*outcome).c_str() : "no outcome");
        } else {
            ffmpeg_ms.push_back(std::get<EncodeDone>(*outcome).elapsed * 1000.0);
        }
        if (output) std::filesystem::remove(output->str());
        return ms;
    };
    const auto peer = [&] {
        const LocalPath output = out->join("peer.mp4");
        std::vector<std::string> argv{ffmpeg->str()};
        const std::vector<std::string> args = build_ffmpeg_args(settings, *probe, {}, false, output);
        argv.insert(argv.end(), args.begin(), args.end());
        const auto start = Clock::now();
        Result<CommandOutput> run = run_command(argv, {}, no_cancel);
        const double ms = ms_since(start);
        if (!run.ok() || exit_code_of(run->wait_status) != 0) std::fprintf(stderr, "peer failed\n");
        std::filesystem::remove(output.str());
        return ms;
    };

    ours();
    peer();
    ffmpeg_ms.clear();
    std::vector<double> ours_ms, peer_ms;
    for (int i = 0; i < runs; ++i) {
        ours_ms.push_back(ours());
        peer_ms.push_back(peer());
    }
    const double o = median(ours_ms);
    const double p = median(peer_ms);
    const double f = ffmpeg_ms.empty() ? 0.0 : median(ffmpeg_ms);
    std::printf("ours median %.1f ms, peer median %.1f ms\n", o, p);
    std::printf("ffmpeg inside the job: median %.1f ms (%.3f of the peer); the rest is the output check and the set-up\n", f, f / p);
    std::printf("video_encode: ratio %.3f (target ≤ 1.02)\n", o / p);
    return 0;
}
