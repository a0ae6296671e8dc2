// Failures and cancels in the middle of a copy never harm an existing target and never leave a
// partial file under a final name.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "quennelops/ui_language.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;
using test::any_temporary_file;
using test::FaultyCalls;
using test::run_copy_move;
using test::SmallTmpfs;
using test::tree_of;
using test::WorkerRun;

std::string no_space() { return quennelops::os_error_text(ENOSPC); }
std::string io_error() { return quennelops::os_error_text(EIO); }

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 97);
    return s;
}

void replace_every_conflict(const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
    if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::Replace{});
}

class CopySafety : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language_flag(1); }
    TempDir dir;
    std::string src() const { return (dir / "src").string(); }
    std::string dst() const { return (dir / "dst").string(); }
};

// A write, a flush or a rename that fails: the old target stays whole, the temporary file goes,
// the error names the source and the next file is still copied.
TEST_F(CopySafety, FailedWriteFlushOrRenameKeepsTheOldTarget) {
    struct Case {
        const char* name;
        std::function<void(FaultyCalls&)> fault;
        std::size_t size;
        std::string error;
        bool next_copied;
    };
    const std::vector<Case> cases = {
        {"first write, buffered", [](FaultyCalls& f) { f.fail_write_at(1, ENOSPC); }, 3000, no_space(), true},
        {"third write of a large file", [](FaultyCalls& f) { f.fail_write_at(3, ENOSPC); }, 40u << 20, no_space(), true},
        // The next file takes a new name, which needs no flush.
        {"flush of the file system", [](FaultyCalls& f) { f.fail_fsync(EIO); }, 3000, io_error(), true},
        {"flush of a large file", [](FaultyCalls& f) { f.fail_fsync(EIO); }, 9u << 20, io_error(), true},
        {"rename", [](FaultyCalls& f) { f.fail_rename(EIO); }, 3000, io_error(), false},
    };
    for (const Case& c : cases) {
        for (bool verify : {false, true}) {
            TempDir d;
            const std::string old_content = pattern(5000, 'o');
            write_file(d / "s" / "f", pattern(c.size, 'n'));
            write_file(d / "s" / "g", "next");
            write_file(d / "t" / "f", old_content);
            FaultyCalls faulty;
            c.fault(faulty);
            WorkerRun run({(d / "s" / "f").string(), (d / "s" / "g").string()}, (d / "t").string(), false, verify, &faulty.calls);
            const auto events = run.events(replace_every_conflict);
            const std::string label = std::string(c.name) + (verify ? " (verify)" : "");
            EXPECT_NE(std::find(events.begin(), events.end(), "Error " + (d / "s" / "f").string() + ": " + c.error), events.end())
                << label << " " << ::testing::PrintToString(events);
            EXPECT_EQ(read_file(d / "t" / "f"), old_content) << label;
            EXPECT_EQ(fs::exists(d / "t" / "g"), c.next_copied) << label;
            EXPECT_FALSE(any_temporary_file(d / "t")) << label;
            EXPECT_EQ(read_file(d / "s" / "f"), pattern(c.size, 'n')) << label;
        }
    }
}

TEST_F(CopySafety, GenuineDiskFullKeepsTheOldTargetAndTheQueueGoesOn) {
    SmallTmpfs small("1m");
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    write_file(small / "f", "old content");
    write_file(dir / "src" / "f", pattern(3u << 20, 'n'));
    write_file(dir / "src" / "g", "small");
    for (bool verify : {false, true}) {
        WorkerRun run({src() + "/f", src() + "/g"}, small.str(), false, verify);
        const auto events = run.events(replace_every_conflict);
        EXPECT_NE(std::find(events.begin(), events.end(), "Error " + src() + "/f: " + no_space()), events.end());
        EXPECT_EQ(events.back(), "Finished 1 1");
        EXPECT_EQ(read_file(small / "f"), "old content");
        EXPECT_EQ(read_file(small / "g"), "small");
        EXPECT_FALSE(any_temporary_file(small.str()));
        fs::remove(small / "g");
    }
}

// Cancels or pauses the worker's control (as the queue does) from inside its n-th data write.
struct ControlAtWrite {
    FaultyCalls faulty;
    std::atomic<quennel::OperationControl*> control{nullptr};
    ControlAtWrite(int n, bool pause) {
        faulty.before_write(n, [this, pause] {
            while (control.load() == nullptr) std::this_thread::yield();
            if (pause) {
                control.load()->pause();
            } else {
                control.load()->cancel();
            }
        });
    }
};

