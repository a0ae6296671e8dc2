#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CommandOutput run_ok(const std::vector<std::string>& argv, const CommandOptions& options = {}, const CancelToken& cancel = {}) {
    Result<CommandOutput> result = run_command(argv, options, cancel);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? std::move(result.value()) : CommandOutput{};
}

TEST(RunCommand, CapturesBothStreamsAsBytesAndTheExitCode) {
    struct Case {
        std::string script;
        std::string out;
        std::string err;
        int code;
    };
    const Case cases[] = {
        {"printf 'out'; printf 'err' >&2; exit 3", "out", "err", 3},
        {"printf '\\351t\\351\\n'", "\xE9t\xE9\n", "", 0},  // Latin-1 bytes are kept as they are
        {"cat; echo end", "end\n", "", 0},                  // standard input is at its end at once
        {"printf '%s' \"$1\"", "a b; $(x)", "", 0},         // one argument stays one argument
    };
    for (const Case& c : cases) {
        const CommandOutput output = run_ok({"/bin/sh", "-c", c.script, "sh", "a b; $(x)"});
        EXPECT_EQ(output.out, c.out) << c.script;
        EXPECT_EQ(output.err, c.err) << c.script;
        EXPECT_EQ(exit_code_of(output.wait_status), c.code) << c.script;
        EXPECT_FALSE(output.timed_out);
    }
}

