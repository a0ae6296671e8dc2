/*
 * Checks how plain_copy_worker copies files to their targets and what it reports through a channel
 * of SyncCopyEvent. Most tests let the worker run to its end on the test's own thread, then drain
 * the channel into text lines and compare them; the test with a large file runs it on a
 * TaskService and receives while it works. Faults, recorded calls and changes made in mid-copy
 * enter through a FileSystemCalls table passed by pointer, so the table has to outlive the copy.
 * Each test works in its own TempDir and ends with a look at the files on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "core/task_service.h"
#include "quennelops/copy_move_worker.h"
#include "quennelops/ui_language.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;

// The worker has returned before the first event is read, so all its events already wait in the
// channel: try_recv needs no waiting, and its first empty answer means the end.
std::vector<std::string> run_plain(std::vector<CopyPair> pairs, const FileSystemCalls* calls = nullptr) {
    auto channel = quennel::make_channel<SyncCopyEvent>();
    plain_copy_worker(std::move(channel.sender), std::move(pairs), quennel::TaskContext::outside_services(), calls);
    std::vector<std::string> lines;
    while (auto e = channel.receiver.try_recv()) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, SyncCopyEvent::Progress>) {
                    lines.push_back("Progress " + std::to_string(v.done) + "/" + std::to_string(v.total));
                } else if constexpr (std::is_same_v<T, SyncCopyEvent::Failed>) {
                    lines.push_back("Failed " + v.path + ": " + v.error);
                } else {
                    // This branch takes all remaining alternatives as Finished: an event type
                    // added without `copied` and `failed` members stops the build here.
                    lines.push_back("Finished " + std::to_string(v.copied) + " " + std::to_string(v.failed));
                }
            },
            e->value);
    }
    return lines;
}

TEST(PlainCopyWorker, CopiesEachPairAndCountsOnlySuccesses) {
    TempDir dir;
    write_file(dir / "a", "A");
    write_file(dir / "c", "C");
    write_file(dir / "out" / "c", "old C");
    const ino_t old_inode = test::inode_of(dir / "out" / "c");
    // Neither out/new nor out/new/deep exists yet, so the first pair also makes the worker create
    // the folders above its target. The second pair has no source and must not stop the third.
    const auto events = run_plain({{(dir / "a").string(), (dir / "out" / "new" / "deep" / "a").string()},
                                   {(dir / "missing").string(), (dir / "out" / "m").string()},
                                   {(dir / "c").string(), (dir / "out" / "c").string()}});
    // Progress counts successes, not pairs handled: the third pair gives 2/3 because the missing
    // file added nothing, and Finished then says 2 copied, 1 failed.
    EXPECT_EQ(events,
              (std::vector<std::string>{"Progress 1/3", "Failed " + (dir / "missing").string() + ": " + quennelops::os_error_text(ENOENT),
                                        "Progress 2/3", "Finished 2 1"}));
    EXPECT_EQ(read_file(dir / "out" / "new" / "deep" / "a"), "A");
    EXPECT_EQ(read_file(dir / "out" / "c"), "C");
    EXPECT_NE(test::inode_of(dir / "out" / "c"), old_inode);  // replaced by a rename, not rewritten
    // An empty list still gives its one Finished, without a Progress before it.
    EXPECT_EQ(run_plain({}), (std::vector<std::string>{"Finished 0 0"}));
}

// A large file's second half is copied by a helper, one of the task's: every thread of the copy
// comes from the task service it runs on.
TEST(PlainCopyWorker, ALargeFilesHalvesAreCopiedByHelpersOfItsTask) {
    TempDir dir;
    // 130u << 20 is 136314880 bytes, or 130 MiB; the file must be large enough for the worker to
    // split it.
    write_file(dir / "big", std::string(130u << 20, 'b'));
    FileSystemCalls calls = real_file_system_calls();
    // Refused as on a file system that cannot clone: a clone would give the whole file in one call
    // and leave no halves to copy.
    calls.clone_file = [](int, int) {
        errno = EOPNOTSUPP;
        return -1;
    };
    // Atomic, since the service may start a thread from the task's thread as well as from this
    // one.
    std::atomic<int> started{0};
    // Every thread the service starts passes through this function. `tasks` is declared after
    // `calls` and `started`, which are used by reference, and so is destroyed before them.
    quennel::TaskService tasks([&](std::function<void()> work) {
        ++started;
        return quennel::start_system_thread(std::move(work));
    });
    auto channel = quennel::make_channel<SyncCopyEvent>();
    // The body holds its own copy of the sender and is mutable so that it can move that copy into
    // the worker.
    tasks.start(
        {"sync", quennel::TaskGroup{}, [&, sender = channel.sender](quennel::TaskContext& task) mutable {
             plain_copy_worker(std::move(sender), std::vector<CopyPair>{{(dir / "big").string(), (dir / "out" / "big").string()}}, task, &calls);
         }});
    // Gives up the test's own sender. While it lived, the channel would stay open after the
    // worker's end and the loop below would go on waiting.
    channel.sender = {};
    std::optional<SyncCopyEvent::Finished> finished;
    while (std::optional<SyncCopyEvent> e = channel.receiver.recv()) {
        if (const auto* f = std::get_if<SyncCopyEvent::Finished>(&e->value)) finished = *f;
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->copied, 1u);
    EXPECT_EQ(fs::file_size(dir / "out" / "big"), 130u << 20);
    EXPECT_GE(started.load(), 2) << "the task's own thread and its helper";
}

// The folders a copy makes on the way to its file take their source folders' modes and times, as
// cp -a makes them; with a destination root (a sync) and without.
TEST(PlainCopyWorker, MadeFoldersTakeTheirSourcesModesAndTimes) {
    TempDir dir;
    write_file(dir / "src/sub/deeper/f.txt", "f");
    fs::permissions(dir / "src/sub/deeper", fs::perms(0700));
    fs::permissions(dir / "src/sub", fs::perms(0750));
    // Set after the file and folders are in place, because adding an entry to a folder changes its
    // modification time.
    for (const char* folder : {"src/sub/deeper", "src/sub"}) {
        ASSERT_EQ(std::system(("touch -d '2003-04-05 06:07:08' '" + (dir / folder).string() + "'").c_str()), 0);
    }
    fs::create_directories(dir / "ref");
    // The reference is made by cp itself, so the comparison holds for what that tool does on this
    // system.
    ASSERT_EQ(std::system(("cp -a '" + (dir / "src/sub").string() + "' '" + (dir / "ref").string() + "/'").c_str()), 0);
    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type. Times
    // are compared in whole seconds, the precision given to touch above.
    const auto mode_and_time = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return std::pair{st.st_mode & 07777, st.st_mtim.tv_sec};
    };
    for (const bool with_root : {true, false}) {
        SCOPED_TRACE(with_root ? "below a root" : "plain");
        const fs::path out = dir / (with_root ? "rooted" : "plain");
        // `out` exists beforehand in both turns, so the copy makes just `sub` and `sub/deeper`,
        // the two folders compared below.
        fs::create_directories(out);
        const std::string source = (dir / "src/sub/deeper/f.txt").string();
        const std::string target = (out / "sub/deeper/f.txt").string();
        auto channel = quennel::make_channel<SyncCopyEvent>();
        plain_copy_worker(std::move(channel.sender), std::vector<PlannedCopy>{{source, target, std::nullopt, with_root ? out.string() : ""}},
                          quennel::TaskContext::outside_services());
        EXPECT_EQ(read_file(out / "sub/deeper/f.txt"), "f");
        for (const char* folder : {"sub", "sub/deeper"}) {
            EXPECT_EQ(mode_and_time(out / folder), mode_and_time(dir / "ref" / folder)) << folder;
        }
    }
}

TEST(PlainCopyWorker, AFailedReplacementKeepsTheOldFile) {
    TempDir dir;
    write_file(dir / "a", "new");
    write_file(dir / "out" / "a", "old");
    // Fault 0 stops the copy at its first write, as a full disk does; fault 1 lets the content be
    // written and stops it at the rename.
    for (int fault = 0; fault < 2; ++fault) {
        // New in each turn, because the write counter and the replaced calls stay with the object.
        test::FaultyCalls faulty;
        if (fault == 0) faulty.fail_write_at(1, ENOSPC);
        if (fault == 1) faulty.fail_rename(EIO);
        const auto events = run_plain({{(dir / "a").string(), (dir / "out" / "a").string()}}, &faulty.calls);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].starts_with("Failed ")) << events[0];
        EXPECT_EQ(events[1], "Finished 0 1");
        EXPECT_EQ(read_file(dir / "out" / "a"), "old");
        // A partial or finished copy left under its temporary name would show here.
        EXPECT_FALSE(test::any_temporary_file(dir / "out"));
    }
}

TEST(PlainCopyWorker, OnlyAReplacementIsFlushedAndBeforeItsRename) {
    TempDir dir;
    write_file(dir / "a", "A");
    write_file(dir / "b", "B");
    write_file(dir / "out" / "b", "old B");
    // Nothing stands at out/a, so a rename is enough. out/b has old content to lose: without a
    // flush before the rename, a crash could leave the name on data that never reached the disk.
    for (const char* name : {"a", "b"}) {
        test::RecordingCalls recording;
        const std::string target = (dir / "out" / name).string();
        const auto events = run_plain({{(dir / name).string(), target}}, &recording.calls());
        EXPECT_EQ(events.back(), "Finished 1 0") << name;
        const bool replacing = std::string(name) == "b";
        const std::vector<std::string> expected =
            replacing ? std::vector<std::string>{"flush", "rename " + target} : std::vector<std::string>{"rename " + target};
        // The whole log is compared, so an additional flush, link or unlink fails the test just as
        // a wrong order does.
        EXPECT_EQ(recording.log(), expected) << name;
    }
    EXPECT_EQ(read_file(dir / "out" / "a"), "A");
    EXPECT_EQ(read_file(dir / "out" / "b"), "B");
}

// Takes copies that also carry the state seen at their target. Progress events are dropped, so the
// lines hold failures and the final counts.
std::vector<std::string> run_planned(std::vector<PlannedCopy> copies, const FileSystemCalls* calls = nullptr) {
    auto channel = quennel::make_channel<SyncCopyEvent>();
    plain_copy_worker(std::move(channel.sender), std::move(copies), quennel::TaskContext::outside_services(), calls);
    std::vector<std::string> lines;
    while (auto e = channel.receiver.try_recv()) {
        if (const auto* f = std::get_if<SyncCopyEvent::Failed>(&e->value)) lines.push_back("Failed " + f->path + ": " + f->error);
        if (const auto* d = std::get_if<SyncCopyEvent::Finished>(&e->value))
            lines.push_back("Finished " + std::to_string(d->copied) + " " + std::to_string(d->failed));
    }
    return lines;
}

TEST(PlainCopyWorker, APlannedTargetChangedWhileItsCopyIsMadeIsLeftAlone) {
    struct Case {
        const char* what;
        bool exists_before;
        bool changed_during_copy;
    };
    // The four cases pair a target present or absent at first with one left alone or changed while
    // the copy is written.
    const Case cases[] = {
        {"replaced, unchanged", true, false},
        {"replaced, rewritten meanwhile", true, true},
        {"new, unchanged", false, false},
        {"new, made meanwhile", false, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "source", "from the source");
        const std::string target = (dir / "out" / "target").string();
        std::filesystem::create_directories(dir / "out");
        if (c.exists_before) write_file(target, "seen by the scan");
        // Taken before the copy begins; the worker has to find the target still in this state when
        // it puts the new file in place.
        const SeenTarget seen = seen_target_now(target);
        EXPECT_EQ(seen.exists, c.exists_before) << c.what;
        test::FaultyCalls calls;
        // Runs just before the copy's first write, so after `seen` was taken and before the
        // rename. It writes through the test's own helper, not through `calls`, and so does not
        // add to the write count.
        if (c.changed_during_copy) calls.before_write(1, [&] { write_file(target, "written by someone else"); });
        const auto events = run_planned({PlannedCopy{(dir / "source").string(), target, seen}}, &calls.calls);
        if (c.changed_during_copy) {
            // Reported with the target's path: the file left alone.
            ASSERT_EQ(events.size(), 2u) << c.what;
            EXPECT_TRUE(events[0].starts_with("Failed " + target + ": ")) << events[0];
            EXPECT_EQ(events[1], "Finished 0 1") << c.what;
            EXPECT_EQ(read_file(target), "written by someone else") << c.what;
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"Finished 1 0"})) << c.what;
            EXPECT_EQ(read_file(target), "from the source") << c.what;
        }
        // Holds for the refused copies too: their content was already written and has to be
        // cleared away.
        EXPECT_FALSE(test::any_temporary_file(dir / "out")) << c.what;
    }
}

}  // namespace
}  // namespace quennelops
