// Watching one run of ffmpeg: the progress lines, the outcome texts, the reserved output file, and
// whole runs against fake ffmpeg and ffprobe scripts (exit codes, partial files, an invalid
// output, a log that is not UTF-8, cancel).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/scoped_language.h"
#include "core/unicode_text.h"
#include "video/encode_watch.h"
#include "video/video_fixture.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One parser takes the whole table in order, because each report is built from values kept from
// earlier lines. The duration is 100 s, so out_time_us=1000000, one second, is 1 percent.
TEST(VideoProgressLines, PercentSpeedFpsAndThinning) {
    FfmpegProgressParser parser(100.0);
    // An empty sent means the line must give no report, whether it only updates a kept value, is
    // thinned out or is ignored.
    struct Step {
        std::string line;
        std::optional<FfmpegProgress> sent;
    };
    // Thinning measures from the last report sent, not from the last line read: after 1.0, the 1.1
    // is dropped and 1.3 passes, since 1.3 - 1.0 = 0.3. Measured from the dropped 1.1 it would be
    // 0.2 and stay silent. A speed of N/A is reported as 0.0, "2xx" is read as 2.0, and a number
    // that cannot be read leaves the former value. The order of the rows therefore matters: moving
    // one changes what later rows expect.
    const Step steps[] = {
        {"frame=10", std::nullopt},
        {"fps=29.97", std::nullopt},
        {"bitrate=N/A", std::nullopt},
        {"speed=N/A", std::nullopt},
        {"out_time_us=N/A", std::nullopt},
        {"out_time_us=1000000", FfmpegProgress{1.0f, "N/A", 0.0, 29.97}},
        {"speed=1.23x", std::nullopt},
        {"bitrate= 1234.5kbits/s ", std::nullopt},
        {"out_time_us=1100000", std::nullopt},  // 1.1: moved by less than 0.25
        {"out_time_us=1300000", FfmpegProgress{1.3f, "1234.5kbits/s", 1.23, 29.97}},
        {"speed=2xx", std::nullopt},
        {"fps=abc", std::nullopt},  // keeps 29.97
        {"no equals sign", std::nullopt},
        {" speed=9x", std::nullopt},  // the key is not trimmed
        {"out_time_us=99900000", FfmpegProgress{99.9f, "1234.5kbits/s", 2.0, 29.97}},
        {"out_time_us=99950000", FfmpegProgress{99.95f, "1234.5kbits/s", 2.0, 29.97}},   // from 99.9 on, every one
        {"out_time_us=200000000", FfmpegProgress{100.0f, "1234.5kbits/s", 2.0, 29.97}},  // held at 100
        {"progress=continue", std::nullopt},
        {"progress=end", FfmpegProgress{100.0f, "1234.5kbits/s", 2.0, 29.97}},
    };
    for (const Step& step : steps) {
        const std::optional<FfmpegProgress> sent = parser.take_line(step.line);
        // This has to be an ASSERT: the comparisons below dereference both optionals, which is
        // only allowed once they are known to agree.
        ASSERT_EQ(sent.has_value(), step.sent.has_value()) << step.line;
        if (!sent) continue;
        EXPECT_FLOAT_EQ(sent->percent, step.sent->percent) << step.line;
        EXPECT_EQ(sent->bitrate, step.sent->bitrate) << step.line;
        EXPECT_DOUBLE_EQ(sent->speed, step.sent->speed) << step.line;
        EXPECT_DOUBLE_EQ(sent->fps, step.sent->fps) << step.line;
    }
}

// With a duration of 0 there is nothing to divide by, so the percentage stays at 0. The first time
// line is still reported, the second is thinned out because 0 has not moved, and progress=end
// gives 100 without needing a duration.
TEST(VideoProgressLines, WithoutADurationOnlyTheEndGivesAHundred) {
    FfmpegProgressParser parser(0.0);
    const std::optional<FfmpegProgress> first = parser.take_line("out_time_us=5000000");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->percent, 0.0f);
    EXPECT_FALSE(parser.take_line("out_time_us=9000000"));
    EXPECT_EQ(parser.take_line("progress=end")->percent, 100.0f);
}

