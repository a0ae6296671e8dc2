// The temporaries of copies killed midway: recorded in the data folder while they exist, removed at
// the next start when still the copy's own and untouched, kept and told otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/local_files.h"
#include "platform/process.h"
#include "quennelops/copy_temporaries.h"
#include "support/journal_fuse.h"
#include "support/stalled_mount.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
// The records of the folder cleared on the calling thread, outside every service: the temporaries
// kept (changed, then elsewhere).
std::vector<PathString> kept_temporaries(const fs::path& records) {
    LeftCopyTemporaries left = clear_temporaries_of_dead_copies(records.string(), quennel::TaskContext::outside_services());
    left.changed.insert(left.changed.end(), left.elsewhere.begin(), left.elsewhere.end());
    return left.changed;
}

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
    enum class After { Nothing, WrittenSince, Replaced, RewrittenTimeSetBack };
    for (const After after : {After::Nothing, After::WrittenSince, After::Replaced, After::RewrittenTimeSetBack}) {
        SCOPED_TRACE(after == After::Nothing        ? "untouched"
                     : after == After::WrittenSince ? "written since"
                     : after == After::Replaced     ? "replaced"
                                                    : "rewritten, its time set back");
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
        } else if (after == After::RewrittenTimeSetBack) {
            // In place, as `rsync --inplace -t` or `cp -p` over it do, then its times put back (`touch -r`).
            struct stat before {};
            ASSERT_EQ(::stat(temporary.c_str(), &before), 0);
            {
                std::ofstream rewrite(temporary, std::ios::binary | std::ios::in | std::ios::out);
                rewrite << "the user's own data";
            }
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
        }

        const std::vector<PathString> kept = kept_temporaries(records);
        if (after == After::Nothing) {
            EXPECT_TRUE(kept.empty());
            EXPECT_FALSE(fs::exists(temporary));
        } else {
            EXPECT_EQ(kept, std::vector<PathString>{temporary.string()});
            if (after == After::RewrittenTimeSetBack) {
                EXPECT_TRUE(read_file(temporary).starts_with("the user's own data"));
            } else {
                EXPECT_EQ(read_file(temporary), after == After::WrittenSince ? "the user's own data" : "another file");
            }
        }
        EXPECT_TRUE(entries_of(records).empty());
        EXPECT_FALSE(fs::exists(dir / "dst/big.bin"));
    }
}

