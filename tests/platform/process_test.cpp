#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stop_token>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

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
        {"cat; echo end", "end\n", "", 0},                 // standard input is at its end at once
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
    CommandOptions capped;
    capped.output_limit = 1000;
    const CommandOutput limited = run_ok({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, capped);
    EXPECT_EQ(limited.out.size(), 1000u);
    EXPECT_EQ(exit_code_of(limited.wait_status), 0);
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
        EXPECT_FALSE(run_command({program}).ok()) << program;
    }
}

TEST(ChildProcess, AReapedChildIsNeverSignalled) {
    Result<ChildProcess> started = ChildProcess::start({"/bin/true"});
    ASSERT_TRUE(started.ok());
    ChildProcess child = std::move(started.value());
    const std::optional<int> status = child.wait(std::chrono::steady_clock::now() + 10s);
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
        EXPECT_FALSE(started->wait(std::chrono::steady_clock::now() + 50ms));
    }
    // Reaped: no zombie of that number is left for us to wait on.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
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
    const std::string list = "relative:" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string() + ":" +
                             (dir / "d").string();
    const std::optional<LocalPath> found = find_executable("tool", list);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->str(), (dir / "c/tool").string());
    EXPECT_FALSE(find_executable("tool", (dir / "a").string()));
    EXPECT_FALSE(find_executable("../tool", list));
    EXPECT_FALSE(find_executable("tool", ""));
}

}  // namespace
}  // namespace quennel::test
