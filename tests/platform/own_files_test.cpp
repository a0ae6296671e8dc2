/*
 * Tests how the program reads and saves its own files, how it tells whether the run that owns
 * something still lives, and how it clears up after ended runs. Reads and saves are tried on
 * ordinary files, links, pipes, folders and devices, with checks that refused targets stay as they
 * were. The clean-up test joins the parts: a temporary's name carries the tag of its run, and the
 * state of that run decides whether the file goes.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/own_files.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// A run that has ended: a child's pid and start time, read while it lived.
RunOwner ended_run() {
    // The child only waits to be killed. Its start time must be read before that, because the
    // system forgets it once the child is reaped. The other fields come from this_run(), so the
    // result differs from a living run in pid and start time alone.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    RunOwner owner = this_run();
    owner.pid = child;
    owner.start_time = process_start_time(child).value_or(0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return owner;
}

TEST(OwnFiles, ReadsOnlyRegularFilesWithinTheirBoundAndNeverWaits) {
    TempDir dir;
    write_file(dir / "small", "{\"a\":1}");
    write_file(dir / "empty", "");
    write_file(dir / "large", std::string(5000, 'x'));
    { std::ofstream sparse(dir / "sparse"); }
    // 4 GiB in size but without data on disk, so the refusal has to come from the size and costs
    // the test no space.
    fs::resize_file(dir / "sparse", 4ull << 30);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "small", dir / "link");
    fs::create_directory(dir / "folder");

    struct Case {
        std::string name;
        OwnFileState state;
        int error;
        std::string text;
    };
    // The bound is 4096 bytes: "large" has 5000 and is refused with EFBIG and no partial text.
    // "zero" links to a device that never ends, so a size check alone would not stop it.
    const Case cases[] = {
        {"small", OwnFileState::Read, 0, "{\"a\":1}"},  {"empty", OwnFileState::Read, 0, ""},
        {"link", OwnFileState::Read, 0, "{\"a\":1}"},   {"missing", OwnFileState::Missing, 0, ""},
        {"large", OwnFileState::Unreadable, EFBIG, ""}, {"sparse", OwnFileState::Unreadable, EFBIG, ""},
        {"fifo", OwnFileState::Unreadable, EINVAL, ""},  // no writer: an open for reading would wait for good
        {"zero", OwnFileState::Unreadable, EINVAL, ""}, {"folder", OwnFileState::Unreadable, EISDIR, ""},
    };
    for (const Case& c : cases) {
        const OwnFile file = read_own_file((dir / c.name).string(), 4096);
        EXPECT_EQ(file.state, c.state) << c.name;
        EXPECT_EQ(file.error, c.error) << c.name;
        EXPECT_EQ(file.text, c.text) << c.name;
    }
    // The bound is inclusive: 5000 bytes pass a bound of 5000.
    EXPECT_EQ(read_own_file((dir / "large").string(), 5000).text.size(), 5000u);
}

TEST(OwnFiles, ASaveReplacesOnlyARegularFileAndLeavesEveryOtherKindAsItIs) {
    TempDir dir;
    write_file(dir / "target", "old");
    fs::create_symlink(dir / "target", dir / "through_link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "link_to_fifo");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "made_by_save", dir / "dangling");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Device 1,3 is the null device. Making a node takes root, and a node of its own means
        // that a save gone wrong would replace this one and not the system's.
        ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    fs::create_symlink(dir / "null", dir / "link_to_device");

    ASSERT_TRUE(save_own_file((dir / "through_link").string(), "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "through_link"));
    EXPECT_EQ(read_file(dir / "target"), "new");

    ASSERT_TRUE(save_own_file((dir / "dangling").string(), "made").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(read_file(dir / "made_by_save"), "made");

    // Without root there is no "null" node, so link_to_device dangles and a save would create its
    // target, as with "dangling". The pipe is tried a second time in its place.
    for (const char* name : {"fifo", "link_to_fifo", "folder", root ? "link_to_device" : "fifo"}) {
        EXPECT_FALSE(save_own_file((dir / name).string(), "settings").ok()) << name;
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_TRUE(fs::is_symlink(dir / "link_to_fifo"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    if (root) {
        EXPECT_TRUE(fs::is_character_file(dir / "null"));
        EXPECT_TRUE(fs::is_symlink(dir / "link_to_device"));
    }
    // Eight entries: target, through_link, fifo, link_to_fifo, folder, dangling, made_by_save and
    // link_to_device. Root adds null.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), root ? 9 : 8);  // no temporary left
}

TEST(OwnFiles, ARunIsJudgedOnlyWhereItsPidMeansSomething) {
    const RunOwner self = this_run();
    EXPECT_FALSE(self.machine.empty());
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_EQ(run_state(self), RunState::Running);
    EXPECT_EQ(run_state(ended_run()), RunState::Ended);

    // A pid says nothing about a process in another namespace or on another machine, so those runs
    // are Elsewhere. An earlier boot of the same machine is different: none of its processes can
    // still live, so that run has Ended.
    RunOwner other_namespace = self;
    other_namespace.pid_namespace += 1;
    RunOwner other_machine = self;
    other_machine.machine = "0123456789abcdef0123456789abcdef";
    RunOwner other_boot = self;
    other_boot.boot = "00000000-0000-0000-0000-000000000000";
    EXPECT_EQ(run_state(other_namespace), RunState::Elsewhere);
    EXPECT_EQ(run_state(other_machine), RunState::Elsewhere);
    EXPECT_EQ(run_state(other_boot), RunState::Ended);

    EXPECT_EQ(parse_run_owner(run_owner_text(self)), self);
    // Refused are too few or too many fields, a word for a number, a zero in the fourth field, a
    // slash in the first, an empty second field and a trailing newline.
    for (const char* text : {"", "a b 1 2", "a b 1 2 3 4", "a b x 2 3", "a b 1 0 3", "a/b c 1 2 3", "a  1 2 3", "a b 1 2 3\n"}) {
        EXPECT_FALSE(parse_run_owner(text)) << text;
    }
}

TEST(OwnFiles, TheStartRemovesOnlyTheSaveTemporariesOfEndedRunsOfThisMachine) {
    TempDir dir;
    const RunOwner ended = ended_run();
    // Has the same ended pid but another namespace, so its temporary must stay: that run cannot be
    // judged from here.
    RunOwner elsewhere = ended;
    elsewhere.pid_namespace += 1;
    const std::string ended_name = ".config.json.quennel-tmp-" + own_temporary_tag(ended) + "-0123456789ab";
    const std::string running_name = ".config.json.quennel-tmp-" + own_temporary_tag(this_run()) + "-0123456789ab";
    const std::string elsewhere_name = ".config.json.quennel-tmp-" + own_temporary_tag(elsewhere) + "-0123456789ab";
    write_file(dir / ended_name, "half");
    write_file(dir / "plans" / ended_name, "half");
    write_file(dir / running_name, "going on");
    write_file(dir / elsewhere_name, "another namespace's");
    write_file(dir / ".big.quennel-tmp-1-2", "a copy's");
    write_file(dir / "config.json", "{}");
    fs::create_directories(dir / "sub" / ended_name);  // a folder of that name is not a temporary

    // The two are the files named ended_name at the top and in "plans", so subfolders are searched
    // too.
    EXPECT_EQ(clear_own_temporaries_of_ended_runs(dir.str()), 2u);
    EXPECT_FALSE(fs::exists(dir / ended_name));
    EXPECT_FALSE(fs::exists(dir / "plans" / ended_name));
    for (const std::string& kept :
         {running_name, elsewhere_name, std::string(".big.quennel-tmp-1-2"), std::string("config.json"), "sub/" + ended_name}) {
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    }
}

}  // namespace
}  // namespace quennel::test
