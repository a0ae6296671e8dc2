// A move onto another disk whose made folder another program takes away mid-move (renamed into a
// folder of its own, a link put at its name): no source whose copy is not where the user chose is
// removed, the error says where the copies are, and nothing is written through the link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "quennelops/ui_language.h"
#include "support/journal_fuse.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::JournalFuse;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;

// The path of the open file `fd`.
std::string path_of(int fd) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(MoveIntoATakenFolder, TheSourcesWhoseCopiesWentElsewhereStayAndTheErrorSaysWhere) {
    set_ui_language_flag(1);
    JournalFuse disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    TempDir local;
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
    for (const std::string& name : names) write_file(local / "S" / "open" / name, "content of " + name);
    fs::create_directories(disk / "D");
    fs::create_directories(disk / "attacker");
    fs::create_directories(disk / "elsewhere");

    // The source pauses while the third file is written: the other program swaps the folder then.
    std::atomic<bool> swapped{false};
    const auto swap_at_third = [&](int out) {
        if (swapped || path_of(out).find("/.c.txt.") == std::string::npos) return;
        swapped = true;
        fs::rename(disk / "D" / "S" / "open", disk / "attacker" / "taken");
        fs::create_directory_symlink(disk / "elsewhere", disk / "D" / "S" / "open");
    };
    FileSystemCalls calls = real_file_system_calls();
    calls.write = [&](int fd, const void* data, std::size_t size) {
        swap_at_third(fd);
        return real_file_system_calls().write(fd, data, size);
    };
    calls.copy_file_range = [&](int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size) {
        swap_at_third(out);
        return real_file_system_calls().copy_file_range(in, in_offset, out, out_offset, size);
    };
    std::vector<std::string> events;
    {
        test::WorkerRun run({(local / "S").string()}, (disk / "D").string(), true, false, &calls);
        events = run.events();
    }
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(disk / "elsewhere"));
    for (const std::string& name : names) {
        const bool moved = !fs::exists(local / "S" / "open" / name);
        // A removed source has its copy where the user chose, or in the folder as it stood before the
        // swap: never a copy that the other program holds now.
        if (moved) {
            EXPECT_FALSE(fs::exists(disk / "attacker" / "taken" / name)) << name << " " << ::testing::PrintToString(events);
        } else {
            EXPECT_EQ(read_file(local / "S" / "open" / name), "content of " + name);
        }
    }
    EXPECT_TRUE(fs::exists(local / "S" / "open" / "e.txt")) << ::testing::PrintToString(events);
    const std::string taken = (disk / "attacker" / "taken").string();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.find(taken) != std::string::npos; }))
        << ::testing::PrintToString(events);
    EXPECT_FALSE(events.back().ends_with(" 0")) << events.back();
}

}  // namespace
}  // namespace quennelops
