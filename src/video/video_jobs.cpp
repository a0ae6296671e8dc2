// Index of this file:
// [SECTION] Records
// [SECTION] The analysis task
// [SECTION] Opening, starting, cancelling and removing jobs
// [SECTION] The logic pass
#include "video/video_jobs.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "video/encoder_discovery.h"
#include "video/video_texts.h"
#include "video/video_tools.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Records
//-----------------------------------------------------------------------------

VideoJobs::~VideoJobs() {
    // An encode still going when the list is destroyed could leave its ffmpeg process working on
    // alone. No TaskService is at hand here, so the kill goes through the run's own record.
    for (VideoJob& job : jobs) {
        if (job.running) kill_ffmpeg_child(*job.running);
    }
}

std::optional<std::size_t> video_job_index(const VideoJobs& video, std::uint64_t id) {
    // Positions move when a job is erased, ids do not, so an id is what may be kept across frames;
    // the position found is good only until the list changes.
    for (std::size_t i = 0; i < video.jobs.size(); ++i) {
        if (video.jobs[i].id == id) return i;
    }
    return std::nullopt;
}

std::vector<std::size_t> minimized_video_jobs(const VideoJobs& video) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < video.jobs.size(); ++i) {
        if (video.jobs[i].minimized) positions.push_back(i);
    }
    return positions;
}

float video_jobs_panel_height(std::size_t minimized, float content_height) {
    // Without a positive content height, 62 per minimized job stands in: two jobs give 16 + 124 =
    // 140, three give 202, which is held to 198.4.
    const float content = content_height > 0.0f ? content_height : 62.0f * static_cast<float>(minimized);
    return std::min(16.0f + content, 198.4f);
}

//-----------------------------------------------------------------------------
// [SECTION] The analysis task
//-----------------------------------------------------------------------------