TEST(VideoOutcomeTexts, BothLanguages) {
    struct Case {
        EncodeOutcome outcome;
        std::string english;
        std::string french;
    };
    // The times show the rounding and padding: 65.0 becomes "1 min 05 s", 120.0 drops its zero
    // seconds and becomes "2 min", and 12.4 becomes "12 s". A missing exit code is written as "?",
    // and the part about the partial file appears only when the flag is true.
    const Case cases[] = {
        {EncodeDone{65.0}, "Done in 1 min 05 s.", "Termine en 1 min 05 s."},
        {EncodeDoneInvalid{120.0}, "Done in 2 min but the resulting file is invalid (removed).",
         "Termine en 2 min mais le fichier produit est invalide (supprime)."},
        {EncodeDoneUnchecked{120.0}, "Done in 2 min but the resulting file could not be checked (kept).",
         "Termine en 2 min mais le fichier produit n'a pas pu etre verifie (conserve)."},
        {EncodeFailed{1, 12.4, true}, "Failed (code 1) after 12 s - partial file removed.",
         "Echec (code 1) apres 12 s - fichier partiel supprime."},
        {EncodeFailed{-1073741819, 3.0, false}, "Failed (code -1073741819) after 3 s.", "Echec (code -1073741819) apres 3 s."},
        {EncodeFailed{std::nullopt, 3.0, false}, "Failed (code ?) after 3 s.", "Echec (code ?) apres 3 s."},
        {EncodeError{"no such file"}, "Could not launch ffmpeg: no such file", "Impossible de lancer ffmpeg : no such file"},
        {EncodeNoOutput{"x"}, "Could not create the output file: x", "Impossible de creer le fichier produit : x"},
        {EncodeCanceled{}, "Canceled.", "Annule."},
    };
    for (const Case& c : cases) {
        {
            // The inner braces end the English guard before the French one is made, so the two
            // never overlap.
            ScopedLanguage english(true);
            EXPECT_EQ(encode_outcome_text(c.outcome), c.english);
        }
        ScopedLanguage french(false);
        EXPECT_EQ(encode_outcome_text(c.outcome), c.french);
    }
    // Finishing is not enough to count as a success: an output found invalid, or one that could
    // not be checked, gives false even though ffmpeg itself came to its end.
    EXPECT_TRUE(encode_succeeded(EncodeDone{1.0}));
    EXPECT_FALSE(encode_succeeded(EncodeDoneInvalid{1.0}));
    EXPECT_FALSE(encode_succeeded(EncodeDoneUnchecked{1.0}));
}

// The answer is accepted with its line feed, as ffprobe prints it. Empty text, text that is not a
// number, zero and negative values all fail.
TEST(VideoOutputCheck, ADurationAboveZero) {
    EXPECT_TRUE(output_check_passed("1.000000\n"));
    for (const char* out : {"", "N/A\n", "0.000000", "-1", "abc"}) EXPECT_FALSE(output_check_passed(out)) << out;
}

