/*
 * Runs the real ffmpeg and ffprobe for the video tests, writes fake ones, and keeps the job queue
 * moving while a test waits. Clips are encoded on first request and kept for the whole process in
 * one shared folder, guarded by a mutex. drain_until repeats the pass that takes in job events,
 * because job state moves on in those passes, and checks the caller's condition after each. A
 * failed ffmpeg run fails the test in progress, while a failed duration query returns 0 for the
 * caller to judge.
 */
#include "video/video_fixture.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/process.h"
#include "video/video_tools.h"

namespace quennel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ASSERT macros need a function that returns void, and on failure they leave this function,
// not its caller.
void run_ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    Result<CommandOutput> run = quennel::run_command(argv, {}, no_cancel);
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_EQ(exit_code_of(run->wait_status), 0) << run->err;
}

const fs::path& video_clip(VideoClip clip) {
    static TempDir dir;
    static std::mutex mutex;
    static std::map<VideoClip, fs::path> made;
    // The lock is held during the encode too, so two threads asking for one clip do not make it
    // twice.
    std::lock_guard lock(mutex);
    if (const auto it = made.find(clip); it != made.end()) return it->second;
    const std::vector<std::string> picture{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1"};
    const std::vector<std::string> sine{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    fs::path path;
    switch (clip) {
        case VideoClip::Silent:
            path = dir / "silent.mp4";
            run_ffmpeg(with(picture, {"-c:v", "mpeg4", path.string()}));
            break;
        case VideoClip::WithAudio:
            path = dir / "with audio.mp4";
            run_ffmpeg(with(with(picture, sine), {"-c:v", "mpeg4", "-c:a", "aac", path.string()}));
            break;
        case VideoClip::TwoTracks:
            path = dir / "two tracks.mkv";
            // With three inputs the maps are needed: left to itself, ffmpeg would pick a single
            // audio stream.
            run_ffmpeg(with(with(with(picture, sine), sine), {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a:0", "aac",
                                                              "-c:a:1", "ac3", "-metadata:s:a:0", "language=eng", path.string()}));
            break;
        case VideoClip::CoverArt: {
            const fs::path cover = dir / "cover.png";
            run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", cover.string()});
            path = dir / "cover art.mp4";
            run_ffmpeg(with(picture, {"-i", cover.string(), "-map", "0:v", "-map", "1:v", "-c:v:0", "mpeg4", "-c:v:1", "png", "-disposition:v:1",
                                      "attached_pic", path.string()}));
            break;
        }
        case VideoClip::Latin1Title:
            path = dir / "latin1.mkv";
            run_ffmpeg(with(with(picture, sine), {"-metadata", "title=\xE9t\xE9", "-c:v", "mpeg4", "-c:a", "aac", path.string()}));
            break;
        case VideoClip::AudioOnly:
            path = dir / "sound.m4a";
            run_ffmpeg(with(sine, {"-c:a", "aac", path.string()}));
            break;
    }
    // The reference stays valid after later clips are added, because a std::map does not move its
    // elements.
    return made.emplace(clip, path).first->second;
}

void FakeTools::write(const std::string& name, const std::string& body) {
    const fs::path file = dir_ / name;
    write_file(file, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
}

std::string real_tools_path_list() {
    const std::optional<LocalPath> ffmpeg = find_executable("ffmpeg");
    return ffmpeg && ffmpeg->parent() ? ffmpeg->parent()->str() : std::string("/usr/bin");
}

bool drain_until(VideoJobs& video, TaskService& tasks, const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                 std::vector<std::string>* messages) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        VideoJobsFrame frame = drain_video_job_events(video, tasks, RepaintHandle{});
        if (messages != nullptr) messages->insert(messages->end(), frame.messages.begin(), frame.messages.end());
        // The condition is checked after a pass and before the deadline, so even a timeout of zero
        // gives one full pass, and a last-moment success counts.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

double probed_duration(const fs::path& file) {
    Result<CommandOutput> run = quennel::run_command(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", file.string()}, {},
        no_cancel);
    if (!run.ok()) return 0.0;
    try {
        // stod ignores the line break after the number; it throws on text such as "N/A", which
        // then gives 0.
        return std::stod(run->out);
    } catch (...) {
        return 0.0;
    }
}

}  // namespace quennel::test
