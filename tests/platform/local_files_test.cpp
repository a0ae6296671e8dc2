/*
 * Tests the descriptor holder, the write loop, the replacing save and the direct file calls
 * against the real file system, mostly inside a temporary folder. The save tests set up a file,
 * save over it, then check its content, the metadata it had and, through a sorted folder listing,
 * that no temporary stayed behind. Another user id or another limit of open files would change the
 * whole process, so those are set in forked children, which answer through their exit status. The
 * file-size limit is lowered in the test process itself and put back by a scoped object.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/local_files.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

// F_GETFD changes nothing and fails on a number that is not open, so it can probe a descriptor
// after its holder has gone. The answer concerns the number alone: a later open may reuse it, so
// ask before opening anything else.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsOwnerGoes) {
    int raw = -1;
    {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
        UniqueFd moved = std::move(fd);
        // Reading the moved-from object is intended: it must be empty, or two destructors would
        // close the same number.
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));

    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    fd.reset(raw);  // the same descriptor again: kept open
    EXPECT_TRUE(is_open(raw));
    // release() gives the number up without closing it, so the test must hand it back with
    // reset(kept); the reset() without an argument then closes it.
    const int kept = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(is_open(kept));
    fd.reset(kept);
    fd.reset();
    EXPECT_FALSE(is_open(kept));
}

TEST(UniqueFd, CloseReportsItsResult) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(fd.close(), 0);  // nothing held

    UniqueFd stale(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ::close(stale.get());  // closed behind the holder's back
    // Cleared so that the EBADF below can only come from this close. The holder still has the
    // number although the kernel has dropped it, and close() must pass that failure on.
    errno = 0;
    EXPECT_EQ(stale.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

// Runs write_all against a scripted write function that plays one Step per call, which brings
// about interruptions and a full disk without needing either.
TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesAndReportsFailures) {
    struct Step {
        ssize_t result;  // bytes taken, or -1
        int error;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int expected;
        std::string written;
    };
    // In "short writes" the calls take 2, 1 and 3 bytes, so write_all must go on from offsets 2
    // and 3 to end with "abcdef". An interrupted call takes nothing and is repeated. A write that
    // takes 0 bytes counts as EIO, since repeating it might never end.
    const Case cases[] = {
        {"whole at once", {{6, 0}}, 0, "abcdef"},
        {"short writes", {{2, 0}, {1, 0}, {3, 0}}, 0, "abcdef"},
        {"interrupted", {{-1, EINTR}, {4, 0}, {-1, EINTR}, {2, 0}}, 0, "abcdef"},
        {"disk full", {{4, 0}, {-1, ENOSPC}}, ENOSPC, "abcd"},
        {"nothing written", {{3, 0}, {0, 0}}, EIO, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written;
        std::size_t step = 0;
        auto write = [&](int, const void* data, std::size_t size) -> ssize_t {
            // at() throws when write_all calls more often than the script allows; the comparison
            // of step with the script's length below catches too few calls.
            const Step s = c.steps.at(step++);
            if (s.result < 0) {
                errno = s.error;
                return -1;
            }
            // Like a real write, it never takes more than it was offered.
            const auto n = std::min(size, static_cast<std::size_t>(s.result));
            written.append(static_cast<const char*>(data), n);
            return static_cast<ssize_t>(n);
        };
        const std::string data = "abcdef";
        EXPECT_EQ(write_all(write, 7, data.data(), data.size()), c.expected);
        // A failure is both returned and left in errno. After a success errno means nothing, and
        // may still hold the EINTR of a repeated call.
        if (c.expected != 0) {
            EXPECT_EQ(errno, c.expected);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(step, c.steps.size());
    }
}

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Sorted because a folder is listed in no fixed order. Hidden names are listed too, so a leftover
// temporary that starts with a dot shows up.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. If stat
// fails, the zeroed struct gives 0, which matches no mode expected here.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(FileReplace, ReplacesContentAndKeepsPermissions) {
    TempDir dir;
    const std::string path = (dir / "f.txt").string();
    ASSERT_TRUE(write_file_replacing(path, "first").ok());
    EXPECT_EQ(read_file(path), "first");
    EXPECT_EQ(mode_of(path), 0600u);

    // 0644 differs from the 0600 a new file gets, so the check below can tell a kept mode from a
    // fresh one.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(write_file_replacing(path, "second, longer").ok());
    EXPECT_EQ(read_file(path), "second, longer");
    EXPECT_EQ(mode_of(path), 0644u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"f.txt"});
}

// Holds the process's file-size limit low so that writes fail with EFBIG.
class FileSizeLimit {
public:
    // SIGXFSZ ends the process by default, so it is ignored before the limit drops; a write past
    // the limit then returns EFBIG instead. Only the soft limit changes, because an unprivileged
    // process could not raise a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes) {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back first, so that the low limit never stands while
    // the signal has its old action.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }

private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST(FileReplace, FailedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = (dir / "config.json").string();
    write_file(path, "old content");
    Status status;
    {
        // The limit holds for whatever this process writes to files, so its scope covers the save
        // alone and the checks come after it. Of the 4096 bytes at most 16 fit, so the write fails
        // partway.
        FileSizeLimit limit(16);
        status = write_file_replacing(path, std::string(4096, 'x'));
    }
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(read_file(path), "old content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(FileReplace, FailedRenameLeavesNoTemporary) {
    TempDir dir;
    // The target is a folder with a file in it. A rename cannot put a regular file over a folder,
    // so a save that gets that far must fail there and remove its temporary.
    write_file(dir / "target" / "inside", "kept");
    EXPECT_FALSE(write_file_replacing((dir / "target").string(), "new").ok());
    EXPECT_EQ(read_file(dir / "target" / "inside"), "kept");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
}

TEST(FileReplace, MissingFolderIsAnError) {
    TempDir dir;
    EXPECT_FALSE(write_file_replacing((dir / "gone" / "f").string(), "x").ok());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FileReplace, WritesThroughLinks) {
    TempDir dir;
    write_file(dir / "real" / "file", "old");
    fs::create_symlink("real/file", dir / "link1");    // relative target
    fs::create_symlink(dir / "link1", dir / "link2");  // a chain
    // link2 leads to link1, whose relative target "real/file" counts from the folder that holds
    // link1, not from the working directory.
    EXPECT_EQ(resolve_link_target((dir / "link2").string()), (dir / "real/file").string());
    ASSERT_TRUE(write_file_replacing((dir / "link2").string(), "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(read_file(dir / "real" / "file"), "new");
    // Lists the folder of the real file, where a temporary for the final target would be left.
    EXPECT_EQ(entries(dir / "real"), std::vector<std::string>{"file"});

    // A loop of links is replaced by the file itself rather than followed forever.
    fs::create_symlink(dir / "loop_b", dir / "loop_a");
    // Now loop_a leads to loop_b and back. Opening either would fail with ELOOP, so reading "x"
    // from loop_a afterwards shows that it has become a file.
    fs::create_symlink(dir / "loop_a", dir / "loop_b");
    ASSERT_TRUE(write_file_replacing((dir / "loop_a").string(), "x").ok());
    EXPECT_EQ(read_file(dir / "loop_a"), "x");
}

std::string attribute(const fs::path& path, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

// Collects standard output until the pipe ends. The command's exit status is not looked at, so a
// failing command shows up as missing output.
std::string shell_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A shell that cannot find setfacl exits with a non-zero code, so a missing tool gives false here.
bool acl_tools() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }

// The word struct is needed because a function named stat exists as well. A failed call leaves the
// zeros.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// A save keeps what the file had: its extended attributes, its ACL, its security label, and every
// one of its names.
TEST(FileReplace, KeepsAttributesAclLabelAndHardLinks) {
    if (!acl_tools()) GTEST_SKIP() << "the acl tools are not installed";
    TempDir dir;
    const fs::path file = dir / "notes.txt";
    write_file(file, "old text");
    ASSERT_EQ(::setxattr(file.c_str(), "user.colour", "blue", 4, 0), 0) << std::strerror(errno);
    ASSERT_EQ(std::system(("setfacl -m u:4242:r " + file.string()).c_str()), 0);
    // Setting a security attribute takes privileges, so an ordinary user's run goes on without
    // this part of the check.
    const bool labelled = ::setxattr(file.c_str(), "security.quennel_test", "label", 5, 0) == 0;
    ::chmod(file.c_str(), 0640);
    // Taken after the chmod, which changes the ACL's mask: 0640 makes it r--. The -c option leaves
    // out the header with the file name, so the text can be compared across two names of the same
    // file.
    const std::string acl = shell_output("getfacl -n -c " + file.string());
    ASSERT_NE(acl.find("user:4242:r--"), std::string::npos) << acl;

    ASSERT_TRUE(write_file_replacing(file.string(), "new text").ok());
    EXPECT_EQ(read_file(file), "new text");
    EXPECT_EQ(attribute(file, "user.colour"), "blue");
    EXPECT_EQ(shell_output("getfacl -n -c " + file.string()), acl);
    if (labelled) {
        EXPECT_EQ(attribute(file, "security.quennel_test"), "label");
    }
    EXPECT_EQ(mode_of(file), 0640u);

    // A second name sees the new text: the file is written in place, its attributes untouched.
    const fs::path other = dir / "other-name.txt";
    fs::create_hard_link(file, other);
    // An unchanged inode proves the write in place. A rename would give this name a new inode and
    // leave the other name on the old text.
    const ino_t inode = stat_of(file).st_ino;
    ASSERT_TRUE(write_file_replacing(other.string(), "third text, longer than the others").ok());
    EXPECT_EQ(read_file(file), "third text, longer than the others");
    EXPECT_EQ(stat_of(file).st_ino, inode);
    EXPECT_EQ(stat_of(file).st_nlink, 2u);
    // Goes from 34 bytes to 5, so a write in place that did not cut the file would leave the tail
    // of the old text.
    ASSERT_TRUE(write_file_replacing(file.string(), "short").ok());
    EXPECT_EQ(read_file(other), "short");
    EXPECT_EQ(attribute(other, "user.colour"), "blue");
    EXPECT_EQ(shell_output("getfacl -n -c " + other.string()), acl);
    EXPECT_EQ((entries(dir.path())), (std::vector<std::string>{"notes.txt", "other-name.txt"}));
}

// A file without an ACL in a folder with a default ACL gains none from its save.
TEST(FileReplace, GainsNoAclFromTheFolder) {
    if (!acl_tools()) GTEST_SKIP() << "the acl tools are not installed";
    TempDir dir;
    const fs::path file = dir / "private.txt";
    write_file(file, "secret");
    ::chmod(file.c_str(), 0600);
    // The default ACL is set after the file exists, so the file itself has none, but a new file
    // made in this folder inherits the entry for user 4242. A save by way of a temporary must take
    // it off again.
    ASSERT_EQ(std::system(("setfacl -d -m u:4242:rwx " + dir.str()).c_str()), 0);
    ASSERT_TRUE(write_file_replacing(file.string(), "still secret").ok());
    // Linux shows a file's access ACL under this attribute name, and reading it fails when the
    // file has nothing beyond its mode bits.
    EXPECT_EQ(attribute(file, "system.posix_acl_access"), "<none>");
    EXPECT_EQ(mode_of(file), 0600u);
}

// A write in place that fails puts the old text back, and leaves no copy behind.
TEST(FileReplace, FailedWriteInPlaceRestoresTheOldText) {
    TempDir dir;
    const fs::path file = dir / "linked.txt";
    write_file(file, "old content");
    // The second name is what makes the save write in place instead of renaming a new file over
    // the old one.
    fs::create_hard_link(file, dir / "second");
    Status status;
    {
        // 64 bytes leave room for the 11 bytes of old text, so a copy can be made and put back,
        // while the 4096 bytes of new text cannot fit.
        FileSizeLimit limit(64);
        status = write_file_replacing(file.string(), std::string(4096, 'x'));
    }
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(read_file(file), "old content");
    EXPECT_EQ(read_file(dir / "second"), "old content");
    EXPECT_EQ((entries(dir.path())), (std::vector<std::string>{"linked.txt", "second"}));
}

// A file of another owner that this user may write keeps its owner: it is written in place.
TEST(FileReplace, KeepsTheOwnerANewFileCannotTake) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const fs::path file = dir / "shared.txt";
    write_file(file, "old");
    // The child will be user and group 4242: it may write the file through the group bits of 0664
    // but may not give a new file to owner 4243. The folder is open to everyone, so being unable
    // to create a file there is not what forces the write in place.
    ASSERT_EQ(::chown(file.c_str(), 4243, 4242), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t group = 4242;
        // The groups and the group id go first, because after setuid the process no longer has the
        // right to change them. Exit code 2 means this set-up failed and 1 that the save did.
        // _exit skips destructors and exit handlers, which belong to the parent.
        if (::setgroups(1, &group) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(2);
        ::_exit(write_file_replacing(file.string(), "new").ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(stat_of(file).st_uid, 4243u);
    EXPECT_EQ(stat_of(file).st_gid, 4242u);
    EXPECT_EQ((entries(dir.path())), (std::vector<std::string>{"shared.txt"}));
}

TEST(LocalFiles, DirectCallsOpenReadAndCloseAndFailAsTheLibrarysDo) {
    TempDir dir;
    write_file(dir / "a.txt", "0123456789");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const int fd = openat_direct(folder, "a.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buffer[8] = {};
    // Four bytes from offset 6 of the ten are "6789". Offset 10 is the end of the file, where a
    // read gives 0 and not an error.
    EXPECT_EQ(pread_direct(fd, buffer, 4, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(pread_direct(fd, buffer, sizeof buffer, 10), 0);
    EXPECT_EQ(close_direct(fd), 0);
    errno = 0;
    // The number is closed and nothing has been opened since, so both the read and the second
    // close must fail with EBADF.
    EXPECT_EQ(pread_direct(fd, buffer, 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(close_direct(fd), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(openat_direct(folder, "missing", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    ::close(folder);
}

// The table's size the system reports (FDSize in /proc/self/status), and the descriptors open.
struct DescriptorTable {
    long size = 0;
    long open = 0;
};
// The count includes the status stream and the folder iterator opened here. Both are open in each
// call, so they cancel out when two counts are compared. The number after "FDSize:" follows a tab,
// which stol skips.
DescriptorTable descriptor_table() {
    DescriptorTable table;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("FDSize:", 0) == 0) table.size = std::stol(line.substr(7));
    }
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++table.open;
    }
    return table;
}

// In a child, with the limit of open files at `limit`: the table grows to min(limit, 1024) with no
// descriptor left open, and, when `hold_last` holds one where it must reach, that one stays what it
// was. The exit status names the first check that failed.
int reserve_in_child(rlim_t limit, bool hold_last) {
    // Codes from 10 up mean that the set-up failed or there was nothing to test; 1 to 3 mean that
    // the reservation itself broke a rule.
    struct rlimit now;
    if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return 10;
    now.rlim_cur = std::min(limit, now.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &now) != 0) return 11;
    // The highest number the table must reach: 1023 with a limit of 4096, and 511 with a limit of
    // 512.
    const int last = static_cast<int>(std::min<rlim_t>(now.rlim_cur, 1024)) - 1;
    struct stat before;
    // F_DUPFD takes the lowest free number from `last` up, so any other result means that `last`
    // was already in use. Device and inode are kept to recognise the same file afterwards.
    if (hold_last && (::fcntl(STDERR_FILENO, F_DUPFD, last) != last || ::fstat(last, &before) != 0)) return 12;
    const DescriptorTable start = descriptor_table();
    if (!hold_last && start.size > last) return 13;  // nothing to grow
    reserve_descriptor_table(1024);
    const DescriptorTable end = descriptor_table();
    struct stat after;
    if (hold_last && (::fstat(last, &after) != 0 || after.st_ino != before.st_ino || after.st_dev != before.st_dev)) return 1;
    if (end.open != start.open) return 2;
    if (end.size < last + 1) return 3;
    return 0;
}

TEST(LocalFiles, ReservingTheDescriptorTableGrowsItWithinTheLimitAndLeavesEveryDescriptorAsItWas) {
    // 4096 lies above the 1024 asked for and 512 below it, so both sides of the minimum are tried.
    // Each case has its own child, because a table grown in one case would hide a missing growth
    // in the next.
    for (const rlim_t limit : {rlim_t{4096}, rlim_t{512}}) {
        for (const bool hold_last : {false, true}) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) ::_exit(reserve_in_child(limit, hold_last));
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "limit " << limit << (hold_last ? ", last held" : "") << ": exit " << WEXITSTATUS(status);
        }
    }
}

}  // namespace
}  // namespace quennel
