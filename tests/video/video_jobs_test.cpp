// The job list and its runner: opening (the one unsubmitted job replaced), Compress while another
// job runs, the automatic start of the next waiting job, cancel and remove, a run whose channel
// closes without an end, missing tools, the log limit, the output name, the folder chooser, and one
// real encode through the queue checked with ffprobe.
#include <gtest/gtest.h>

#include <thread>

#include "app/scoped_language.h"
#include "video/video_fixture.h"
#include "video/video_jobs.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The queue runs for real on background tasks, with shell scripts in the place of ffmpeg and
// ffprobe. A fake encode hangs until a test releases it, so the tests decide when a run ends
// instead of guessing at times.
class VideoJobList : public ::testing::Test {
protected:
    VideoJobList() {
        // A call whose second argument is -encoders or -hwaccels asks about abilities and is
        // answered at once; libx264 is the one encoder offered. Any other call is an encode: the
        // argument after -i is the input and the last one the output, both taken without "file:".
        // For a.mp4 the script polls until release_a.mp4 exists, writes "data" and exits with the
        // number in code_a.mp4, or 0 when there is no such file.
        tools_.write("ffmpeg",
                     "case \"$2\" in -encoders) echo ' V libx264 x'; exit 0;; -hwaccels) echo 'Hardware acceleration methods:'; exit 0;; esac\n"
                     "prev=; for a in \"$@\"; do [ \"$prev\" = -i ] && input=${a#file:}; prev=$a; last=$a; done\n"
                     "out=${last#file:}; name=$(basename \"$input\")\n"
                     "[ -e '" +
                         (dir_ / "chatty").string() +
                         "' ] && seq 1 600 | sed 's/^/line /' >&2\n"
                         "[ -e '" +
                         (dir_ / "wordy").string() +
                         "' ] && head -c 40000 /dev/zero | tr '\\0' w >&2\n"
                         "while [ ! -e '" +
                         dir_.str() +
                         "'/release_$name ]; do sleep 0.02; done\n"
                         "printf data > \"$out\"\n"
                         "exit $(cat '" +
                         dir_.str() + "'/code_$name 2>/dev/null || echo 0)\n");
        // The analysis call has the input as its seventh argument, and a name containing "broken"
        // fails. Other inputs are described as 320x240, 10 s and without sound, whatever the file
        // holds.
        tools_.write("ffprobe",
                     "if [ \"$3\" = -show_entries ]; then echo 1.0; exit 0; fi\n"
                     "case \"$7\" in *broken*) echo 'not json'; exit 1;; esac\n"
                     "echo '{\"streams\":[{\"codec_type\":\"video\",\"width\":320,\"height\":240,\"codec_name\":\"h264\"}],"
                     "\"format\":{\"duration\":\"10\"}}'\n");
        video_.tool_path_list = tools_.path_list();
        video_.tool_time_limit = 10s;
    }
    // A test that starts an encode under another input name has to add it to this list; its script
    // could otherwise still be polling while shutdown joins the tasks.
    ~VideoJobList() override {
        // Let every held fake ffmpeg go before the tasks are joined.
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) release(name);
        video_.jobs.clear();
        tasks_.shutdown();
    }

    LocalPath input(const std::string& name) {
        write_file(dir_ / name, "v");
        return *LocalPath::from_text((dir_ / name).string());
    }
    // The file stays in place, so a later run on the same input does not wait at all.
    void release(const std::string& name) { write_file(dir_ / ("release_" + name), ""); }

    // Opens a job and waits for its analysis.
    std::uint64_t open_analysed(const std::string& name) {
        open_video_job(video_, tasks_, {}, input(name));
        const std::uint64_t id = video_.job_counter;
        EXPECT_TRUE(drain([&] { return job(id) && !job(id)->analysis_events && job(id)->output_path_known; }));
        return id;
    }
    // Looked up by id on each use, since jobs are replaced and removed and their indices shift; do
    // not keep the pointer across such calls.
    VideoJob* job(std::uint64_t id) {
        const std::optional<std::size_t> i = video_job_index(video_, id);
        return i ? &video_.jobs[*i] : nullptr;
    }
    std::size_t index(std::uint64_t id) { return *video_job_index(video_, id); }
    bool drain(const std::function<bool()>& condition) { return drain_until(video_, tasks_, condition, 20s, &messages_); }
    bool ended(std::uint64_t id) { return job(id) && job(id)->outcome.has_value(); }

    // Members are destroyed in reverse order, so the folders declared first outlive the tasks and
    // jobs that use them.
    TempDir dir_;
    FakeTools tools_;
    TaskService tasks_;
    VideoJobs video_;
    std::vector<std::string> messages_;
    ScopedLanguage english_{true};
};