// Runs the copy probe, recording its temporaries in `records`, until it stalls in the middle of its
// data; `prefix` goes before it (another PID namespace). The probe waits there until killed.
quennel::ChildProcess stalled_probe(const std::vector<std::string>& prefix, const fs::path& records, const fs::path& destination,
                                    const fs::path& source) {
    std::vector<std::string> argv = prefix;
    for (const std::string& arg : {std::string(QUENNEL_COPY_PROBE), std::string("--records"), records.string(), std::string("--stall-at-write"),
                                   std::string("2"), destination.string(), source.string()}) {
        argv.push_back(arg);
    }
    quennel::Result<quennel::ChildProcess> started = quennel::ChildProcess::start(argv);
    EXPECT_TRUE(started.ok());
    quennel::ChildProcess probe = std::move(*started);
    std::string out;
    char buffer[256];
    while (out.find("stalled") == std::string::npos) {
        const ssize_t n = ::read(probe.stdout_fd(), buffer, sizeof buffer);
        if (n <= 0) {
            ADD_FAILURE() << "the probe ended before it stalled: " << out;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return probe;
}

// A copy in another PID namespace (a container sharing the data folder) writes its temporary while
// a start on the host clears the records and another copy writes into the same folder: both leave
// it, since a pid of another namespace says nothing here, and the start tells of it.
TEST(CopyTemporaries, ATemporaryOfAnotherPidNamespaceIsKeptWhileItsCopyGoesOn) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "needs root and unshare";
    TempDir dir;
    const fs::path records = dir / "data/copy_temporaries";
    write_file(dir / "src/big.bin", std::string(24u << 20, 'b'));  // more than one kernel copy: its second write is midway
    write_file(dir / "src/small.txt", "small");
    fs::create_directories(dir / "dst");
    // A pid that no process of this namespace has, for the copy in the other one.
    int pid = 77777;
    while (fs::exists("/proc/" + std::to_string(pid))) ++pid;
    // The shell forks the probe (the command after it keeps it from exec'ing it in its place).
    const std::string script = "echo " + std::to_string(pid - 1) + " > /proc/sys/kernel/ns_last_pid; \"$0\" \"$@\"; true";
    quennel::ChildProcess probe = stalled_probe({"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c", script}, records,
                                                dir / "dst", dir / "src/big.bin");
    const std::vector<fs::path> temporaries = entries_of(dir / "dst", ".big.bin.quennel-tmp-");
    ASSERT_EQ(temporaries.size(), 1u);
    ASSERT_EQ(entries_of(records).size(), 1u);

    EXPECT_EQ(kept_temporaries(records), std::vector<PathString>{temporaries.front().string()});
    EXPECT_EQ(run_copy_move({(dir / "src/small.txt").string()}, (dir / "dst").string(), false, false).back(), "Finished 1 0");
    EXPECT_TRUE(fs::exists(temporaries.front()));
    EXPECT_EQ(entries_of(records).size(), 1u);

    probe.signal(SIGKILL);
    (void)probe.wait(std::nullopt, quennel::no_cancel);
}

// A record whose disk is away at a start is kept, and its temporary goes at the start that finds
// the disk back.
TEST(CopyTemporaries, ARecordWhoseDiskIsAwayWaitsForALaterStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir dir;
    const fs::path disk = dir / "disk";
    const fs::path held = dir / "held";
    fs::create_directories(disk);
    fs::create_directories(held);
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64m"), 0);
    // The same file system held at a second place while the first is taken away.
    ASSERT_EQ(::mount(disk.c_str(), held.c_str(), nullptr, MS_BIND, nullptr), 0);
    const fs::path records = dir / "data/copy_temporaries";
    write_file(dir / "src/big.bin", std::string(24u << 20, 'b'));  // more than one kernel copy: its second write is midway
    fs::create_directories(disk / "dst");
    copy_killed_midway(dir / "src/big.bin", disk / "dst", records);
    ASSERT_EQ(entries_of(disk / "dst", ".big.bin.quennel-tmp-").size(), 1u);

    ASSERT_EQ(::umount2(disk.c_str(), 0), 0);
    EXPECT_TRUE(kept_temporaries(records).empty());
    EXPECT_EQ(entries_of(records).size(), 1u);
    EXPECT_EQ(entries_of(held / "dst", ".big.bin.quennel-tmp-").size(), 1u);

    ASSERT_EQ(::mount(held.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr), 0);
    EXPECT_TRUE(kept_temporaries(records).empty());
    EXPECT_TRUE(entries_of(disk / "dst").empty());
    EXPECT_TRUE(entries_of(records).empty());
    ::umount2(disk.c_str(), MNT_DETACH);
    ::umount2(held.c_str(), MNT_DETACH);
}

// A disk that does not answer (its FUSE daemon stalled) is skipped and named once the time is up,
// its record kept for a later start; the records of the other disks are dealt with meanwhile.
TEST(CopyTemporaries, ADiskThatDoesNotAnswerIsSkippedAndNamed) {
    TempDir dir;
    quennel::test::StalledMount stalled(dir / "stalled");
    if (!stalled.ok()) GTEST_SKIP() << stalled.reason();
    const fs::path records = dir / "data/copy_temporaries";
    write_file(dir / "src/big.bin", std::string(24u << 20, 'b'));  // more than one kernel copy: its second write is midway
    fs::create_directories(dir / "dst");
    copy_killed_midway(dir / "src/big.bin", dir / "dst", records);
    quennel::RunOwner ended = quennel::this_run();
    ended.boot = "another-boot";
    const std::string temporary = (dir / "stalled/dst").string() + "/.big.quennel-tmp-" + quennel::own_temporary_tag(ended) + "-1";
    std::string record = "quennel copy temporary 2\n";
    for (const std::string& field : {temporary, std::string("64"), std::string("12"), std::string("0"), quennel::run_owner_text(ended),
                                     std::string("0"), std::string("1"), std::string("1")}) {
        record += field;
        record.push_back('\0');
    }
    write_file(records / "1-64-12", record);

    std::optional<LeftCopyTemporaries> left;
    {
        quennel::TaskService tasks;
        quennel::ResultTask<LeftCopyTemporaries> clearing = tasks.start_with_result<LeftCopyTemporaries>(
            "clearing", {}, {}, [&](quennel::TaskContext& context) { return clear_temporaries_of_dead_copies(records.string(), context, 1s); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!left && std::chrono::steady_clock::now() < deadline) {
            left = clearing.receiver.try_recv();
            std::this_thread::sleep_for(20ms);
        }
    }  // the stalled disk's task is left to end with the process
    ASSERT_TRUE(left);
    EXPECT_EQ(left->not_answering, std::vector<std::string>{(dir / "stalled").string()});
    EXPECT_TRUE(left->changed.empty());
    EXPECT_TRUE(entries_of(dir / "dst").empty());
    EXPECT_EQ(entries_of(records), std::vector<fs::path>{records / "1-64-12"});
    stalled.release();
}

// A record of a process still running is left alone, and a copy that ends leaves no record.
TEST(CopyTemporaries, RecordsOfRunningCopiesStayAndEndedCopiesLeaveNone) {
    TempDir dir;
    const fs::path records = dir / "data/copy_temporaries";
    set_copy_temporary_records(records.string());
    write_file(dir / "dst/.f.quennel-tmp-1-1", "in flight");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/.f.quennel-tmp-1-1").c_str(), &st), 0);
    std::shared_ptr<CopyTemporaryRecord> record = CopyTemporaryRecord::create((dir / "dst/.f.quennel-tmp-1-1").string(), st);
    ASSERT_TRUE(record);
    EXPECT_TRUE(kept_temporaries(records).empty());
    EXPECT_TRUE(fs::exists(record->path()));
    EXPECT_TRUE(fs::exists(dir / "dst/.f.quennel-tmp-1-1"));
    record.reset();
    EXPECT_TRUE(entries_of(records).empty());

    // A record naming a file that is no temporary of its process is not followed.
    write_file(dir / "victim.txt", "the user's");
    ASSERT_EQ(::stat((dir / "victim.txt").c_str(), &st), 0);
    std::string forged = "quennel copy temporary 1\n";
    for (const std::string& field : {(dir / "victim.txt").string(), std::to_string(st.st_dev), std::to_string(st.st_ino),
                                     std::string("999999999"), std::string("1"), std::string("0")}) {
        forged += field;
        forged.push_back('\0');
    }
    write_file(records / "999999999-1-1", forged);
    EXPECT_TRUE(kept_temporaries(records).empty());
    EXPECT_EQ(read_file(dir / "victim.txt"), "the user's");
    fs::remove(records / "999999999-1-1");

    write_file(dir / "src/big.bin", std::string(8u << 20, 'b'));
    fs::create_directories(dir / "copies");
    run_copy_move({(dir / "src/big.bin").string()}, (dir / "copies").string(), false, false);
    EXPECT_EQ(fs::file_size(dir / "copies/big.bin"), 8u << 20);
    EXPECT_TRUE(entries_of(records).empty());
    set_copy_temporary_records(std::nullopt);
}

// A save in a child process killed (SIGKILL) while the file system holds it: in place, in the
// middle of the write of a file with two names; through a temporary, in the flush of its content.
// The next start puts the old content back under both names, and removes the temporary.
TEST(CopyTemporaries, ASaveKilledMidwayLeavesTheOldContentOrTheNewAndNoTemporaryAfterTheNextStart) {
    const std::string old_text = [] {
        std::string text;
        while (text.size() < 6'460'000) text += "the old text, line after line\n";
        text.resize(6'460'000);
        return text;
    }();
    const std::string new_text = "SHORT" + std::string(1u << 20, 'n');
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "two names, written in place" : "one name, through a temporary");
        quennel::test::JournalFuse disk(in_place ? "write big.txt" : "fsync .big.txt.quennel-tmp-");
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        TempDir dir;
        const fs::path records = dir / "data/copy_temporaries";
        write_file(disk.storage() / "big.txt", old_text);  // not held
        if (in_place) fs::create_hard_link(disk / "big.txt", disk / "other name.txt");

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            set_copy_temporary_records(records.string());
            (void)quennel::write_file_replacing((disk / "big.txt").string(), new_text);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(ready[0]);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!disk.held() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
        const bool held = disk.held();
        // The kill ends the save once the file system answers the call it holds.
        ::kill(child, SIGKILL);
        disk.resume();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(held) << "the save never reached its write";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const std::vector<fs::path> left = entries_of(disk.path(), ".big.txt.quennel-");
        ASSERT_EQ(left.size(), 1u);
        if (in_place) {
            // Torn: the start of the new content over the old.
            const std::string torn = read_file(disk / "big.txt");
            ASSERT_TRUE(torn.starts_with("SHORT") && torn.size() == old_text.size());
            EXPECT_TRUE(read_file(left.front()) == old_text);
        } else {
            EXPECT_TRUE(read_file(disk / "big.txt") == old_text);
        }
        const LeftCopyTemporaries after = clear_temporaries_of_dead_copies(records.string(), quennel::TaskContext::outside_services());
        EXPECT_TRUE(after.changed.empty() && after.elsewhere.empty() && after.old_content_kept.empty());
        EXPECT_EQ(after.put_back, in_place ? std::vector<PathString>{(disk / "big.txt").string()} : std::vector<PathString>{});
        EXPECT_TRUE(read_file(disk / "big.txt") == old_text);
        if (in_place) {
            EXPECT_TRUE(read_file(disk / "other name.txt") == old_text);
        }
        EXPECT_TRUE(entries_of(disk.path(), ".big.txt.quennel-").empty());
        EXPECT_TRUE(entries_of(records).empty());
        // A later start finds nothing more to do.
        const LeftCopyTemporaries again = clear_temporaries_of_dead_copies(records.string(), quennel::TaskContext::outside_services());
        EXPECT_TRUE(again.put_back.empty() && again.changed.empty() && again.old_content_kept.empty());
    }
}