namespace {

TaskGroup analysis_group(TaskService& tasks) { return tasks.group("video analysis", 0); }
TaskGroup encode_group(TaskService& tasks) { return tasks.group("video encode", 0); }
TaskGroup output_name_group(TaskService& tasks) { return tasks.group("video output name", 0); }

// The analysis of one job: the tools, then ffprobe's description and the encoder discovery side by
// side (the discovery on a helper; on the task's thread after the probe when it gets none).
void video_analysis_worker(TaskContext& task, const Sender<VideoJobEvent>& events, const LocalPath& file,
                           const std::optional<std::string>& path_list, std::chrono::milliseconds time_limit, const RepaintHandle& repaint) {
    // Each early return below sends one ToolsMissing, upon which take_analysis_events has the job
    // removed; ffprobe is not looked for when ffmpeg is absent, so the user gets one message, not
    // two.
    const std::optional<LocalPath> ffmpeg = find_tool_executable("ffmpeg", path_list);
    if (!ffmpeg) {
        events.send(video_event::ToolsMissing{tool_not_found_text("ffmpeg")});
        repaint.now();
        return;
    }
    const std::optional<LocalPath> ffprobe = find_tool_executable("ffprobe", path_list);
    if (!ffprobe) {
        events.send(video_event::ToolsMissing{tool_not_found_text("ffprobe")});
        repaint.now();
        return;
    }
    // Sent before the probe starts, because start_video_job refuses a job without both paths even
    // when its probe has arrived.
    events.send(video_event::ToolsFound{*ffmpeg, *ffprobe});

    // Captures by reference and may run on a helper while the probe goes on, so the helpers must
    // be joined before this function's locals go, and Encoders may arrive before or after Probed.
    const auto discover = [&] {
        EncoderDiscovery found = discover_hardware_encoders(*ffmpeg, task, time_limit);
        events.send(video_event::Encoders{std::move(found.working), found.hwaccel_auto});
        repaint.now();
    };
    HelperTeam helpers(task);
    const bool discovering = helpers.start(discover);
    Result<VideoProbe> probe = probe_video(*ffprobe, file, time_limit, task.cancel_token());
    if (probe.ok()) {
        events.send(video_event::Probed{std::move(probe.value())});
    } else {
        events.send(video_event::ProbeFailed{probe.error()});
    }
    repaint.now();
    // Left until after the probe so that a missing helper delays only the encoder list, not the
    // description of the video.
    if (!discovering) discover();
    helpers.join();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Opening, starting, cancelling and removing jobs
//-----------------------------------------------------------------------------

namespace {

bool any_running(const VideoJobs& video) {
    return std::any_of(video.jobs.begin(), video.jobs.end(), [](const VideoJob& job) { return job.running.has_value(); });
}

// The first waiting job without outcome and without a run starts when no job runs.
void start_next_waiting(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint) {
    // Together with the test in request_video_compress, this keeps encodes to one at a time. The
    // place in the list is the place in the queue: the first eligible job is handed on and the
    // search ends.
    if (any_running(video)) return;
    for (std::size_t i = 0; i < video.jobs.size(); ++i) {
        const VideoJob& job = video.jobs[i];
        if (job.waiting && !job.running && !job.outcome) {
            start_video_job(video, i, tasks, repaint);
            return;
        }
    }
}

}  // namespace

void open_video_job(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint, const LocalPath& file) {
    Channel<VideoJobEvent> channel = make_channel<VideoJobEvent>();
    TaskStart start;
    start.name = "video analysis";
    start.group = analysis_group(tasks);
    start.body = [sender = channel.sender, file, path_list = video.tool_path_list, limit = video.tool_time_limit, repaint](TaskContext& task) {
        video_analysis_worker(task, sender, file, path_list, limit, repaint);
    };
    // A task that cannot start still answers through the channel, so the job gets a probe error
    // rather than waiting for good.
    start.not_started = [sender = channel.sender, repaint](const Error& error) {
        sender.send(video_event::ProbeFailed{error.message});
        repaint.now();
    };
    // Leaves the task's closures as the only holders of a sender, so the channel can count as
    // disconnected once the task is done with them; take_analysis_events relies on that to drop
    // it.
    channel.sender.reset();
    tasks.start(std::move(start));

    VideoJob job(file);
    job.settings = video.last_settings.value_or(VideoSettings{});
    job.id = ++video.job_counter;
    job.analysis_events = std::move(channel.receiver);
    // The first job for which unsubmitted() holds is replaced where it stands instead of adding
    // another; its receiver goes with it, so late events of its analysis reach nobody.
    const auto unsubmitted = std::find_if(video.jobs.begin(), video.jobs.end(), [](const VideoJob& j) { return j.unsubmitted(); });
    if (unsubmitted != video.jobs.end()) {
        *unsubmitted = std::move(job);
    } else {
        video.jobs.push_back(std::move(job));
    }
}

void request_video_compress(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint) {
    if (index >= video.jobs.size()) return;
    VideoJob& job = video.jobs[index];
    video.last_settings = job.settings;
    bool other_running = false;
    // The job itself is left out: if it is the one running, control reaches start_video_job, which
    // returns without a second run.
    for (std::size_t i = 0; i < video.jobs.size(); ++i) other_running = other_running || (i != index && video.jobs[i].running);
    if (other_running) {
        job.minimized = true;
        job.waiting = true;
        // start_next_waiting skips jobs with an outcome, so a job queued again after an earlier
        // run must lose the old one here.
        job.outcome.reset();
        return;
    }
    start_video_job(video, index, tasks, repaint);
}

void start_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint) {
    if (index >= video.jobs.size()) return;
    VideoJob& job = video.jobs[index];
    // The analysis must have delivered both tools and a probe, and a job holds one run at a time.
    // The encoder list is no condition: before discovery has answered, the request is made with
    // the list as it stands.
    if (!job.probe || !job.ffmpeg_path || !job.ffprobe_path || job.running) return;
    EncodeRequest request{*job.ffmpeg_path,      *job.ffprobe_path,     *job.probe,          job.settings, job.hw_encoders,
                          job.hwaccel_available, video.tool_time_limit, video.output_records};
    job.log.clear();
    job.bitrate.clear();
    job.percent = 0.0f;
    job.speed = 0.0;
    job.fps = 0.0;
    job.outcome.reset();
    job.waiting = false;

    Channel<VideoJobEvent> channel = make_channel<VideoJobEvent>();
    RunningEncode running;
    running.events = std::move(channel.receiver);
    TaskStart start;
    start.name = "video encode";
    start.group = encode_group(tasks);
    // running.child goes into the task as well as staying in the job's record, which is what the
    // kill functions are given to reach the process.
    start.body = [sender = channel.sender, request = std::move(request), child = running.child, repaint](TaskContext& task) {
        video_compress_worker(task, sender, request, child, repaint);
    };
    // Reported as an ordinary end of a run, so take_run_events clears running and the next waiting
    // job gets its turn.
    start.not_started = [sender = channel.sender, repaint](const Error& error) {
        sender.send(video_event::Finished{EncodeError{error.message}});
        repaint.now();
    };
    // As in open_video_job, only the task holds a sender from here on; take_run_events needs the
    // disconnect to notice a task that ended without a Finished.
    channel.sender.reset();
    running.task = tasks.start(std::move(start));
    job.running = std::move(running);
}

void remove_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint) {
    if (index >= video.jobs.size()) return;
    // The kill comes first, since erasing the job destroys the record of the run. With the job
    // gone, a waiting one can start at once.
    if (video.jobs[index].running) kill_ffmpeg_job(*video.jobs[index].running, tasks);
    video.jobs.erase(video.jobs.begin() + static_cast<std::ptrdiff_t>(index));
    start_next_waiting(video, tasks, repaint);
}