TEST_F(VideoJobList, OpeningReplacesOnlyTheUnsubmittedJob) {
    const std::uint64_t a = open_analysed("a.mp4");
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(job(a)->output_path.str(), (dir_ / "a_h264_240p.mp4").string());
    EXPECT_EQ(job(a)->ffmpeg_path->str(), tools_.path("ffmpeg").string());
    EXPECT_TRUE(job(a)->hw_encoders.empty());
    // B replaces the unsubmitted A in place.
    const std::uint64_t b = open_analysed("b.mp4");
    ASSERT_EQ(video_.jobs.size(), 1u);
    EXPECT_EQ(video_.jobs[0].id, b);
    // Once B runs, C comes after it; D then replaces C.
    request_video_compress(video_, index(b), tasks_, {});
    // The run is set within the request itself. No release file for b.mp4 exists yet, so B keeps
    // running until the fixture is torn down.
    ASSERT_TRUE(job(b)->running);
    const std::uint64_t c = open_analysed("c.mp4");
    ASSERT_EQ(video_.jobs.size(), 2u);
    const std::uint64_t d = open_analysed("d.mp4");
    ASSERT_EQ(video_.jobs.size(), 2u);
    EXPECT_EQ(video_.jobs[0].id, b);
    EXPECT_EQ(video_.jobs[1].id, d);
    EXPECT_FALSE(job(c));
}

TEST_F(VideoJobList, CompressWhileAnotherRunsWaitsThenStartsInListOrder) {
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    const std::uint64_t b = open_analysed("b.mp4");
    job(b)->settings.quality = 10;
    request_video_compress(video_, index(b), tasks_, {});
    EXPECT_TRUE(job(b)->waiting);
    EXPECT_TRUE(job(b)->minimized);
    EXPECT_FALSE(job(b)->running);
    ASSERT_TRUE(video_.last_settings);
    EXPECT_EQ(video_.last_settings->quality, 10u);
    const std::uint64_t c = open_analysed("c.mp4");
    EXPECT_EQ(job(c)->settings.quality, 10u);  // new jobs start from the last Compress
    request_video_compress(video_, index(c), tasks_, {});
    EXPECT_TRUE(job(c)->waiting);

    // A ends: B starts in the same pass, C still waits.
    release("a.mp4");
    // The drain stops after the pass that gives A its outcome, and the checks below run without
    // another pass, which is what proves that B starts in the same one.
    ASSERT_TRUE(drain([&] { return ended(a); }));
    EXPECT_TRUE(job(a)->outcome->succeeded);
    EXPECT_EQ(job(a)->outcome->text.substr(0, 8), "Done in ");
    EXPECT_TRUE(job(b)->running);
    EXPECT_FALSE(job(b)->waiting);
    EXPECT_TRUE(job(b)->minimized);  // stays minimized until restored
    EXPECT_TRUE(job(c)->waiting);
    EXPECT_FALSE(job(c)->running);
    release("b.mp4");
    ASSERT_TRUE(drain([&] { return ended(b); }));
    EXPECT_TRUE(job(c)->running);
}

TEST_F(VideoJobList, CancelAndRemove) {
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    const std::uint64_t b = open_analysed("b.mp4");
    request_video_compress(video_, index(b), tasks_, {});
    const std::uint64_t c = open_analysed("c.mp4");
    request_video_compress(video_, index(c), tasks_, {});
    // Cancel on a waiting job removes it.
    cancel_video_job(video_, index(c), tasks_, {});
    EXPECT_FALSE(job(c));
    // Cancel on a running job: it stays, ends as canceled, and B starts.
    cancel_video_job(video_, index(a), tasks_, {});
    ASSERT_TRUE(job(a));
    // a.mp4 was not released, so the cancellation alone has to end the run. Its outcome arrives
    // through a pass, whereas the waiting job had left the list within the call.
    ASSERT_TRUE(drain([&] { return ended(a); }));
    EXPECT_EQ(job(a)->outcome->text, "Canceled.");
    EXPECT_FALSE(job(a)->outcome->succeeded);
    EXPECT_TRUE(job(b)->running);
    EXPECT_FALSE(fs::exists(dir_ / "a_h264_240p.mp4"));
    // A failed job compressed again while B runs is queued without its old outcome.
    request_video_compress(video_, index(a), tasks_, {});
    EXPECT_TRUE(job(a)->waiting);
    EXPECT_FALSE(job(a)->outcome);
    // Remove on the running B: gone at once, and A starts.
    remove_video_job(video_, index(b), tasks_, {});
    EXPECT_FALSE(job(b));
    // No pass lies between, so removing the running job starts the next one itself. a.mp4 is still
    // not released, which keeps A running here.
    EXPECT_TRUE(job(a)->running);
    // Indices beyond the list do nothing.
    cancel_video_job(video_, 7, tasks_, {});
    remove_video_job(video_, 7, tasks_, {});
    request_video_compress(video_, 7, tasks_, {});
    EXPECT_EQ(video_.jobs.size(), 1u);
}