// A record of an in-place write's copy of the old content that was never whole (the run cut short
// while it was made) removes the copy and leaves the file as it is; a whole one that cannot be put
// back (its file gone) is kept and named.
TEST(CopyTemporaries, ACopyOfTheOldContentIsPutBackOnlyWhenWhole) {
    TempDir dir;
    const fs::path records = dir / "data/copy_temporaries";
    set_copy_temporary_records(records.string());
    write_file(dir / "file.txt", "the whole old text");
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole, its file gone" : "cut short");
        const fs::path copy = dir / (".file.txt.quennel-backup-" + std::to_string(::getpid()) + "-0123456789ab");
        write_file(copy, whole ? "the whole old text" : "the wh");
        const quennel::UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
        std::shared_ptr<CopyTemporaryRecord> record = CopyTemporaryRecord::create_for_replacement(
            quennel::ReplacementFile::Backup, copy.string(), (dir / "file.txt").string(), 18, fd.get());
        ASSERT_TRUE(record);
        if (whole) {
            record->settle(fd.get(), true);
            fs::remove(dir / "file.txt");
        }
        // As a run that ended: the record's owner is this process, so its record is copied under
        // another name and the process's own dropped.
        const std::string text = read_file(record->path());
        const std::string ended = text.substr(0, text.find(quennel::run_owner_text(quennel::this_run()))) + [] {
            quennel::RunOwner owner = quennel::this_run();
            owner.start_time += 1;  // the same pid, started at another time: a run that ended
            return quennel::run_owner_text(owner);
        }() + text.substr(text.find(quennel::run_owner_text(quennel::this_run())) + quennel::run_owner_text(quennel::this_run()).size());
        record.reset();
        write_file(records / "ended", ended);
        const LeftCopyTemporaries left = clear_temporaries_of_dead_copies(records.string(), quennel::TaskContext::outside_services());
        EXPECT_TRUE(left.put_back.empty());
        if (whole) {
            EXPECT_EQ(left.old_content_kept, std::vector<PathString>{copy.string()});
            EXPECT_EQ(read_file(copy), "the whole old text");
        } else {
            EXPECT_TRUE(left.old_content_kept.empty());
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(read_file(dir / "file.txt"), "the whole old text");
        }
        EXPECT_TRUE(entries_of(records).empty());
    }
    set_copy_temporary_records(std::nullopt);
}

}  // namespace
}  // namespace quennelops