TEST_F(CopySafety, CancelInTheMiddleOfAFile) {
    for (bool with_old_target : {false, true}) {
        TempDir d;
        // The cancel at the second write: most of the file is still to copy then (the copy's data
        // goes in 16 MiB steps), below the size whose halves go at once.
        write_file(d / "s" / "big", pattern(120u << 20, 'n'));
        write_file(d / "s" / "after", "x");
        if (with_old_target) write_file(d / "t" / "big", "old");
        ControlAtWrite cancel(2, false);
        WorkerRun run({(d / "s" / "big").string(), (d / "s" / "after").string()}, (d / "t").string(), false, false, &cancel.faulty.calls);
        cancel.control = &run.control();
        const auto events = run.events(replace_every_conflict);
        EXPECT_EQ(events.back(), "Canceled");
        EXPECT_EQ(tree_of(d / "t"), with_old_target ? std::vector<std::string>{"big"} : std::vector<std::string>{});
        if (with_old_target) {
            EXPECT_EQ(read_file(d / "t" / "big"), "old");
        }
    }
}

TEST_F(CopySafety, PauseInTheMiddleOfAFileThenCancel) {
    write_file(dir / "src" / "big", pattern(40u << 20, 'n'));
    write_file(dir / "dst" / "big", "old");
    ControlAtWrite pause(2, true);
    WorkerRun run({src() + "/big"}, dst(), false, false, &pause.faulty.calls);
    pause.control = &run.control();
    std::vector<std::string> seen;
    bool checked_while_paused = false;
    run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
        seen.push_back(test::describe(event));
        if (event.get_if<OpEvent::Conflict>()) {
            answers.send(OpAnswer::Replace{});
            // Paused within the file: nothing more comes, the old target is untouched.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(read_file(dir / "dst" / "big"), "old");
            EXPECT_TRUE(any_temporary_file(dst()));
            checked_while_paused = true;
            run.control().cancel();
        }
    });
    EXPECT_TRUE(checked_while_paused);
    EXPECT_EQ(seen.back(), "Canceled");
    EXPECT_EQ(seen.size(), 3u);  // Totals, Conflict, Canceled
    EXPECT_EQ(read_file(dir / "dst" / "big"), "old");
    EXPECT_FALSE(any_temporary_file(dst()));
}

// Across two file systems a move copies, then removes each source only once its copy is on disk.
TEST_F(CopySafety, MoveAcrossFileSystemsWithAFailureHalfway) {
    SmallTmpfs other("16m");
    if (!other.mounted()) GTEST_SKIP() << other.reason();
    write_file(dir / "src" / "m" / "f1", "one");
    write_file(dir / "src" / "m" / "f2", "two");
    write_file(dir / "src" / "m" / "sub" / "f3", "three");
    fs::create_symlink("f1", dir / "src" / "m" / "link");
    write_file(dir / "src" / "m" / "caf\xE9", "odd name");
    FaultyCalls faulty;
    // Entries come in the order the file system lists them: fail whichever file is written second.
    faulty.fail_write_at(2, EIO);
    const auto events = run_copy_move({src() + "/m"}, other.str(), true, false, &faulty.calls);
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("Error"); }), 1);
    EXPECT_EQ(events.back(), "Finished 4 1");
    const auto error = std::find_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("Error"); });
    const std::string failed = error->substr(6, error->find(": ") - 6);
    const std::string relative = failed.substr(src().size() + 1);
    // The failed file is still at the source and absent at the target; every other one moved.
    EXPECT_TRUE(fs::exists(failed));
    EXPECT_FALSE(fs::exists(other / relative));
    for (const char* name : {"m/f1", "m/f2", "m/sub/f3", "m/caf\xE9"}) {
        if (name == relative) continue;
        EXPECT_TRUE(fs::exists(other / name)) << name;
        EXPECT_FALSE(fs::exists(dir / "src" / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(other / "m" / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "src" / "m" / "link")));
    EXPECT_FALSE(any_temporary_file(other.str()));
    EXPECT_TRUE(fs::exists(dir / "src" / "m"));  // still holds the failed file
}

TEST_F(CopySafety, MoveAcrossFileSystemsWithVerificationKeepsASourceWhoseCopyIsWrong) {
    SmallTmpfs other("4m");
    if (!other.mounted()) GTEST_SKIP() << other.reason();
    write_file(dir / "src" / "f", pattern(2000, 'a'));
    FaultyCalls faulty;
    faulty.corrupt_writes();
    const auto events = run_copy_move({src() + "/f"}, other.str(), true, true, &faulty.calls);
    EXPECT_EQ(events.back(), "Finished 0 1");
    EXPECT_NE(events[1].find("Verification failed"), std::string::npos) << events[1];
    EXPECT_EQ(read_file(dir / "src" / "f"), pattern(2000, 'a'));

    // The same move without corruption verifies, then removes the source.
    const auto good = run_copy_move({src() + "/f"}, (other / "ok").string(), true, true);
    EXPECT_EQ(good.back(), "Finished 1 0");
    EXPECT_FALSE(fs::exists(dir / "src" / "f"));
    EXPECT_EQ(read_file(other / "ok" / "f"), pattern(2000, 'a'));
}

