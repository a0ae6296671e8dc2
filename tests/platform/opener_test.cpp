/*
 * Tests the launcher of the system's opener program by putting small shell scripts in its place. A
 * script leaves its arguments or its pid in a temporary folder, and the test polls for that file
 * with a deadline, since open() returns before the program has ended. A program that cannot be
 * started is reported by open() itself, while one that exits with an error is reported later
 * through take_failures().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>

#include "core/text.h"
#include "platform/opener.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for xdg-open: records its arguments, one per line, then exits with the code.
std::string fake_opener(const test::TempDir& dir, int exit_code) {
    const fs::path script = dir / ("opener-" + std::to_string(exit_code));
    // "$@" in quotes keeps each argument whole, so a path split at its spaces would show as
    // several lines. Lines are appended, so a second run would show as well.
    test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir / "calls").string() + "\"; done\nexit " +
                                 std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), 0755);
    return script.string();
}

// Gathers failures over several rounds, as they arrive from a background task. After ten seconds
// it returns what it has, so callers must check the size.
std::vector<OpenerFailure> wait_failures(SystemOpener& opener, std::size_t count) {
    std::vector<OpenerFailure> all;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (OpenerFailure& f : opener.take_failures()) all.push_back(std::move(f));
        std::this_thread::sleep_for(5ms);
    }
    return all;
}

TEST(Opener, PassesThePathAsOneArgumentWithoutAShell) {
    test::TempDir dir;
    SystemOpener opener(fake_opener(dir, 0));
    // Shell syntax in a name stays part of the one argument.
    const std::string path = (dir / "a b; touch pwned $(id).txt").string();
    test::write_file(path, "x");
    int repaints = 0;
    TaskService tasks;
    ASSERT_TRUE(opener.open(tasks, *LocalPath::from_text(path), RepaintHandle([&](std::chrono::milliseconds) { ++repaints; })).ok());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(dir / "calls") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // The calls file appears before the script has ended. The pause gives the script time to exit
    // and the opener time to notice, so that a failure or repaint reported by mistake would be
    // seen.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test::read_file(dir / "calls"), path + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_TRUE(opener.take_failures().empty());
    EXPECT_EQ(repaints, 0);
}

TEST(Opener, TakesWebAddressesOnlyAndPassesThemAsOneArgument) {
    test::TempDir dir;
    SystemOpener opener(fake_opener(dir, 0));
    TaskService tasks;
    // Anything but a whole web address is refused before a program starts.
    for (const std::string_view refused : {"", "https://", "http://example.org", "file:///etc/passwd", "-https://x.org", "https://a b.org",
                                           "https://x.org/\nsecond", "/home/ann"}) {
        EXPECT_FALSE(opener.open_address(tasks, refused, RepaintHandle()).ok()) << refused;
    }
    ASSERT_TRUE(opener.open_address(tasks, "https://example.org/a?b=1&c=$(id)", RepaintHandle()).ok());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(dir / "calls") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    // As the script appends, a single line also shows that none of the refused addresses reached
    // it.
    EXPECT_EQ(test::read_file(dir / "calls"), "https://example.org/a?b=1&c=$(id)\n");
}

TEST(Opener, FailuresOfTheOpenerArriveLaterAndASpawnFailureAtOnce) {
    test::TempDir dir;
    // The message depends on a process-wide language flag. It is set to the value that gives the
    // English text expected below and put back at the end for other tests.
    const std::uint8_t saved = UiLanguageFlag.load();
    set_ui_language_flag(1);
    SystemOpener opener(fake_opener(dir, 3));
    TaskService tasks;
    ASSERT_TRUE(opener.open(tasks, *LocalPath::from_text(dir.str()), RepaintHandle()).ok());
    const std::vector<OpenerFailure> failures = wait_failures(opener, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, dir.str());
    EXPECT_EQ(failures[0].error, "No application is available to open this file (xdg-open: code 3).");

    // With no program to start, open() fails at once; error 2 is ENOENT.
    SystemOpener missing((dir / "no-such-opener").string());
    const Status started = missing.open(tasks, *LocalPath::from_text(dir.str()), RepaintHandle());
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("no-such-opener"), std::string::npos);
    EXPECT_NE(started.error().find("os error 2"), std::string::npos);
    set_ui_language_flag(saved);
}

TEST(Opener, ShutdownEndsTheWaitForAnOpenerThatRunsOn) {
    test::TempDir dir;
    const fs::path script = dir / "slow-opener";
    // The pid is written under another name and then renamed, so the test never reads half a
    // number. exec keeps the shell's pid for sleep, which makes the recorded pid the one to kill.
    test::write_file(script, "#!/bin/sh\necho $$ > \"" + (dir / "pid").string() + ".tmp\"\nmv \"" + (dir / "pid").string() + ".tmp\" \"" +
                                 (dir / "pid").string() + "\"\nexec sleep 60\n");
    ::chmod(script.c_str(), 0755);
    SystemOpener opener(script.string());
    std::chrono::steady_clock::duration shutdown_took{};
    {
        TaskService tasks;
        ASSERT_TRUE(opener.open(tasks, *LocalPath::from_text(dir.str()), RepaintHandle()).ok());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(dir / "pid") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        const auto start = std::chrono::steady_clock::now();
        // The program would run for 60 seconds, so a shutdown that waited for its end would go far
        // past the 2 seconds allowed.
        tasks.shutdown();
        shutdown_took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_LT(shutdown_took, 2s);
    EXPECT_TRUE(opener.take_failures().empty());
    // The program outlives the shutdown, so the test kills and reaps it, leaving neither a
    // sleeping process nor a zombie.
    const pid_t child = static_cast<pid_t>(std::stol(test::read_file(dir / "pid")));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace quennel