TEST_F(VideoJobList, ALogLineOfMegabytesIsKeptShortForTheWindow) {
    // The script looks for this file when the encode starts, so it has to exist before Compress.
    // It makes the script write 40000 bytes to standard error without a line break, which is one
    // single line.
    write_file(dir_ / "wordy", "");
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    release("a.mp4");
    ASSERT_TRUE(drain([&] { return ended(a); }));
    ASSERT_FALSE(job(a)->log.empty());
    // The 3 extra bytes are the "..." put after a line that was cut.
    for (const std::string& line : job(a)->log) EXPECT_LE(line.size(), video_log_line_bytes + 3);
    EXPECT_EQ(job(a)->log.front(), std::string(video_log_line_bytes, 'w') + "...");
}

TEST_F(VideoJobList, FailedRunsAndTheLogLimit) {
    write_file(dir_ / "chatty", "");
    write_file(dir_ / "code_a.mp4", "1");
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    release("a.mp4");
    ASSERT_TRUE(drain([&] { return ended(a); }));
    EXPECT_FALSE(job(a)->outcome->succeeded);
    EXPECT_TRUE(job(a)->outcome->text.starts_with("Failed (code 1) after ")) << job(a)->outcome->text;
    EXPECT_TRUE(job(a)->outcome->text.ends_with(" - partial file removed.")) << job(a)->outcome->text;
    ASSERT_EQ(job(a)->log.size(), 500u);
    EXPECT_EQ(job(a)->log.front(), "line 101");
    EXPECT_EQ(job(a)->log.back(), "line 600");
    // The script writes its output before it exits with 1, so the file did exist and was removed
    // after the failure.
    EXPECT_FALSE(fs::exists(dir_ / "a_h264_240p.mp4"));
}

TEST_F(VideoJobList, TheOutcomeTakesTheLanguageOfTheMomentItIsTakenIn) {
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    // The run was started in English. This inner scope takes over from english_, so the text shows
    // the language of the pass that takes the outcome in.
    ScopedLanguage french(false);
    release("a.mp4");
    ASSERT_TRUE(drain([&] { return ended(a); }));
    EXPECT_TRUE(job(a)->outcome->text.starts_with("Termine en ")) << job(a)->outcome->text;
}

TEST_F(VideoJobList, ARunWhoseChannelClosesWithoutAnEndFailsAndTheQueueGoesOn) {
    const std::uint64_t a = open_analysed("a.mp4");
    // A is submitted before B is opened; in the other order B would replace the unsubmitted A.
    const std::uint64_t b = [&] {
        request_video_compress(video_, index(a), tasks_, {});
        return open_analysed("b.mp4");
    }();
    request_video_compress(video_, index(b), tasks_, {});
    ASSERT_TRUE(job(b)->waiting);
    // A's run replaced by one whose sender is gone without a word.
    kill_ffmpeg_job(*job(a)->running, tasks_);
    Channel<VideoJobEvent> dead = make_channel<VideoJobEvent>();
    // Taking the new receiver drops the old one, so whatever the killed run still reports cannot
    // reach the job. Resetting the sender then closes an empty channel.
    job(a)->running->events = std::move(dead.receiver);
    dead.sender.reset();
    drain_video_job_events(video_, tasks_, {});
    ASSERT_TRUE(job(a)->outcome);
    EXPECT_EQ(job(a)->outcome->text, "The encode stopped without a result.");
    EXPECT_FALSE(job(a)->running);
    EXPECT_TRUE(job(b)->running);
}