// What exists is protected by flushes: a copy that replaces a target is on disk before its rename,
// and a move removes its source only after a flush that follows its rename. A copy to a new name
// risks nothing and is not flushed.
TEST_F(CopySafety, FlushesComeBeforeARenameOverATargetAndBeforeAMoveRemovesItsSource) {
    SmallTmpfs other("64m");
    if (!other.mounted()) GTEST_SKIP() << other.reason();
    struct Case {
        const char* name;
        std::size_t size;
        bool existing_target;
        bool is_move;
        bool verify;
    };
    const std::vector<Case> cases = {
        {"copy to a new name", 3000, false, false, false},
        {"large copy to a new name", 9u << 20, false, false, false},
        {"verified copy to a new name", 3000, false, false, true},
        {"copy replacing a target", 3000, true, false, false},
        {"large copy replacing a target", 9u << 20, true, false, false},
        {"move across file systems", 3000, false, true, false},
        {"large move across file systems", 9u << 20, false, true, false},
        {"verified move across file systems", 3000, false, true, true},
        {"move replacing a target", 3000, true, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        TempDir d;
        const std::string content = pattern(c.size, 'n');
        const std::string source = (d / "s" / "f").string();
        write_file(source, content);
        const std::filesystem::path out = c.is_move ? other / std::to_string(++n) : d / "t";
        if (c.existing_target) {
            write_file(out / "f", "old");
        } else {
            fs::create_directories(out);
        }
        const std::string target = (out / "f").string();
        test::RecordingCalls recording;
        WorkerRun run({source}, out.string(), c.is_move, c.verify, &recording.calls());
        const auto events = run.events(replace_every_conflict);
        EXPECT_EQ(events.back(), "Finished 1 0") << c.name;
        EXPECT_EQ(read_file(target), content) << c.name;
        EXPECT_EQ(fs::exists(source), !c.is_move) << c.name;

        const auto log = recording.log();
        // The last rename to the target is the temporary file's (a move first tries a plain rename).
        const auto last = std::find(log.rbegin(), log.rend(), "rename " + target);
        ASSERT_NE(last, log.rend()) << c.name;
        const auto rename = std::prev(last.base());
        const bool flushed_before_rename = std::find(log.begin(), rename, "flush") != rename;
        if (c.existing_target) {
            EXPECT_TRUE(flushed_before_rename) << c.name;
        } else if (!c.is_move) {
            EXPECT_FALSE(flushed_before_rename) << c.name;
        }
        const auto unlink = std::find(log.begin(), log.end(), "unlink " + source);
        if (c.is_move) {
            ASSERT_NE(unlink, log.end()) << c.name;
            EXPECT_LT(rename, unlink) << c.name;
            EXPECT_NE(std::find(rename, unlink, "flush"), unlink) << c.name;
        } else {
            EXPECT_EQ(unlink, log.end()) << c.name;
            EXPECT_EQ(std::find(rename, log.end(), "flush"), log.end()) << c.name;
        }
    }
}

TEST_F(CopySafety, MoveKeepsItsSourceWhenTheFlushFails) {
    SmallTmpfs other("4m");
    if (!other.mounted()) GTEST_SKIP() << other.reason();
    for (bool existing_target : {false, true}) {
        TempDir d;
        write_file(d / "s" / "f", "moved");
        const std::filesystem::path out = other / (existing_target ? "replacing" : "new");
        if (existing_target) {
            write_file(out / "f", "old");
        } else {
            fs::create_directories(out);
        }
        FaultyCalls faulty;
        faulty.fail_fsync(EIO);
        WorkerRun run({(d / "s" / "f").string()}, out.string(), true, false, &faulty.calls);
        const auto events = run.events(replace_every_conflict);
        EXPECT_NE(std::find(events.begin(), events.end(), "Error " + (d / "s" / "f").string() + ": " + io_error()), events.end())
            << existing_target;
        EXPECT_EQ(events.back(), "Finished 0 1") << existing_target;
        EXPECT_EQ(read_file(d / "s" / "f"), "moved") << existing_target;
        // A replaced target stays as it was: its replacement was never renamed over it.
        if (existing_target) {
            EXPECT_EQ(read_file(out / "f"), "old");
        }
        EXPECT_FALSE(any_temporary_file(out)) << existing_target;
    }
}

}  // namespace
}  // namespace quennelops