void cancel_video_job(VideoJobs& video, std::size_t index, TaskService& tasks, const RepaintHandle& repaint) {
    if (index >= video.jobs.size()) return;
    if (video.jobs[index].running) {
        // A running job stays in the list, and running stays set until take_run_events sees the
        // end. The start_next_waiting below therefore does nothing in this case; the next job
        // starts from the logic pass once the end has been reported.
        kill_ffmpeg_job(*video.jobs[index].running, tasks);
    } else {
        video.jobs.erase(video.jobs.begin() + static_cast<std::ptrdiff_t>(index));
    }
    start_next_waiting(video, tasks, repaint);
}

void start_output_folder_dialog(VideoJob& job, const FileDialogs& dialogs, TaskService& tasks, const RepaintHandle& repaint) {
    // A second request is ignored while an answer is due; take_folder_choice clears the field when
    // the answer comes or the channel closes without one.
    if (job.folder_dialog) return;
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = video_texts::output_folder_title.str();
    request.start_folder = job.input_path.parent();
    job.folder_dialog = dialogs.ask(tasks, request, repaint);
}

void open_video_output_folder(VideoJobs& video, const VideoJob& job, TaskService& tasks, const RepaintHandle& repaint) {
    if (const std::optional<LocalPath> folder = job.output_path.parent()) {
        [[maybe_unused]] const Status started = video.opener.open(tasks, *folder, repaint);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The logic pass
//-----------------------------------------------------------------------------

namespace {

// What one job's analysis channel holds; false when the job is to leave the list.
bool take_analysis_events(VideoJob& job, std::vector<std::string>& messages) {
    if (!job.analysis_events) return true;
    bool keep = true;
    while (std::optional<VideoJobEvent> event = job.analysis_events->try_recv()) {
        if (auto* found = std::get_if<video_event::ToolsFound>(&*event)) {
            job.ffmpeg_path = std::move(found->ffmpeg);
            job.ffprobe_path = std::move(found->ffprobe);
        } else if (auto* missing = std::get_if<video_event::ToolsMissing>(&*event)) {
            messages.push_back(std::move(missing->text));
            keep = false;
        } else if (auto* encoders = std::get_if<video_event::Encoders>(&*event)) {
            job.hw_encoders = std::move(encoders->working);
            job.hwaccel_available = encoders->hwaccel_auto;
        } else if (auto* probed = std::get_if<video_event::Probed>(&*event)) {
            job.probe = std::move(probed->probe);
            job.output_path_settings.reset();  // a new name is asked for below
        } else if (auto* failed = std::get_if<video_event::ProbeFailed>(&*event)) {
            job.probe_error = std::move(failed->text);
        }
    }
    // Asked only after the loop has emptied the channel, so that the last events are taken before
    // it goes.
    if (job.analysis_events->disconnected()) job.analysis_events.reset();
    return keep;
}

// What the job's run reported, up to its end; true when the run ended in this frame.
bool take_run_events(VideoJob& job) {
    if (!job.running) return false;
    while (std::optional<VideoJobEvent> event = job.running->events.try_recv()) {
        if (auto* started = std::get_if<video_event::EncodeStarted>(&*event)) {
            job.output_path = std::move(started->output);
            job.output_path_known = true;
            job.output_path_error.reset();
        } else if (auto* progress = std::get_if<video_event::Progress>(&*event)) {
            job.percent = progress->progress.percent;
            job.speed = progress->progress.speed;
            job.fps = progress->progress.fps;
            job.bitrate = std::move(progress->progress.bitrate);
        } else if (auto* line = std::get_if<video_event::LogLine>(&*event)) {
            // Long lines are cut as they arrive and the oldest line goes once the limit is passed,
            // so the log never holds more than video_log_limit lines however long the encode.
            job.log.push_back(line->text.size() > video_log_line_bytes ? outside_text_excerpt(line->text, video_log_line_bytes)
                                                                       : std::move(line->text));
            if (job.log.size() > video_log_limit) job.log.pop_front();
        } else if (auto* finished = std::get_if<video_event::Finished>(&*event)) {
            // The text is made here, in the language of this moment, and does not follow a later
            // switch.
            job.outcome = VideoJobOutcome{encode_succeeded(finished->outcome), encode_outcome_text(finished->outcome)};
            // Destroys the channel the loop reads from, so the function must return right after.
            job.running.reset();
            return true;
        }
    }
    if (job.running->events.disconnected()) {
        // The run's task ended without telling how: the job must not stay running for good.
        job.outcome = VideoJobOutcome{false, video_texts::ended_without_result.str()};
        job.running.reset();
        return true;
    }
    return false;
}

// The free output name: its answer taken, a new one asked for when the settings that make it
// changed. While a run goes on, and after it, the name is the run's (the next run takes a new one).
void keep_output_path(VideoJob& job, TaskService& tasks, const RepaintHandle& repaint) {
    if (job.output_path_answer) {
        if (std::optional<Result<LocalPath>> answer = job.output_path_answer->try_recv()) {
            if (answer->ok()) {
                job.output_path = std::move(answer->value());
                job.output_path_error.reset();
            } else {
                job.output_path_error = answer->error();
            }
            job.output_path_known = true;
            job.output_path_answer.reset();
        } else if (job.output_path_answer->disconnected()) {
            // The task ended without an answer. output_path_settings stays as it is, so no new
            // request is made until the settings that shape the name change or a new probe
            // arrives.
            job.output_path_answer.reset();
        }
    }
    if (!job.probe || job.running || job.outcome) return;
    // Moving quality from 60 to 70 stops here, while a switch from Mp4 to Mkv goes on to ask for a
    // new name.
    if (job.output_path_settings && same_output_name_inputs(*job.output_path_settings, job.settings)) return;
    // Noted before the answer is there; otherwise each frame would start another task while the
    // first is at work.
    job.output_path_settings = job.settings;
    // video_output_path can look up as many as 10,000 names on disk, so it runs as a task, on its
    // own copies of the probe and settings.
    ResultTask<Result<LocalPath>> task = tasks.start_with_result<Result<LocalPath>>(
        "video output name", output_name_group(tasks), repaint,
        [probe = *job.probe, settings = job.settings](TaskContext&) { return video_output_path(probe, settings); });
    job.output_path_answer = std::move(task.receiver);  // an older answer, if any, is dropped
}

void take_folder_choice(VideoJob& job, std::vector<std::string>& messages) {
    if (!job.folder_dialog) return;
    std::optional<FileDialogAnswer> answer = job.folder_dialog->try_recv();
    if (!answer) {
        if (job.folder_dialog->disconnected()) job.folder_dialog.reset();
        return;
    }
    // One answer ends the dialog, so the field is cleared whatever it holds. An answer without a
    // folder leaves the setting untouched; a newly chosen folder leads keep_output_path to ask for
    // a new name in the same pass.
    job.folder_dialog.reset();
    if (!answer->ok()) {
        messages.push_back(answer->error());
    } else if (answer->value()) {
        job.settings.output_folder = std::move(*answer->value());
    }
}

}  // namespace

namespace {

// The outputs left by runs of a program that died: cleared by a task, the kept ones told.
void take_leftover_outputs(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint, std::vector<std::string>& messages) {
    if (video.output_records && !video.output_records_checked) {
        // Set before the task starts, so the check is made once per VideoJobs even if the task
        // brings no answer.
        video.output_records_checked = true;
        video.leftover_outputs = tasks
                                     .start_with_result<LeftoverOutputs>("video outputs of ended runs", TaskGroup{}, repaint,
                                                                         [folder = *video.output_records](TaskContext&) {
                                                                             LeftoverOutputs left;
                                                                             left.kept = clear_outputs_of_dead_runs(folder, &left.elsewhere);
                                                                             return left;
                                                                         })
                                     .receiver;
    }
    if (!video.leftover_outputs) return;
    std::optional<LeftoverOutputs> kept = video.leftover_outputs->try_recv();
    if (!kept) {
        if (video.leftover_outputs->disconnected()) video.leftover_outputs.reset();
        return;
    }
    video.leftover_outputs.reset();
    for (const PathString& path : kept->kept) messages.push_back(fill(tr(video_texts::leftover_output_kept), {utf8_lossy(path)}));
    for (const PathString& path : kept->elsewhere) messages.push_back(fill(tr(video_texts::leftover_output_elsewhere), {utf8_lossy(path)}));
}

}  // namespace

VideoJobsFrame drain_video_job_events(VideoJobs& video, TaskService& tasks, const RepaintHandle& repaint) {
    VideoJobsFrame frame;
    take_leftover_outputs(video, tasks, repaint, frame.messages);
    video.opener.take_failures();  // "Open folder" tells nothing
    bool run_ended = false;
    std::vector<std::uint64_t> leaving;
    // Jobs that leave are noted by id and erased after the loop, since erasing here would
    // invalidate the references and iterators in use.
    for (VideoJob& job : video.jobs) {
        if (!take_analysis_events(job, frame.messages)) {
            leaving.push_back(job.id);
            continue;
        }
        // take_run_events stands on the left so that it is called for each job; the other way
        // round, || would skip it once one run had ended, leaving the later jobs' events for
        // another frame.
        run_ended = take_run_events(job) || run_ended;
        take_folder_choice(job, frame.messages);
        keep_output_path(job, tasks, repaint);
    }
    std::erase_if(video.jobs, [&](const VideoJob& job) { return std::find(leaving.begin(), leaving.end(), job.id) != leaving.end(); });
    // Comes after the erase, so that the search cannot pick a job that is leaving.
    if (run_ended) start_next_waiting(video, tasks, repaint);
    frame.active = std::any_of(video.jobs.begin(), video.jobs.end(), [](const VideoJob& job) {
        return job.analysis_events || job.running || job.output_path_answer || job.folder_dialog;
    });  // the leftover outputs' task asks for its frame when it ends
    return frame;
}

}  // namespace quennel