TEST(VideoReservedOutput, TakenByAnExclusiveCreateAndRemovedOnlyWhenStillOurs) {
    TempDir dir;
    VideoProbe probe(*LocalPath::from_text((dir / "in.mp4").string()));
    // The source is never written to disk here; its path and the picture size are enough to work
    // out the output name. The height of 240 gives the "240p" in it.
    probe.width = 320;
    probe.height = 240;
    // The plain name is taken before the first reservation, so the numbering has to start at (1).
    write_file(dir / "in_h264_240p.mp4", "keep");
    Result<ReservedOutput> reserved = reserve_video_output(probe, VideoSettings{});
    ASSERT_TRUE(reserved.ok()) << reserved.error();
    EXPECT_EQ(reserved->path.str(), (dir / "in_h264_240p (1).mp4").string());
    // The file exists as soon as the reservation returns. That is what holds the name and pushes
    // the next reservation on to (2).
    EXPECT_TRUE(fs::exists(dir / "in_h264_240p (1).mp4"));
    // The next run takes the next name.
    Result<ReservedOutput> second = reserve_video_output(probe, VideoSettings{});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->path.str(), (dir / "in_h264_240p (2).mp4").string());
    // A file put in its place by someone else is left alone.
    fs::remove(dir / "in_h264_240p (2).mp4");
    // The path is the same as the reserved one but the file is another, so a matching path alone
    // must not be enough to delete it.
    write_file(dir / "in_h264_240p (2).mp4", "theirs");
    EXPECT_FALSE(remove_reserved_output(*second));
    EXPECT_EQ(read_file(dir / "in_h264_240p (2).mp4"), "theirs");
    // Starts as true so that the false expected below can only come from the call, which has to
    // report that the reserved file was still empty.
    bool had_content = true;
    EXPECT_TRUE(remove_reserved_output(*reserved, &had_content));
    EXPECT_FALSE(had_content);
    EXPECT_FALSE(fs::exists(dir / "in_h264_240p (1).mp4"));
    EXPECT_EQ(read_file(dir / "in_h264_240p.mp4"), "keep");
    // A folder that cannot be written: the reason.
    ScopedLanguage english(true);
    // Linux lets nobody create a file in /proc, not even root, so the refusal does not depend on
    // the user running the tests.
    VideoProbe elsewhere(*LocalPath::from_text("/proc/in.mp4"));
    elsewhere.width = 2;
    elsewhere.height = 2;
    Result<ReservedOutput> refused = reserve_video_output(elsewhere, VideoSettings{});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("cannot create /proc/in_h264_2p.mp4: ")) << refused.error();
}

// One run of the worker against fake tools, and what it sent.
class VideoRun : public ::testing::Test {
protected:
    VideoRun() {
        // The content does not matter: the fake tools never read it, and run() fills in the probe
        // by hand.
        write_file(input(), "not really a video");
        // The output check: a duration, or what CHECK says.
        tools_.write("ffprobe", "echo \"$*\" >> '" + (dir_ / "checks").string() + "'\ncat '" + (dir_ / "check_answer").string() + "'\n");
        write_file(dir_ / "check_answer", "1.000000\n");
    }

    // Built at each call, so a test may change input_name_ before it writes the source and starts
    // the run.
    std::filesystem::path input() const { return dir_ / input_name_; }
    // Holds for the default input name, the height of 240 set by run() and a name that is still
    // free. When this file already exists, the run writes to the " (1)" variant instead.
    std::filesystem::path output() const { return dir_ / "in_h264_240p.mp4"; }

    // ffmpeg's body; $out is the output file.
    void ffmpeg(const std::string& body) {
        // The loop leaves the last argument in $last, and ${last#file:} strips the prefix, so
        // "file:/tmp/a.mp4" becomes "/tmp/a.mp4". The arguments go to "args" before the body runs,
        // so that file also tells a test that ffmpeg was launched. It is overwritten at each
        // launch, unlike "checks".
        tools_.write("ffmpeg",
                     "for a in \"$@\"; do last=$a; done\nout=${last#file:}\necho \"$*\" > '" + (dir_ / "args").string() + "'\n" + body);
    }

    struct Sent {
        std::vector<FfmpegProgress> progress;
        std::vector<std::string> log;
        std::optional<LocalPath> started;
        std::optional<EncodeOutcome> outcome;
        // Counted, not just noted, so that a run which reports its end twice can be caught.
        int finished = 0;
    };

