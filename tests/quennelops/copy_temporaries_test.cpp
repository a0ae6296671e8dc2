// The temporaries of copies killed midway: recorded in the data folder while they exist, removed at
// the next start when still the copy's own and untouched, kept and told otherwise.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quennelops/copy_temporaries.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;
using test::FaultyCalls;
using test::run_copy_move;

// The names in a folder starting with the prefix.
std::vector<fs::path> entries_of(const fs::path& folder, const std::string& prefix = {}) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    }
    return out;
}

// A copy of a large file in a child process that stops in the middle of its data and is killed
// there (SIGKILL), as a program that dies while copying.
void copy_killed_midway(const fs::path& source, const fs::path& destination, const fs::path& records) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        set_copy_temporary_records(records.string());
        FaultyCalls calls;
        calls.before_write(2, [&] {
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            for (;;) ::pause();
        });
        run_copy_move({source.string()}, destination.string(), false, false, &calls.calls);
        ::_exit(0);
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    const bool stopped = ::poll(&wait, 1, 20'000) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(stopped) << "the copy never reached its data";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(CopyTemporaries, AKilledCopysTemporaryGoesAtTheNextStartUnlessTouchedSince) {
    enum class After { Nothing, WrittenSince, Replaced };
    for (const After after : {After::Nothing, After::WrittenSince, After::Replaced}) {
        SCOPED_TRACE(after == After::Nothing ? "untouched" : after == After::WrittenSince ? "written since" : "replaced");
        TempDir dir;
        const fs::path records = dir / "data/copy_temporaries";
        write_file(dir / "src/big.bin", std::string(48u << 20, 'b'));
        fs::create_directories(dir / "dst");
        copy_killed_midway(dir / "src/big.bin", dir / "dst", records);

        const std::vector<fs::path> temporaries = entries_of(dir / "dst", ".big.bin.quennel-tmp-");
        ASSERT_EQ(temporaries.size(), 1u);
        const fs::path temporary = temporaries.front();
        const std::vector<fs::path> recorded = entries_of(records);
        ASSERT_EQ(recorded.size(), 1u);
        if (after == After::WrittenSince) {
            // Its copy's last sign of life a minute before a write of someone else's.
            const struct timespec minute_ago[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, recorded.front().c_str(), minute_ago, 0), 0);
            write_file(temporary, "the user's own data");
        } else if (after == After::Replaced) {
            write_file(dir / "other", "another file");
            fs::rename(dir / "other", temporary);
        }

        const std::vector<PathString> kept = clear_temporaries_of_dead_copies(records.string());
        if (after == After::Nothing) {
            EXPECT_TRUE(kept.empty());
            EXPECT_FALSE(fs::exists(temporary));
        } else {
            EXPECT_EQ(kept, std::vector<PathString>{temporary.string()});
            EXPECT_EQ(read_file(temporary), after == After::WrittenSince ? "the user's own data" : "another file");
        }
        EXPECT_TRUE(entries_of(records).empty());
        EXPECT_FALSE(fs::exists(dir / "dst/big.bin"));
    }
}

// A record of a process still running is left alone, and a copy that ends leaves no record.
TEST(CopyTemporaries, RecordsOfRunningCopiesStayAndEndedCopiesLeaveNone) {
    TempDir dir;
    const fs::path records = dir / "data/copy_temporaries";
    set_copy_temporary_records(records.string());
    write_file(dir / "dst/.f.quennel-tmp-1-1", "in flight");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/.f.quennel-tmp-1-1").c_str(), &st), 0);
    std::shared_ptr<CopyTemporaryRecord> record = CopyTemporaryRecord::create((dir / "dst/.f.quennel-tmp-1-1").string(), st.st_dev, st.st_ino);
    ASSERT_TRUE(record);
    EXPECT_TRUE(clear_temporaries_of_dead_copies(records.string()).empty());
    EXPECT_TRUE(fs::exists(record->path()));
    EXPECT_TRUE(fs::exists(dir / "dst/.f.quennel-tmp-1-1"));
    record.reset();
    EXPECT_TRUE(entries_of(records).empty());

    // A record naming a file that is no temporary of its process is not followed.
    write_file(dir / "victim.txt", "the user's");
    ASSERT_EQ(::stat((dir / "victim.txt").c_str(), &st), 0);
    std::string forged = "quennel copy temporary 1\n";
    for (const std::string& field : {(dir / "victim.txt").string(), std::to_string(st.st_dev), std::to_string(st.st_ino), std::string("999999999"),
                                     std::string("1"), std::string("0")}) {
        forged += field;
        forged.push_back('\0');
    }
    write_file(records / "999999999-1-1", forged);
    EXPECT_TRUE(clear_temporaries_of_dead_copies(records.string()).empty());
    EXPECT_EQ(read_file(dir / "victim.txt"), "the user's");
    fs::remove(records / "999999999-1-1");

    write_file(dir / "src/big.bin", std::string(8u << 20, 'b'));
    fs::create_directories(dir / "copies");
    run_copy_move({(dir / "src/big.bin").string()}, (dir / "copies").string(), false, false);
    EXPECT_EQ(fs::file_size(dir / "copies/big.bin"), 8u << 20);
    EXPECT_TRUE(entries_of(records).empty());
    set_copy_temporary_records(std::nullopt);
}

}  // namespace
}  // namespace quennelops