TEST_F(VideoJobList, MissingToolsAndAFailedAnalysis) {
    TempDir empty;
    // An empty folder is the whole path list here. The result of the search comes in through the
    // passes, which add the message and take the job off the list.
    video_.tool_path_list = empty.str();
    open_video_job(video_, tasks_, {}, input("a.mp4"));
    ASSERT_TRUE(drain([&] { return video_.jobs.empty(); }));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "ffmpeg not found (neither next to the executable nor on PATH). Install ffmpeg (https://ffmpeg.org) then try again.");
    // ffmpeg alone.
    FakeTools only_ffmpeg;
    only_ffmpeg.write("ffmpeg", "exit 0\n");
    video_.tool_path_list = only_ffmpeg.path_list();
    // drain appends to messages_, so the first message would otherwise be counted again.
    messages_.clear();
    open_video_job(video_, tasks_, {}, input("a.mp4"));
    ASSERT_TRUE(drain([&] { return video_.jobs.empty(); }));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "ffprobe not found (neither next to the executable nor on PATH). It ships alongside ffmpeg.");
    // ffprobe rejects the file: the job stays with its error and cannot start.
    video_.tool_path_list = tools_.path_list();
    open_video_job(video_, tasks_, {}, input("broken.mp4"));
    const std::uint64_t id = video_.job_counter;
    ASSERT_TRUE(drain([&] { return job(id) && !job(id)->analysis_events; }));
    ASSERT_TRUE(job(id)->probe_error);
    // The parentheses are empty although the fake printed "not json": that text went to standard
    // output.
    EXPECT_TRUE(job(id)->probe_error->ends_with(" ()")) << *job(id)->probe_error;
    // Called directly, past the request, to show that the start itself refuses a job whose
    // analysis failed.
    start_video_job(video_, index(id), tasks_, {});
    EXPECT_FALSE(job(id)->running);
}

TEST_F(VideoJobList, TheOutputNameFollowsTheSettingsThatMakeIt) {
    const std::uint64_t a = open_analysed("a.mp4");
    EXPECT_EQ(job(a)->output_path.str(), (dir_ / "a_h264_240p.mp4").string());
    // Nothing is called to announce the change: the next passes notice it and have the name
    // computed anew.
    job(a)->settings.codec = VideoCodec::Hevc;
    job(a)->settings.container = Container::Mkv;
    ASSERT_TRUE(drain([&] { return job(a)->output_path.str() == (dir_ / "a_h265_240p.mkv").string(); }));
    // The quality does not make the name: no new computation is asked for.
    const VideoSettings asked = *job(a)->output_path_settings;
    job(a)->settings.quality = 1;
    drain_video_job_events(video_, tasks_, {});
    // output_path_settings holds the settings with which the name was last asked for; had a new
    // request gone out, the quality here would be 1.
    EXPECT_EQ(job(a)->output_path_settings->quality, asked.quality);
    // After a run the file it wrote stays shown; the next free name comes with the next start.
    request_video_compress(video_, index(a), tasks_, {});
    release("a.mp4");
    ASSERT_TRUE(drain([&] { return ended(a); }));
    // The output file now exists, so a fresh computation would answer with (1). Ten passes over at
    // least 100 ms give such an answer time to show up.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(10ms);
        drain_video_job_events(video_, tasks_, {});
    }
    EXPECT_EQ(job(a)->output_path.str(), (dir_ / "a_h265_240p.mkv").string());
    EXPECT_EQ(read_file(dir_ / "a_h265_240p.mkv"), "data");
    request_video_compress(video_, index(a), tasks_, {});
    // release_a.mp4 is still there, so the second run ends without a new release. The first result
    // holds the plain name, hence (1).
    ASSERT_TRUE(drain([&] { return ended(a) && job(a)->output_path.str() == (dir_ / "a_h265_240p (1).mkv").string(); }));
    EXPECT_EQ(read_file(dir_ / "a_h265_240p (1).mkv"), "data");
}

// A run's output is recorded in the data folder while the run goes on, and only then.
TEST_F(VideoJobList, ARunRecordsItsOutputUntilItEnds) {
    const fs::path records = dir_ / "records";
    video_.output_records = LocalPath::from_text(records.string());
    const std::uint64_t a = open_analysed("a.mp4");
    request_video_compress(video_, index(a), tasks_, {});
    // exists is asked first because is_empty throws on a missing path. The run is held at this
    // point, so the record cannot vanish between two looks.
    ASSERT_TRUE(drain([&] { return job(a)->running && fs::exists(records) && !fs::is_empty(records); }));
    release("a.mp4");
    ASSERT_TRUE(drain([&] { return ended(a); }));
    EXPECT_TRUE(job(a)->outcome->succeeded) << job(a)->outcome->text;
    EXPECT_TRUE(fs::is_empty(records));
}