TEST(RunCommand, LargeOutputOnBothStreamsDoesNotBlock) {
    const CommandOutput output = run_ok({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
    EXPECT_EQ(output.out.size(), 3000000u);
    EXPECT_EQ(output.err.size(), 2000000u);
    EXPECT_FALSE(output.out_cut || output.err_cut);
    CommandOptions capped;
    capped.output_limit = 1000;
    const CommandOutput limited = run_ok({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, capped);
    EXPECT_EQ(limited.out.size(), 1000u);
    EXPECT_EQ(exit_code_of(limited.wait_status), 0);
    // A cut is told; an output of exactly the limit is whole.
    EXPECT_TRUE(limited.out_cut);
    EXPECT_FALSE(limited.err_cut);
    const CommandOutput exact = run_ok({"/bin/sh", "-c", "head -c 1000 /dev/zero; head -c 1001 /dev/zero >&2"}, capped);
    EXPECT_FALSE(exact.out_cut);
    EXPECT_TRUE(exact.err_cut);
}

TEST(RunCommand, TheTimeLimitKillsAChildThatNeverEnds) {
    CommandOptions options;
    options.time_limit = 300ms;
    // One that keeps its pipes open, and one that closes them and goes on.
    for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
        const auto start = std::chrono::steady_clock::now();
        const CommandOutput output = run_ok({"/bin/sh", "-c", script}, options);
        EXPECT_TRUE(output.timed_out) << script;
        EXPECT_TRUE(WIFSIGNALED(output.wait_status)) << script;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << script;
    }
}

TEST(RunCommand, CancelStopsTheChild) {
    std::stop_source stop;
    std::jthread canceler([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const CommandOutput output = run_ok({"/bin/sh", "-c", "sleep 30"}, {}, stop.get_token());
    EXPECT_TRUE(output.canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(RunCommand, AProgramThatCannotStartIsAnError) {
    for (const char* program : {"/nonexistent/tool", "quennel-no-such-program", ""}) {
        EXPECT_FALSE(run_command({program}, {}, no_cancel).ok()) << program;
    }
}

TEST(ChildProcess, AReapedChildIsNeverSignalled) {
    Result<ChildProcess> started = ChildProcess::start({"/bin/true"});
    ASSERT_TRUE(started.ok());
    ChildProcess child = std::move(started.value());
    const std::optional<int> status = child.wait(std::chrono::steady_clock::now() + 10s, no_cancel);
    ASSERT_TRUE(status);
    EXPECT_FALSE(child.running());
    child.signal(SIGKILL);  // a no-op: the number may belong to another process by now
    EXPECT_EQ(child.exit_status(), status);
}

TEST(ChildProcess, ARunningChildIsKilledAndReapedWhenDropped) {
    pid_t pid = -1;
    {
        Result<ChildProcess> started = ChildProcess::start({"/bin/sleep", "30"});
        ASSERT_TRUE(started.ok());
        pid = started->pid();
        EXPECT_FALSE(started->wait(std::chrono::steady_clock::now() + 50ms, no_cancel));
    }
    // Reaped: no zombie of that number is left for us to wait on.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

// A child the program waits for dies with the program: the test takes the orphans of the program
// it kills (a subreaper), so it sees how the child ended.
TEST(ChildProcess, AChildDiesWithTheProgramThatStartedIt) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    Result<pid_t> program = spawn_program({QUENNEL_CHILD_STARTER, "sleep", "300"}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(program.ok()) << program.error();
    std::string line;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(pipe_fds[0]);
    const pid_t child = static_cast<pid_t>(std::atoi(line.c_str()));
    ASSERT_GT(child, 0) << "the program printed " << line;

    ASSERT_EQ(::kill(*program, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(*program, &status, 0), *program);
    // The child, now the test's, ends at once.
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(10ms);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);  // reparented to the test: its number is still its own
        ::waitpid(child, &status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_EQ(ended, child) << "the child outlived the program";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A name is looked up in PATH, and one that is not there is an error at the start.
TEST(ChildProcess, StartsProgramsByNameAndReportsAMissingOne) {
    Result<ChildProcess> started = ChildProcess::start({"sh", "-c", "printf ok"});
    ASSERT_TRUE(started.ok()) << started.error();
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = ::read(started->stdout_fd(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(out, "ok");
    ASSERT_TRUE(started->wait(std::nullopt, no_cancel));
    EXPECT_EQ(exit_code_of(*started->exit_status()), 0);
    EXPECT_FALSE(ChildProcess::start({"quennel-no-such-program"}).ok());
    TempDir dir;
    write_file(dir / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(ChildProcess::start({(dir / "not-executable").string()}).ok());
}

TEST(FindExecutable, SearchesThePathListInOrderAndSkipsWhatIsNotAnExecutableFile) {
    TempDir dir;
    const auto make = [&](const fs::path& path, bool exec) {
        write_file(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), exec ? 0755 : 0644);
    };
    fs::create_directories(dir / "a/tool");  // a folder of that name
    make(dir / "b/tool", false);             // not executable
    make(dir / "c/tool", true);
    make(dir / "d/tool", true);
    const std::string list =
        "relative:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string() + ":" + (dir / "d").string();
    const std::optional<LocalPath> found = find_executable("tool", list);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->str(), (dir / "c/tool").string());
    EXPECT_FALSE(find_executable("tool", (dir / "a").string()));
    EXPECT_FALSE(find_executable("../tool", list));
    EXPECT_FALSE(find_executable("tool", ""));
}

TEST(ChildProcess, CheckExitAndWaitUntilEndedDoNotReapEarly) {
    Result<ChildProcess> started = ChildProcess::start({"/bin/sh", "-c", "sleep 0.2; exit 7"});
    ASSERT_TRUE(started.ok());
    ChildProcess& child = started.value();
    Result<std::optional<int>> first = child.check_exit();
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(*first);  // still running
    EXPECT_FALSE(child.wait_until_ended(10ms));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!child.wait_until_ended(100ms)) ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_TRUE(child.running());  // ended, not reaped: signalling it is still harmless
    Result<std::optional<int>> ended = child.check_exit();
    ASSERT_TRUE(ended.ok());
    ASSERT_TRUE(*ended);
    EXPECT_EQ(exit_code_of(**ended), 7);
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(child.wait_until_ended(0ms));
}

// The lines of two streams of one child, read at once.
struct ReadLines {
    std::vector<std::string> out;
    std::vector<std::string> err;
};

ReadLines read_lines_of(const std::string& script, std::size_t max_line = std::size_t{1} << 20) {
    Result<ChildProcess> started = ChildProcess::start({"/bin/sh", "-c", script});
    EXPECT_TRUE(started.ok());
    ReadLines lines;
    if (!started.ok()) return lines;
    UniqueFd out = started->take_stdout();
    UniqueFd err = started->take_stderr();
    read_line_streams(
        out.get(), [&](std::string_view line) { lines.out.emplace_back(line); }, err.get(),
        [&](std::string_view line) { lines.err.emplace_back(line); }, {}, max_line);
    started->wait(std::nullopt, no_cancel);
    return lines;
}

TEST(ReadLineStreams, SplitsBothStreamsIntoLinesAsWritten) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string script;
        Lines out;
        Lines err;
    };
    const Case cases[] = {
        {"printf 'a\\nb\\r\\n\\nlast'", {"a", "b", "", "last"}, {}},        // CR LF, an empty line, no final line feed
        {"printf 'x\\n' >&2; printf 'y\\n'", {"y"}, {"x"}},                 // each stream to its own handler
        {"printf '\\351t\\351\\nnext\\n' >&2", {}, {"\xE9t\xE9", "next"}},  // not UTF-8: handed over, and the reading goes on
        {"printf 'a\\rb\\n'", {"a\rb"}, {}},                                // a carriage return inside a line stays
        {"true", {}, {}},
    };
    for (const Case& c : cases) {
        const ReadLines lines = read_lines_of(c.script);
        EXPECT_EQ(lines.out, c.out) << c.script;
        EXPECT_EQ(lines.err, c.err) << c.script;
    }
}

TEST(ReadLineStreams, LongLinesComeInPiecesAndManyLinesInOrder) {
    // 20,000 bytes without a line feed, in pieces of at most 4096.
    ReadLines lines = read_lines_of("head -c 20000 /dev/zero | tr '\\0' a", 4096);
    std::size_t total = 0;
    for (const std::string& piece : lines.out) {
        EXPECT_LE(piece.size(), 4096u);
        total += piece.size();
    }
    EXPECT_EQ(total, 20000u);
    // Many short lines across reads of 8 KiB on both streams.
    lines = read_lines_of("seq 1 20000; seq 1 5000 >&2");
    ASSERT_EQ(lines.out.size(), 20000u);
    EXPECT_EQ(lines.out.front(), "1");
    EXPECT_EQ(lines.out[9999], "10000");
    EXPECT_EQ(lines.out.back(), "20000");
    EXPECT_EQ(lines.err.size(), 5000u);
}

TEST(ReadLineStreams, CancelStopsTheReading) {
    Result<ChildProcess> started = ChildProcess::start({"/bin/sleep", "30"});
    ASSERT_TRUE(started.ok());
    UniqueFd out = started->take_stdout();
    std::stop_source stop;
    std::jthread canceler([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    read_line_streams(
        out.get(), [](std::string_view) {}, -1, [](std::string_view) {}, stop.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace quennel::test
