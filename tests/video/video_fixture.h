// Tiny videos made by ffmpeg's lavfi sources, fake ffmpeg and ffprobe scripts on a private PATH, and
// waiting on the video jobs as the logic pass does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/task_service.h"
#include "support/temp_dir.h"
#include "video/video_jobs.h"

namespace quennel::test {

// Runs ffmpeg with "-v error -y" and the arguments; fails the test when it fails.
void run_ffmpeg(const std::vector<std::string>& args);

// The clips, each made on first use in a folder of the test program: 1 s at 320x240, 25 frames/s.
enum class VideoClip {
    Silent,       // video only (MPEG-4 part 2 in MP4)
    WithAudio,    // plus an AAC sine
    TwoTracks,    // two audio streams: AAC "eng" and AC-3 without language (MKV)
    CoverArt,     // MP4 with a 64x64 PNG picture as a second video stream
    Latin1Title,  // MKV whose title tag holds Latin-1 bytes
    AudioOnly,    // an M4A file without a picture
};
const std::filesystem::path& video_clip(VideoClip clip);

// A folder of executable scripts that stand for ffmpeg and ffprobe.
class FakeTools {
public:
    // Writes `name` as "#!/bin/sh" followed by the body.
    void write(const std::string& name, const std::string& body);
    // The folder, in the PATH form that VideoJobs::tool_path_list takes.
    std::string path_list() const { return dir_.str(); }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

// The folder of the real tools (for a path list that finds them).
std::string real_tools_path_list();

// Runs the logic pass's video step until the condition holds; false after the timeout.
bool drain_until(VideoJobs& video, TaskService& tasks, const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20), std::vector<std::string>* messages = nullptr);

// The duration that ffprobe reports for a file, 0 when it reports none.
double probed_duration(const std::filesystem::path& file);

}  // namespace quennel::test