    // Does one whole run and returns the events it sent, sorted by kind. The callback runs on the
    // test's thread while the worker is busy in its task, which is where the cancel tests step in.
    Sent run(const std::function<void(RunningEncode&, TaskService&)>& during = {}) {
        EncodeRequest request{*LocalPath::from_text(tools_.path("ffmpeg").string()),
                              *LocalPath::from_text(tools_.path("ffprobe").string()),
                              VideoProbe(*LocalPath::from_text(input().string())),
                              settings_,
                              {},
                              false,
                              check_limit_,
                              std::nullopt};
        request.probe.width = 320;
        request.probe.height = 240;
        // Ten seconds, so a fake that prints out_time_us=5000000 stands at 50 percent.
        request.probe.duration = 10.0;
        Channel<VideoJobEvent> channel = make_channel<VideoJobEvent>();
        RunningEncode running;
        running.events = std::move(channel.receiver);
        // The run as the body of a task of its own service, joined when the service shuts down.
        TaskService tasks;
        std::atomic<bool> ended{false};
        // The body uses request, running and ended by reference, so it must be joined by the
        // shutdown below before this function returns. The sender is moved into the body, while
        // the receiver stays in running.
        running.task = tasks.start({"video encode", TaskGroup{}, [&, sender = std::move(channel.sender)](TaskContext& task) {
                                        video_compress_worker(task, sender, request, running.child, RepaintHandle{});
                                        ended = true;
                                    }});
        if (during) during(running, tasks);
        // Lets the body end by itself before the service is shut down. The 60000 rounds of at
        // least 1 ms bound the wait, so a worker that hangs does not keep this loop going for
        // good.
        for (int i = 0; i < 60000 && !ended; ++i) std::this_thread::sleep_for(1ms);
        tasks.shutdown();
        Sent sent;
        // Read only after the shutdown: the worker has ended and can send nothing more, so an
        // empty channel really is the end of the events.
        while (std::optional<VideoJobEvent> event = running.events.try_recv()) {
            if (auto* p = std::get_if<video_event::Progress>(&*event)) sent.progress.push_back(p->progress);
            if (auto* l = std::get_if<video_event::LogLine>(&*event)) sent.log.push_back(l->text);
            if (auto* s = std::get_if<video_event::EncodeStarted>(&*event)) sent.started = s->output;
            if (auto* f = std::get_if<video_event::Finished>(&*event)) {
                sent.outcome = f->outcome;
                ++sent.finished;
            }
        }
        return sent;
    }

    TempDir dir_;
    FakeTools tools_;
    // A member so that a test can shorten it before calling run(); the same goes for the input
    // name and the settings.
    std::chrono::milliseconds check_limit_ = 10s;
    std::string input_name_ = "in.mp4";
    VideoSettings settings_;
};

TEST_F(VideoRun, ASuccessfulRunReportsProgressLogAndDone) {
    ffmpeg(
        "printf 'Input #0\\r\\n\\n   \\nStream \\351t\\351\\nafter\\n' >&2\n"
        "printf 'out_time_us=5000000\\nspeed=2.0x\\nfps=25\\nbitrate=100kbits/s\\nout_time_us=10000000\\nprogress=end\\n'\n"
        "printf 'data' > \"$out\"\nexit 0\n");
    const Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeDone>(*sent.outcome));
    EXPECT_EQ(sent.finished, 1);
    ASSERT_TRUE(sent.started);
    EXPECT_EQ(sent.started->str(), output().string());
    // The output keeps its content, since the run ended well and the check answered 1.000000.
    EXPECT_EQ(read_file(output()), "data");
    // Empty lines are left out; a line that is not UTF-8 is read with U+FFFD and the log goes on.
    EXPECT_EQ(sent.log, (std::vector<std::string>{"Input #0", "Stream \xEF\xBF\xBDt\xEF\xBF\xBD", "after"}));
    // Two time lines and the end line. The speed and bitrate come after the first time line, so
    // they are looked for in the second report only.
    ASSERT_EQ(sent.progress.size(), 3u);
    EXPECT_EQ(sent.progress[0].percent, 50.0f);
    EXPECT_EQ(sent.progress[1].percent, 100.0f);
    EXPECT_EQ(sent.progress[1].speed, 2.0);
    EXPECT_EQ(sent.progress[1].bitrate, "100kbits/s");
    // ffmpeg was told "-y" over the file the run had reserved, as a "file:" argument; the check ran.
    const std::string args = read_file(dir_ / "args");
    EXPECT_NE(args.find(" -y "), std::string::npos);
    EXPECT_TRUE(args.ends_with("file:" + output().string() + "\n")) << args;
    EXPECT_NE(read_file(dir_ / "checks").find("format=duration"), std::string::npos);
}

