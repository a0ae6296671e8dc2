// The video jobs: every video the user asked to compress, in the order they were opened (the
// display order and the order of the automatic start). A job's analysis (the tools found, ffprobe's
// description, the working hardware encoders) starts at once on a task of its own; Compress runs
// one ffmpeg at a time; a job whose turn has not come waits and starts by itself when the running
// one ends. The logic pass takes in what the tasks report (drain_video_job_events); the window and
// the jobs panel address a job by its id.
//
// Index of this file:
// [SECTION] Records
// [SECTION] Opening, starting, cancelling and removing jobs
// [SECTION] The logic pass
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/file_dialogs.h"
#include "platform/local_files.h"
#include "platform/opener.h"
#include "video/encode_watch.h"
#include "video/video_command.h"
#include "video/video_events.h"
#include "video/video_probe.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

// A job keeps the newest 500 lines of ffmpeg's log.
inline constexpr std::size_t video_log_limit = 500;
// The bytes kept of each log line for the window (ffmpeg's own lines are far shorter).
inline constexpr std::size_t video_log_line_bytes = 1024;

struct VideoJobOutcome {
    bool succeeded = false;  // true only for a run that ended as Done
    std::string text;        // in the language in force when the run's end was taken in
};

struct VideoJob {
    explicit VideoJob(LocalPath input) : input_path(input), output_path(std::move(input)) {}

    VideoSettings settings;
    std::optional<Receiver<VideoJobEvent>> analysis_events;  // none once the analysis task has ended
    std::optional<RunningEncode> running;                    // present exactly while a run of this job goes on
    LocalPath input_path;
    std::optional<LocalPath> ffmpeg_path;  // found by the analysis
    std::optional<LocalPath> ffprobe_path;
    std::vector<std::string> hw_encoders;  // the hardware encoders whose test passed
    LocalPath output_path;                 // the input until a free output name is known
    std::string bitrate;                   // the last one ffmpeg reported during the run
    std::deque<std::string> log;           // ffmpeg's non-empty log lines of the run, the newest 500
    std::optional<VideoProbe> probe;
    std::optional<std::string> probe_error;
    std::optional<VideoJobOutcome> outcome;  // of the last run
    std::uint64_t id = 0;
    double speed = 0.0;
    double fps = 0.0;
    float percent = 0.0f;
    bool hwaccel_available = false;
    bool minimized = false;  // shown as a block of the jobs panel instead of its window
    bool waiting = false;    // waits for the running encode to end

    // The free output name shown under the settings: worked out by a task when the settings that
    // make the name change (and after a run), never on every frame.
    bool output_path_known = false;
    std::optional<std::string> output_path_error;       // no free name, shown in its place
    std::optional<VideoSettings> output_path_settings;  // the settings of the last name asked for
    std::optional<Receiver<Result<LocalPath>>> output_path_answer;
    // The folder chooser of "Browse...", while it is open.
    std::optional<Receiver<FileDialogAnswer>> folder_dialog;

    // Neither waiting nor running, and without an outcome: the job the user is setting up.
    bool unsubmitted() const { return !waiting && !running && !outcome; }
};

// The App's video state.
struct VideoJobs {
    VideoJobs() = default;
    VideoJobs(VideoJobs&&) = default;
    VideoJobs& operator=(VideoJobs&&) = default;
    // Every running encode is killed (its task reaps ffmpeg and removes the partial output).
    ~VideoJobs();

    std::vector<VideoJob> jobs;
    std::optional<VideoSettings> last_settings;  // of the last Compress; never saved
    std::uint64_t job_counter = 0;               // the last id given
    // The folders searched for ffmpeg and ffprobe after the program's own (the PATH variable's
    // form); none: the environment's PATH.
    std::optional<std::string> tool_path_list;
    // How long a probe, a listing, a test encode or an output check may take.
    std::chrono::milliseconds tool_time_limit = video_tool_time_limit;
    FileDialogs dialogs;  // the folder chooser of "Browse..."
    SystemOpener opener;  // "Open folder"; its failures are dropped
    // The height the jobs panel's blocks took when last drawn (0: not drawn since it was empty).
    float panel_content_height = 0.0f;
    // Where runs record their reserved outputs (none: not recorded). The first logic pass clears
    // the outputs that runs of a program that died left there.
    std::optional<LocalPath> output_records;
    bool output_records_checked = false;
    std::optional<Receiver<LeftoverOutputs>> leftover_outputs;
};

// The position of the job with that id.
std::optional<std::size_t> video_job_index(const VideoJobs& video, std::uint64_t id);

// The jobs panel: the positions of the minimized jobs in list order, the panel's height in points
// for the height its blocks took when last drawn (min(16 + content, 198.4); before they were drawn,
// 62 for each of that many), and what its buttons ask for (job ids).
std::vector<std::size_t> minimized_video_jobs(const VideoJobs& video);
float video_jobs_panel_height(std::size_t minimized, float content_height);
struct VideoJobsPanelRequests {
    std::vector<std::uint64_t> restore;
    std::vector<std::uint64_t> cancel;
    std::vector<std::uint64_t> close;
};

//-----------------------------------------------------------------------------
// [SECTION] Opening, starting, cancelling and removing jobs
//-----------------------------------------------------------------------------

// A new job for the file, with the last Compress's settings (else the defaults), and its analysis
// started: the tools are looked for (a missing one removes the job again, with its message), then
// ffprobe's description and the encoder discovery run side by side. The job takes the place of the
// unsubmitted job if there is one, else it comes last.
void open_video_job(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint, const LocalPath& file);

// Compress: the job's settings become the last settings; while another job runs it is queued
// (minimized, waiting, its old outcome cleared), else started.
void request_video_compress(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint);

// Starts the run of a job that has its analysis; nothing otherwise. It never checks whether
// another job runs: its callers do.
void start_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint);

// A running job is killed first; the job leaves the list. Then, when none runs, the first waiting
// job starts.
void remove_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint);

// A running job is killed and stays (its run ends as canceled); another job leaves the list. Then
// the same start rule.
void cancel_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint);

// "Browse...": the folder chooser, starting in the input's folder; its answer is taken in by the
// logic pass. Nothing while one is open for the job.
void start_output_folder_dialog(VideoJob& job, const FileDialogs& dialogs, TaskService& tasks, const RepaintHandle& repaint);

// "Open folder": the folder of the job's output file handed to the desktop's opener. A failure is
// dropped without a message.
void open_video_output_folder(VideoJobs& video, const VideoJob& job, TaskService& tasks, const RepaintHandle& repaint);

//-----------------------------------------------------------------------------
// [SECTION] The logic pass
//-----------------------------------------------------------------------------

struct VideoJobsFrame {
    bool active = false;                // some job still waits for a task: keep the frames coming
    std::vector<std::string> messages;  // for the message box titled "Video compression"
};

// Takes in, for every job in list order and without waiting, its analysis messages, its run's
// messages up to and including the run's end (a run whose channel closes without an end ends as
// failed), the free output name and the folder chooser's answer, and asks for a new output name
// when the settings that make it changed. Jobs whose tool was missing leave the list. When a run
// ended in this frame and no job runs, the first waiting job starts.
VideoJobsFrame drain_video_job_events(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint);

}  // namespace quennel
