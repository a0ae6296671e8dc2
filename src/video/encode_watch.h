// One run of ffmpeg for a video job: the output name reserved, ffmpeg launched, its standard
// output read as progress and its standard error as the log, its end awaited, the output checked
// with ffprobe, and the way it ended reported. Everything here but the kill functions runs on the
// run's own task; it only sends messages, shares the child process with the UI and is canceled
// through its task.
//
// Index of this file:
// [SECTION] Progress lines
// [SECTION] The output file of a run
// [SECTION] A running encode
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "platform/process.h"
#include "video/output_records.h"
#include "video/video_command.h"
#include "video/video_events.h"
#include "video/video_tools.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Progress lines
//-----------------------------------------------------------------------------

// ffmpeg's "-progress" key=value lines turned into progress messages. A message comes when the
// percentage moved by at least 0.25 points, from 99.9 on, and at "progress=end" (100).
class FfmpegProgressParser {
public:
    explicit FfmpegProgressParser(double duration_seconds) : duration_(duration_seconds) {}

    // The message this line gives, if any.
    std::optional<FfmpegProgress> take_line(std::string_view line);

private:
    double duration_ = 0.0;
    double speed_ = 0.0;
    double fps_ = 0.0;
    std::string bitrate_;
    float last_sent_ = -1.0f;
};

//-----------------------------------------------------------------------------
// [SECTION] The output file of a run
//-----------------------------------------------------------------------------

// The output file a run created for itself: a free name taken with an exclusive create, so that
// nothing that existed is ever written over, and the file held open with its identity, so that
// only that file is ever removed (while it is held, no other file can take its identity).
struct ReservedOutput {
    LocalPath path;
    UniqueFd held;
    dev_t device = 0;
    ino_t inode = 0;
};

// The free name of video_output_path, created empty; when another program takes it first, the
// next free name. The error says why no file could be made.
Result<ReservedOutput> reserve_video_output(const VideoProbe& probe, const VideoSettings& settings);

// Removes the file at the reserved path when it is still the run's own file; whether it was removed,
// and in `had_content` whether it held any bytes.
bool remove_reserved_output(const ReservedOutput& output, bool* had_content = nullptr);

//-----------------------------------------------------------------------------
// [SECTION] A running encode
//-----------------------------------------------------------------------------

// The child process of a run, shared by the run's task and the UI under the lock. Only the task
// launches and reaps it; the UI only signals it.
struct SharedChild {
    std::mutex mutex;
    std::optional<ChildProcess> child;
};

// What the UI holds of a running encode: the run's channel, the child and the run's task.
struct RunningEncode {
    Receiver<VideoJobEvent> events;
    std::shared_ptr<SharedChild> child = std::make_shared<SharedChild>();
    TaskId task = 0;
};

// The run's task canceled, which kills the child if it runs; never waits (the run's task reaps it
// and reports the run as canceled).
void kill_ffmpeg_job(RunningEncode& running, TaskService& tasks);
// The child killed alone (its run then reports the failure), for a list that goes with its service.
void kill_ffmpeg_child(RunningEncode& running);

// What a run needs, copied from its job when it starts.
struct EncodeRequest {
    LocalPath ffmpeg;
    LocalPath ffprobe;
    VideoProbe probe;
    VideoSettings settings;
    std::vector<std::string> hw_encoders;
    bool hwaccel_available = false;
    std::chrono::milliseconds check_time_limit = video_tool_time_limit;  // of the output's check
    // Where the reserved output is recorded while the run goes on; none: not recorded.
    std::optional<LocalPath> output_records;
};

// The whole run, as the body of its task: reserves the output (recorded until the run ends),
// launches ffmpeg (EncodeStarted),
// then reads its log lines and progress, waits for its end, checks the output and sends Finished
// once. A failed, invalid or canceled run removes the output file it created (and only that one);
// an output that ffprobe gave no answer on is kept (DoneUnchecked).
// The task's cancel kills ffmpeg and ends the run as canceled.
void video_compress_worker(const TaskContext& task, const Sender<VideoJobEvent>& events, const EncodeRequest& request,
                           const std::shared_ptr<SharedChild>& shared, const RepaintHandle& repaint);

// ffprobe's arguments that check an output: its duration alone, as a plain number.
std::vector<std::string> output_check_arguments(const LocalPath& output);
// Whether ffprobe's standard output for those arguments is a duration above 0.
bool output_check_passed(std::string_view out);

}  // namespace quennel