TEST_F(VideoRun, ALogWithoutLineFeedsComesInBoundedLines) {
    // Writes 100000 letters "e" to the error stream without a single line feed, so the reader
    // cannot wait for the end of a line before it passes text on.
    ffmpeg("head -c 100000 /dev/zero | tr '\\0' e >&2\nprintf data > \"$out\"\nexit 0\n");
    const Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeDone>(*sent.outcome));
    std::size_t total = 0;
    for (const std::string& line : sent.log) {
        // With at most 16384 bytes a line, the 100000 bytes need at least seven lines. The total
        // checked below shows that nothing is lost or doubled at the cuts.
        EXPECT_LE(line.size(), 16u * 1024u);
        total += line.size();
    }
    EXPECT_EQ(total, 100000u);
}

TEST_F(VideoRun, AFailureRemovesOnlyThePartialFileOfThisRun) {
    // Takes the plain name, so the runs of this test reserve the " (1)" variant and the earlier
    // output must come through untouched.
    write_file(output(), "an earlier output");
    ffmpeg("printf 'half' > \"$out\"\necho 'Conversion failed!' >&2\nexit 1\n");
    Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    const auto* failed = std::get_if<EncodeFailed>(&*sent.outcome);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_code, 1);
    EXPECT_TRUE(failed->partial_removed);
    EXPECT_FALSE(fs::exists(dir_ / "in_h264_240p (1).mp4"));
    EXPECT_EQ(read_file(output()), "an earlier output");
    // Failing before writing anything: the empty reserved file goes, nothing partial was removed.
    ffmpeg("echo 'Unknown encoder' >&2\nexit 8\n");
    sent = run();
    // The old pointer led into the previous sent.outcome, which the assignment has just replaced,
    // so it has to be fetched again after each run.
    failed = std::get_if<EncodeFailed>(&*sent.outcome);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->exit_code, 8);
    EXPECT_FALSE(failed->partial_removed);
    EXPECT_FALSE(fs::exists(dir_ / "in_h264_240p (1).mp4"));
    // Killed by a signal: no exit code.
    ffmpeg("kill -TERM $$\n");
    sent = run();
    failed = std::get_if<EncodeFailed>(&*sent.outcome);
    ASSERT_TRUE(failed);
    // The shell sends the signal to itself and never reaches an exit, so the optional stays empty;
    // the outcome text shows this as "?".
    EXPECT_FALSE(failed->exit_code);
}