TEST_F(VideoJobList, TheFolderChooserAndOpenFolder) {
    fs::create_directory(dir_ / "out");
    FakeTools desktop;
    // The real zenity prints the chosen folder on standard output, and xdg-open takes what it
    // opens as its first argument; the two scripts keep to that.
    desktop.write("zenity", "echo '" + (dir_ / "out").string() + "'\n");
    desktop.write("xdg-open", "echo \"$1\" > '" + (dir_ / "opened").string() + "'\n");
    video_.dialogs = FileDialogs(desktop.path("zenity").string());
    video_.opener = SystemOpener(desktop.path("xdg-open").string());
    const std::uint64_t a = open_analysed("a.mp4");
    start_output_folder_dialog(*job(a), video_.dialogs, tasks_, {});
    ASSERT_TRUE(drain([&] { return job(a)->settings.output_folder.has_value(); }));
    EXPECT_EQ(job(a)->settings.output_folder->str(), (dir_ / "out").string());
    ASSERT_TRUE(drain([&] { return job(a)->output_path.str() == (dir_ / "out/a_h264_240p.mp4").string(); }));
    open_video_output_folder(video_, *job(a), tasks_, {});
    // The shell creates the file before echo writes to it, so a file that exists may still be
    // empty for a moment.
    ASSERT_TRUE(drain([&] { return fs::exists(dir_ / "opened") && !read_file(dir_ / "opened").empty(); }));
    EXPECT_EQ(read_file(dir_ / "opened"), (dir_ / "out").string() + "\n");
}

// The input's title holds Latin-1 bytes, which ffmpeg prints into its log as they are.
TEST(VideoJobsEndToEnd, ARealEncodeThroughTheQueueCheckedWithFfprobe) {
    TempDir out;
    TaskService tasks;
    VideoJobs video;
    video.tool_path_list = real_tools_path_list();
    open_video_job(video, tasks, {}, *LocalPath::from_text(video_clip(VideoClip::Latin1Title).string()));
    ASSERT_TRUE(drain_until(
        video, tasks, [&] { return !video.jobs[0].analysis_events && video.jobs[0].output_path_known; }, 60s));
    VideoJob& job = video.jobs[0];
    ASSERT_TRUE(job.probe) << job.probe_error.value_or("");
    job.settings.output_folder = LocalPath::from_text(out.str());
    job.settings.resolution = ResolutionPreset::Custom;
    // 160 is half of the clip's 320 pixels, so the height becomes 240 / 2 = 120 and the name
    // carries 120p.
    job.settings.custom_width = 160;
    job.settings.speed = 0;
    request_video_compress(video, 0, tasks, {});
    ASSERT_TRUE(drain_until(
        video, tasks, [&] { return video.jobs[0].outcome.has_value(); }, 60s));
    ASSERT_TRUE(video.jobs[0].outcome->succeeded) << video.jobs[0].outcome->text << "\n" << video.jobs[0].log.back();
    const fs::path result = out / "latin1_h264_120p.mp4";
    EXPECT_EQ(video.jobs[0].output_path.str().substr(0, out.str().size()), out.str());
    ASSERT_TRUE(fs::exists(result));
    EXPECT_GT(probed_duration(result), 0.5);
    EXPECT_EQ(video.jobs[0].percent, 100.0f);
    // The title's line is read with U+FFFD, and the log goes on after it.
    const std::deque<std::string>& log = video.jobs[0].log;
    // Each E9 byte of the title is invalid as UTF-8 and turns into U+FFFD, whose UTF-8 bytes are
    // EF BF BD, so the search is for two of them around a t.
    const auto title = std::find_if(log.begin(), log.end(),
                                    [](const std::string& line) { return line.find("\xEF\xBF\xBDt\xEF\xBF\xBD") != std::string::npos; });
    ASSERT_NE(title, log.end());
    // The distance counts the title's own line, so at least three more lines must follow it.
    EXPECT_GT(log.end() - title, 3);
}

}  // namespace
}  // namespace quennel::test