TEST_F(VideoRun, AnOutputWithoutDurationIsRemovedAsInvalid) {
    // ffmpeg still exits with 0 here, so the verdict comes from the answer of the check alone.
    write_file(dir_ / "check_answer", "N/A\n");
    ffmpeg("printf 'junk' > \"$out\"\nexit 0\n");
    const Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeDoneInvalid>(*sent.outcome));
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(VideoRun, AnOutputThatCouldNotBeCheckedIsKept) {
    ffmpeg("printf 'data' > \"$out\"\nexit 0\n");
    // Far below the 5 s that the slow fake sleeps, so that case ends by the limit and not by an
    // answer.
    check_limit_ = 300ms;
    const std::string checks = (dir_ / "checks").string();
    struct Case {
        const char* what;
        std::string ffprobe;  // none: no ffprobe at all
    };
    const Case cases[] = {
        {"past its limit (a slow disk)", "echo \"$*\" >> '" + checks + "'\nexec sleep 5\n"},
        {"killed by a signal", "kill -KILL $$\n"},
        {"not started", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools_.write("ffprobe", c.ffprobe);
        // The request still names this path, so the check is attempted and fails at its start.
        if (c.ffprobe.empty()) fs::remove(tools_.path("ffprobe"));
        const Sent sent = run();
        ASSERT_TRUE(sent.outcome);
        EXPECT_TRUE(std::holds_alternative<EncodeDoneUnchecked>(*sent.outcome)) << encode_outcome_text(*sent.outcome);
        EXPECT_EQ(read_file(output()), "data");
        // Frees the plain name for the next case; otherwise that run would write to the " (1)"
        // variant and the test would read an old file.
        fs::remove(output());
    }
    // Only the slow fake writes to "checks", so this shows that it really was started and then ran
    // past its limit.
    EXPECT_NE(read_file(dir_ / "checks").find("format=duration"), std::string::npos);
}

TEST_F(VideoRun, ASourceOfA255ByteNameIsCompressed) {
    input_name_ = "x";
    // Each letter takes two bytes in UTF-8: 1 + 125 * 2 + 4 for ".mp4" makes 255, the longest file
    // name common Linux file systems take. The output's longer ending therefore forces the stem to
    // be cut.
    for (int i = 0; i < 125; ++i) input_name_ += "\xC3\xA9";
    input_name_ += ".mp4";
    ASSERT_EQ(input_name_.size(), 255u);
    write_file(input(), "v");
    ffmpeg("printf 'data' > \"$out\"\nexit 0\n");
    // The first output is left in place on purpose, so that the second run meets a taken name.
    for (int run_number = 0; run_number < 2; ++run_number) {  // the name, then its numbered variant
        const Sent sent = run();
        ASSERT_TRUE(sent.outcome);
        EXPECT_TRUE(std::holds_alternative<EncodeDone>(*sent.outcome)) << encode_outcome_text(*sent.outcome);
        ASSERT_TRUE(sent.started);
        const std::string name = std::filesystem::path(sent.started->str()).filename().string();
        EXPECT_LE(name.size(), 255u);
        // The stem may lose only what the ending needs. "_h264_240p.mp4" takes 14 bytes and leaves
        // 241, which is the x and 120 two-byte letters. Cutting in the middle of a letter would
        // fail the UTF-8 check below.
        EXPECT_GE(name.size(), 250u);
        EXPECT_TRUE(is_valid_utf8(name)) << name;
        EXPECT_TRUE(name.starts_with("x\xC3\xA9\xC3\xA9"));
        EXPECT_TRUE(name.ends_with(run_number == 0 ? "_h264_240p.mp4" : "_h264_240p (1).mp4")) << name;
        EXPECT_EQ(read_file(sent.started->str()), "data");
    }
}

TEST_F(VideoRun, AFolderThatCannotBeWrittenIsToldAsSuch) {
    ScopedLanguage english(true);
    ffmpeg("exit 0\n");
    // Files cannot be created in /sys even by root, so the reservation fails whoever runs the
    // test.
    settings_.output_folder = LocalPath::from_text("/sys");
    const Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    const std::string text = encode_outcome_text(*sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeNoOutput>(*sent.outcome)) << text;
    EXPECT_TRUE(text.starts_with("Could not create the output file: the folder /sys cannot be written (")) << text;
    EXPECT_FALSE(sent.started);
    // The fake writes "args" first thing, so its absence shows that ffmpeg was never launched
    // without an output file.
    EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(VideoRun, AMissingFfmpegIsALaunchError) {
    tools_.write("ffmpeg", "");
    fs::remove(tools_.path("ffmpeg"));
    const Sent sent = run();
    ASSERT_TRUE(sent.outcome);
    ASSERT_TRUE(std::holds_alternative<EncodeError>(*sent.outcome));
    // The start is announced only for an ffmpeg that was really launched, and no empty output may
    // stay behind after the failed launch.
    EXPECT_FALSE(sent.started);
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(VideoRun, CancelKillsFfmpegAndRemovesItsOutput) {
    // With exec the sleep takes the place of the shell, so killing the process ends the sleep too
    // and leaves no child holding the streams open.
    ffmpeg("printf 'part' > \"$out\"\necho 'started' >&2\nexec sleep 30\n");
    const auto start = std::chrono::steady_clock::now();
    const Sent sent = run([&](RunningEncode& running, TaskService& tasks) {
        // Once the run has launched ffmpeg.
        for (int i = 0; i < 1000 && !fs::exists(dir_ / "args"); ++i) std::this_thread::sleep_for(5ms);
        // "args" is written before the body runs, so this short pause gives the script time to
        // write its partial output before the kill.
        std::this_thread::sleep_for(50ms);
        kill_ffmpeg_job(running, tasks);
    });
    // The fake would sleep for 30 s, so ending in less than 10 s shows that the cancel stopped it
    // and the run did not just wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeCanceled>(*sent.outcome));
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(VideoRun, ACancelAfterASuccessfulExitStillCancelsAndSkipsTheCheck) {
    // ffmpeg closes its streams, then takes its time to exit with 0 by itself.
    ffmpeg("printf 'data' > \"$out\"\nexec >&- 2>&-\nsleep 0.3\nexit 0\n");
    const Sent sent = run([&](RunningEncode& running, TaskService& tasks) {
        for (int i = 0; i < 1000 && !fs::exists(dir_ / "args"); ++i) std::this_thread::sleep_for(5ms);
        // Aims at the 0.3 s in which the streams are already closed but the process has not exited
        // yet. The run has read all its output by then and still has to notice the cancel.
        std::this_thread::sleep_for(100ms);
        tasks.cancel(running.task);  // the task's cancel alone
    });
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeCanceled>(*sent.outcome));
    EXPECT_FALSE(fs::exists(dir_ / "checks"));
}

TEST_F(VideoRun, ACancelBeforeTheLaunchStartsNothing) {
    ffmpeg("exit 0\n");
    // run() hands its task to the worker at once, so this test builds the request and the task
    // itself to get the cancel in first.
    const Sent sent = [&] {
        EncodeRequest request{*LocalPath::from_text(tools_.path("ffmpeg").string()),
                              *LocalPath::from_text(tools_.path("ffprobe").string()),
                              VideoProbe(*LocalPath::from_text(input().string())),
                              VideoSettings{},
                              {},
                              false,
                              10s,
                              std::nullopt};
        request.probe.width = 320;
        request.probe.height = 240;
        Channel<VideoJobEvent> channel = make_channel<VideoJobEvent>();
        RunningEncode running;
        // The task canceled before the worker runs.
        TaskService tasks;
        std::atomic<bool> waiting{false};
        // The body holds the worker back until the task is canceled, so the worker is certain to
        // start with a canceled context. Waiting for the flag before the cancel makes sure that
        // the body is already running.
        const TaskId id = tasks.start({"video encode", TaskGroup{}, [&](TaskContext& task) {
                                           waiting = true;
                                           while (!task.canceled()) std::this_thread::sleep_for(1ms);
                                           video_compress_worker(task, channel.sender, request, running.child, RepaintHandle{});
                                       }});
        while (!waiting) std::this_thread::sleep_for(1ms);
        tasks.cancel(id);
        tasks.shutdown();
        Sent s;
        while (std::optional<VideoJobEvent> event = channel.receiver.try_recv()) {
            if (auto* f = std::get_if<video_event::Finished>(&*event)) s.outcome = f->outcome;
            // Only whether a start was announced matters here, so the path put in is never looked
            // at.
            if (std::holds_alternative<video_event::EncodeStarted>(*event)) s.started = LocalPath::from_text("/started");
        }
        return s;
    }();
    ASSERT_TRUE(sent.outcome);
    EXPECT_TRUE(std::holds_alternative<EncodeCanceled>(*sent.outcome));
    EXPECT_FALSE(sent.started);
    EXPECT_FALSE(fs::exists(dir_ / "args"));
    EXPECT_FALSE(fs::exists(output()));
}

// The record of an output made by a process that then dies without removing it, as a killed
// program leaves it.
void record_in_a_process_that_dies(const fs::path& folder, const fs::path& output) {
    // The device and inode numbers tell this very file from a later one at the same path, so they
    // are taken while the file is the original one.
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Allocated and never deleted, because destroying a record removes its entry, as the end
        // of the last test shows. _exit also skips the normal cleanup of the process, and its code
        // tells the parent whether the record was made.
        auto* record = new std::optional<OutputRecord>(
            OutputRecord::create(*LocalPath::from_text(folder.string()), *LocalPath::from_text(output.string()), st.st_dev, st.st_ino));
        ::_exit(record->has_value() ? 0 : 1);
    }
    int status = 0;
    // Waits until the child is dead and reaped, so that its record belongs to a process that is
    // gone before the test goes on.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The empty braces make the default directory iterator, which marks the end. The folder must
// exist, or the iterator throws.
std::size_t entries_in(const fs::path& folder) { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {})); }

// At the next start, the outputs of runs that died are removed when still theirs and untouched,
// and kept and told when written since; a live run's record is left alone.
TEST(OutputRecords, OutputsOfDeadRunsAreRemovedOrReported) {
    TempDir dir;
    const fs::path records = dir / "records";
    write_file(dir / "untouched.mp4", "partial");
    write_file(dir / "written-since.mp4", "partial");
    write_file(dir / "replaced.mp4", "partial");
    record_in_a_process_that_dies(records, dir / "untouched.mp4");
    record_in_a_process_that_dies(records, dir / "written-since.mp4");
    record_in_a_process_that_dies(records, dir / "replaced.mp4");
    // Leaves the access time alone and sets the modification time a minute ahead, so the file
    // counts as written since, however coarse the file system's clock is.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "written-since.mp4").c_str(), later, 0), 0);
    fs::remove(dir / "replaced.mp4");
    // The same path as the recorded output but a new file, so the clearing must not take it for
    // the dead run's own.
    write_file(dir / "replaced.mp4", "another program's file");
    // A run of this process, still going.
    write_file(dir / "running.mp4", "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "running.mp4").c_str(), &st), 0);
    // Held in a variable of this living process, so its entry has to survive the clearing.
    std::optional<OutputRecord> live = OutputRecord::create(*LocalPath::from_text(records.string()),
                                                            *LocalPath::from_text((dir / "running.mp4").string()), st.st_dev, st.st_ino);
    ASSERT_TRUE(live);
    // Three records of dead processes and the live one.
    ASSERT_EQ(entries_in(records), 4u);

    const std::vector<PathString> kept = clear_outputs_of_dead_runs(*LocalPath::from_text(records.string()));
    // Only the file written since is reported. The untouched one is deleted, and the replaced one
    // is neither deleted nor reported, as it is no longer the run's output.
    EXPECT_EQ(kept, std::vector<PathString>{(dir / "written-since.mp4").string()});
    EXPECT_FALSE(fs::exists(dir / "untouched.mp4"));
    EXPECT_EQ(read_file(dir / "written-since.mp4"), "partial");
    EXPECT_EQ(read_file(dir / "replaced.mp4"), "another program's file");
    EXPECT_TRUE(fs::exists(dir / "running.mp4"));
    // The records of the dead runs are gone, even that of the file that was kept, so it is not
    // reported again at the next start. The one left is the live run's.
    EXPECT_EQ(entries_in(records), 1u);
    // Destroying the record takes its entry out of the folder, which is how a run that ends
    // normally leaves nothing to clear.
    live.reset();
    EXPECT_EQ(entries_in(records), 0u);
}

}  // namespace
}  // namespace quennel::test
