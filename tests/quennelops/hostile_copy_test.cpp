// Copies and moves tried as a hostile user would, on real file systems: a source that grows while
// it is moved, a file system mounted inside a moved tree, extended attributes, ACLs and owners,
// an unreadable folder met by another user, a tree deeper than the path limit, copies onto
// themselves, Rename answers that cannot be used, a FIFO or a device put in place of a copy
// being verified, sparse files on a small disk, a copy killed in the middle, and files of a new
// folder whose naming fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/text.h"
#include "platform/process.h"
#include "quennelops/checksum.h"
#include "quennelops/deletion.h"
#include "quennelops/ui_language.h"
#include "support/temp_dir.h"
#include "support/trash_sandbox.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::read_file;
using quennel::test::run_program;
using quennel::test::TempDir;
using quennel::test::TmpfsMount;
using quennel::test::write_file;
using test::any_temporary_file;
using test::FaultyCalls;
using test::run_copy_move;
using test::SmallTmpfs;
using test::tree_of;
using test::WorkerRun;
using Lines = std::vector<std::string>;

bool has(const Lines& lines, const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 89);
    return s;
}

void append(const fs::path& path, const std::string& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

// A file system mounted on a folder inside a tree, unmounted (lazily) at the end.
class MountAt {
public:
    MountAt(const fs::path& at, const char* type, const char* options) : at_(at) {
        fs::create_directories(at);
        if (::geteuid() != 0) {
            reason_ = "needs root to mount";
        } else if (::mount(type, at.c_str(), type, 0, options) != 0) {
            reason_ = std::string("mount refused: ") + std::strerror(errno);
        } else {
            mounted_ = true;
        }
    }
    ~MountAt() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    MountAt(const MountAt&) = delete;
    MountAt& operator=(const MountAt&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string reason_;
};

// Runs the copy probe until it has made its first temporary file and is about to fill it, and
// kills it there; `pid` is the probe's.
void kill_copy_at_first_write(const std::string& destination, const std::string& source, pid_t& pid) {
    quennel::Result<quennel::ChildProcess> started =
        quennel::ChildProcess::start({QUENNEL_COPY_PROBE, "--stall-at-write", "1", destination, source});
    ASSERT_TRUE(started.ok());
    quennel::ChildProcess probe = std::move(*started);
    std::string out;
    char buffer[256];
    while (out.find("stalled") == std::string::npos) {
        const ssize_t n = ::read(probe.stdout_fd(), buffer, sizeof buffer);
        ASSERT_GT(n, 0) << "the probe ended before it stalled: " << out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    probe.signal(SIGKILL);
    const std::optional<int> status = probe.wait(std::nullopt, quennel::no_cancel);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    pid = probe.pid();
}

class HostileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        quennel::set_ui_language_flag(1);
        set_ui_language_flag(1);
    }
    TempDir dir;
    std::string src() const { return (dir / "src").string(); }
    std::string dst() const { return (dir / "dst").string(); }
};

//-----------------------------------------------------------------------------
// Data that a move must not lose
//-----------------------------------------------------------------------------

// A file that grows or is cut short while it is moved to another file system: the copy reads what
// the file held when it began (never past that size, so that the room for it is enough), the
// source, changed since the copy began, stays where it is, and the words say so.
TEST_F(HostileCopy, ASourceThatGrowsOrShrinksDuringAMoveStaysInPlace) {
    struct Case {
        const char* name;
        const char* tmpfs_size;
        bool shrinks;
        bool is_move = true;
    };
    const std::string moved = "The source changed while it was being moved: it stays in place (the copy at the destination may not match it).";
    const std::string copied = "The source changed while it was being copied: the copy at the destination may not match it.";
    const std::vector<Case> cases = {
        {"grows, room enough", "16m", false},
        {"grows, room for what it held at the start only", "3500k", false},
        {"cut short", "16m", true},
        {"grows while copied", "16m", false, false},
    };
    for (const Case& c : cases) {
        SmallTmpfs small(c.tmpfs_size);
        if (!small.mounted()) GTEST_SKIP() << small.reason();
        TempDir d;
        const fs::path source = d / "log";
        const std::string before = pattern(3u << 20, 'a');
        const std::string added = pattern(1u << 20, 'z');
        write_file(source, before);
        FaultyCalls faulty;
        // After the first block.
        faulty.before_write(3, [&] {
            if (c.shrinks) {
                fs::resize_file(source, 1u << 20);
            } else {
                append(source, added);
            }
        });
        const Lines events = run_copy_move({source.string()}, small.str(), c.is_move, false, &faulty.calls);
        EXPECT_TRUE(has(events, "Error " + source.string() + ": " + (c.is_move ? moved : copied)))
            << c.name << " " << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "Finished 0 1") << c.name;
        EXPECT_EQ(read_file(source), c.shrinks ? before.substr(0, 1u << 20) : before + added) << c.name;
        ASSERT_TRUE(fs::exists(small / "log")) << c.name;
        const std::string copy = read_file(small / "log");
        if (c.shrinks) {
            EXPECT_EQ(copy, before.substr(0, copy.size())) << c.name;  // what it held up to the cut
        } else {
            EXPECT_EQ(copy, before) << c.name;  // what it held at the start
        }
        EXPECT_FALSE(any_temporary_file(small.str())) << c.name;
    }
}

// A source that another program rewrites in place or cuts short while it is copied: the copy holds
// what was read and matches its own digest, but it is not a copy of the source, so the item is an
// error, verified or not, and never verified; the file beside it is copied as usual. The change
// comes between two data writes of the copy, so that it lands in the middle every time.
TEST_F(HostileCopy, ASourceThatChangesWhileItIsCopiedIsAnErrorNeverVerified) {
    struct Case {
        const char* name;
        bool verify;
        std::size_t size;
        std::string folder;  // the file lies in this folder of the source (a small file copied by a helper)
        int write;           // the data write before which it changes
        bool truncate;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, verified", true, 3u << 20, "", 2, false},
        {"truncated, verified", true, 3u << 20, "", 2, true},
        {"rewritten in place", false, 20u << 20, "", 2, false},
        {"truncated", false, 20u << 20, "", 2, true},
        {"small file of a new folder rewritten, verified", true, 200'000, "tree", 1, false},
    };
    const std::string changed = "The source changed while it was being copied: the copy at the destination may not match it.";
    for (const Case& c : cases) {
        TempDir d;
        const fs::path top = c.folder.empty() ? d / "src" / "changing.bin" : d / "src" / c.folder;
        const fs::path source = c.folder.empty() ? top : top / "changing.bin";
        write_file(source, pattern(c.size, 'a'));
        write_file(d / "src" / "steady.bin", pattern(5000, 's'));
        // An old file: its modification time moves with any write, however coarse the clock.
        const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
        FaultyCalls faulty;
        faulty.before_write(c.write, [&] {
            const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (c.truncate) {
                EXPECT_EQ(::ftruncate(fd, 100'000), 0);
            } else {
                const std::string other = pattern(std::min<std::size_t>(c.size, 1u << 20), 'A');
                EXPECT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
            }
            ::close(fd);
        });
        const Lines events =
            run_copy_move({top.string(), (d / "src" / "steady.bin").string()}, (d / "dst").string(), false, c.verify, &faulty.calls);
        EXPECT_TRUE(has(events, "Error " + source.string() + ": " + changed)) << c.name << " " << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "Finished 1 1") << c.name << " " << ::testing::PrintToString(events);
        const auto verifying = [&](const fs::path& copy) {
            return std::any_of(events.begin(), events.end(),
                               [&](const std::string& line) { return line.find("Verifying: " + copy.string()) != std::string::npos; });
        };
        EXPECT_FALSE(verifying(d / "dst" / source.lexically_relative(d / "src"))) << c.name;
        EXPECT_EQ(verifying(d / "dst" / "steady.bin"), c.verify) << c.name;
        EXPECT_EQ(read_file(d / "dst" / "steady.bin"), pattern(5000, 's')) << c.name;
        EXPECT_FALSE(any_temporary_file(d / "dst")) << c.name;
    }
}

// A file system mounted inside a moved folder stays where it is, with its content; the rest
// moves. A copy goes into it like cp -r.
TEST_F(HostileCopy, AMountInsideAMovedTreeStaysWithItsContent) {
    struct Case {
        const char* name;
        bool cross_device;
        bool is_move;
    };
    for (const Case& c :
         {Case{"move on one file system", false, true}, Case{"move to another file system", true, true}, Case{"copy", false, false}}) {
        TempDir d;
        write_file(d / "src" / "tree" / "a.txt", "a");
        write_file(d / "src" / "tree" / "sub" / "b.txt", "b");
        MountAt mount(d / "src" / "tree" / "sub" / "mnt", "tmpfs", "size=1m");
        if (!mount.mounted()) GTEST_SKIP() << mount.reason();
        write_file(d / "src" / "tree" / "sub" / "mnt" / "inner.txt", "on the mounted file system");
        std::optional<SmallTmpfs> other;
        std::string destination = (d / "dst").string();
        if (c.cross_device) {
            other.emplace("4m");
            destination = other->str();
        }
        fs::create_directories(destination);
        const std::string mnt = (d / "src" / "tree" / "sub" / "mnt").string();
        const Lines events = run_copy_move({(d / "src" / "tree").string()}, destination, c.is_move);
        EXPECT_EQ(read_file(fs::path(destination) / "tree" / "a.txt"), "a") << c.name;
        EXPECT_EQ(read_file(fs::path(destination) / "tree" / "sub" / "b.txt"), "b") << c.name;
        EXPECT_EQ(read_file(d / "src" / "tree" / "sub" / "mnt" / "inner.txt"), "on the mounted file system") << c.name;
        if (c.is_move) {
            EXPECT_TRUE(
                has(events, "Error " + mnt + ": Mount point: a move does not go into another file system, it stays in place with its content."))
                << c.name << " " << ::testing::PrintToString(events);
            EXPECT_EQ(events.back(), "Finished 2 1") << c.name;
            EXPECT_FALSE(fs::exists(fs::path(destination) / "tree" / "sub" / "mnt" / "inner.txt")) << c.name;
            EXPECT_FALSE(fs::exists(d / "src" / "tree" / "a.txt")) << c.name;
            EXPECT_TRUE(fs::is_directory(d / "src" / "tree" / "sub")) << c.name;  // holds the mount
        } else {
            EXPECT_EQ(events.back(), "Finished 3 0") << c.name;
            EXPECT_EQ(read_file(fs::path(destination) / "tree" / "sub" / "mnt" / "inner.txt"), "on the mounted file system") << c.name;
        }
    }
    // The mount point itself given to a move is refused.
    TempDir d;
    MountAt mount(d / "src" / "volume", "tmpfs", "size=1m");
    write_file(d / "src" / "volume" / "x", "x");
    const Lines events = run_copy_move({(d / "src" / "volume").string()}, (d / "dst").string(), true);
    EXPECT_EQ(events, (Lines{"Totals 0 0",
                             "Error " + (d / "src" / "volume").string() +
                                 ": Mount point: a move does not go into another file system, it stays in place with its content.",
                             "Finished 0 1"}));
    EXPECT_EQ(read_file(d / "src" / "volume" / "x"), "x");
}

// A folder the copy made is swapped for a link to a private folder while a file is copied into it:
// the mode and times meant for the made folder never reach the link's target; the swap is told.
// A move to another file system makes its folders the same way.
TEST_F(HostileCopy, AMadeFolderSwappedForALinkLeavesTheLinksTargetAlone) {
    struct Case {
        const char* name;
        bool is_move;
    };
    for (const Case& c : {Case{"copy", false}, Case{"move to another file system", true}}) {
        TempDir d;
        write_file(d / "S" / "open" / "big.bin", pattern(3u << 20, 'b'));
        ASSERT_EQ(::chmod((d / "S" / "open").c_str(), 01777), 0);
        ASSERT_EQ(::chmod((d / "S").c_str(), 0750), 0);
        fs::create_directories(d / "victim");
        ASSERT_EQ(::chmod((d / "victim").c_str(), 0700), 0);
        std::optional<SmallTmpfs> other;
        fs::path into = d / "D";
        if (c.is_move) {
            other.emplace("16m");
            if (!other->mounted()) GTEST_SKIP() << other->reason();
            into = other->str();
        }
        fs::create_directories(into);
        const fs::path made = into / "S" / "open";
        FaultyCalls faulty;
        faulty.before_write(1, [&] {
            fs::rename(made, into / "S" / "open.away");
            fs::create_directory_symlink(d / "victim", made);
        });
        const Lines events = run_copy_move({(d / "S").string()}, into.string(), c.is_move, false, &faulty.calls);
        struct stat victim;
        ASSERT_EQ(::stat((d / "victim").c_str(), &victim), 0);
        EXPECT_EQ(victim.st_mode & 07777, 0700u) << c.name;
        EXPECT_TRUE(
            has(events, "Error " + made.string() + ": The folder made here was replaced meanwhile: nothing is changed in what took its place."))
            << c.name << " " << ::testing::PrintToString(events);
        // A move keeps the source of a copy that is no longer where the user chose.
        EXPECT_EQ(events.back(), c.is_move ? "Finished 0 2" : "Finished 1 1") << c.name << " " << ::testing::PrintToString(events);
        if (c.is_move) {
            EXPECT_EQ(read_file(d / "S" / "open" / "big.bin"), pattern(3u << 20, 'b'));
        }
        EXPECT_EQ(read_file(into / "S" / "open.away" / "big.bin"), pattern(3u << 20, 'b')) << c.name;
        struct stat parent;
        ASSERT_EQ(::lstat((into / "S").c_str(), &parent), 0);
        EXPECT_EQ(parent.st_mode & 07777, 0750u) << c.name;  // the folder still the one made gets its mode
    }
}

// What `cp -a` keeps: extended attributes, ACLs, owner and set-id bits of files, and the mode,
// times, attributes and default ACL of folders; on one file system a move is a rename and keeps
// everything anyway.
TEST_F(HostileCopy, CopiesAndMovesKeepAttributesAclsOwnersAndModes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files another owner";
    if (run_program({"setfattr", "--version"}).status != 0 || run_program({"setfacl", "--version"}).status != 0) {
        GTEST_SKIP() << "the attr and acl tools are not installed";
    }
    struct Case {
        const char* name;
        bool is_move;
        bool cross_device;
    };
    for (const Case& c : {Case{"copy", false, false}, Case{"copy to another file system", false, true},
                          Case{"move to another file system", true, true}, Case{"move on one file system", true, false}}) {
        TempDir d;
        const fs::path folder = d / "src" / "kept";
        const fs::path file = folder / "tool";
        write_file(file, "#!/bin/sh\n");
        ASSERT_EQ(run_program({"setfattr", "-n", "user.colour", "-v", "blue", file.string()}).status, 0);
        ASSERT_EQ(run_program({"setfacl", "-m", "u:nobody:rw", file.string()}).status, 0);
        ASSERT_EQ(run_program({"setfattr", "-n", "user.kind", "-v", "folder", folder.string()}).status, 0);
        ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:nobody:rx", folder.string()}).status, 0);
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(file.c_str(), 06754), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
        const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old_times, 0), 0);
        struct stat file_before, folder_before;
        ASSERT_EQ(::stat(file.c_str(), &file_before), 0);
        ASSERT_EQ(::stat(folder.c_str(), &folder_before), 0);
        auto attributes = [](const fs::path& p) { return run_program({"getfattr", "-d", "--absolute-names", "-m", "user\\.", p.string()}).out; };
        auto acl = [](const fs::path& p) { return run_program({"getfacl", "-c", "-p", p.string()}).out; };
        auto after_first_line = [](const std::string& text) { return text.substr(std::min(text.size(), text.find('\n'))); };
        const std::string file_attributes = after_first_line(attributes(file));
        const std::string file_acl = acl(file);
        const std::string folder_attributes = after_first_line(attributes(folder));
        const std::string folder_acl = acl(folder);
        ASSERT_NE(file_attributes.find("user.colour=\"blue\""), std::string::npos);
        ASSERT_NE(file_acl.find("user:nobody:rw-"), std::string::npos);

        std::optional<SmallTmpfs> other;
        std::string destination = (d / "dst").string();
        if (c.cross_device) {
            other.emplace("4m");
            destination = other->str();
        }
        const Lines events = run_copy_move({folder.string()}, destination, c.is_move);
        EXPECT_EQ(events.back(), "Finished 1 0") << c.name << " " << ::testing::PrintToString(events);
        const fs::path copied_folder = fs::path(destination) / "kept";
        const fs::path copied = copied_folder / "tool";
        struct stat file_after, folder_after;
        ASSERT_EQ(::stat(copied.c_str(), &file_after), 0) << c.name;
        ASSERT_EQ(::stat(copied_folder.c_str(), &folder_after), 0) << c.name;
        EXPECT_EQ(read_file(copied), "#!/bin/sh\n") << c.name;
        EXPECT_EQ(file_after.st_uid, 65534u) << c.name;
        EXPECT_EQ(file_after.st_gid, 65534u) << c.name;
        EXPECT_EQ(file_after.st_mode & 07777, file_before.st_mode & 07777) << c.name;
        EXPECT_EQ(after_first_line(attributes(copied)), file_attributes) << c.name;
        EXPECT_EQ(acl(copied), file_acl) << c.name;
        EXPECT_EQ(folder_after.st_mode & 07777, folder_before.st_mode & 07777) << c.name;
        EXPECT_EQ(folder_after.st_mtim.tv_sec, 1000000000) << c.name;
        EXPECT_EQ(after_first_line(attributes(copied_folder)), folder_attributes) << c.name;
        EXPECT_EQ(acl(copied_folder), folder_acl) << c.name;
        EXPECT_EQ(fs::exists(folder), !c.is_move) << c.name;
    }
}

// A folder with a default ACL gives the items a copy makes in it nothing the source did not give:
// each takes its source's ACL, or none, as in a copy by `cp -a`.
TEST_F(HostileCopy, CopiesIntoAFolderWithADefaultAclGainNoPermission) {
    if (run_program({"setfacl", "--version"}).status != 0) GTEST_SKIP() << "the acl tools are not installed";
    struct Case {
        const char* name;
        bool is_move;
        bool cross_device;
    };
    for (const Case& c : {Case{"copy", false, false}, Case{"move to another file system", true, true}}) {
        TempDir d;
        const fs::path tree = d / "src" / "tree";
        write_file(tree / "private.txt", "secret");
        write_file(tree / "inner" / "deep.txt", "deeper");
        write_file(tree / "shared.txt", "shared");
        ASSERT_EQ(::chmod((tree / "private.txt").c_str(), 0660), 0);
        ASSERT_EQ(run_program({"setfacl", "-m", "u:4243:r", (tree / "shared.txt").string()}).status, 0);
        const Lines names = {"", "/inner", "/inner/deep.txt", "/private.txt", "/shared.txt"};

        std::optional<SmallTmpfs> other;
        fs::path destination = d / "dst";
        fs::path reference = d / "reference";
        if (c.cross_device) {
            other.emplace("4m");
            destination = *other / "dst";
            reference = *other / "reference";
        }
        for (const fs::path& folder : {destination, reference}) {
            fs::create_directories(folder);
            ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:4242:rwx", folder.string()}).status, 0);
        }
        ASSERT_EQ(run_program({"cp", "-a", tree.string(), reference.string()}).status, 0);
        const Lines events = run_copy_move({tree.string()}, destination.string(), c.is_move);
        EXPECT_EQ(events.back(), "Finished 3 0") << c.name << " " << ::testing::PrintToString(events);
        for (const std::string& name : names) {
            auto acl = [&](const fs::path& root) { return run_program({"getfacl", "-c", "-p", (root / "tree").string() + name}).out; };
            EXPECT_EQ(acl(destination), acl(reference)) << c.name << ": tree" << name;
            EXPECT_EQ(acl(destination).find("4242"), std::string::npos) << c.name << ": tree" << name;
        }
    }
}

//-----------------------------------------------------------------------------
// Another user: folders it cannot read, owners it cannot give
//-----------------------------------------------------------------------------

constexpr uid_t nobody = 65534;

// The sanitizer options of this run for a child run as nobody: each suppressions file they name is
// copied into `readable` (a folder nobody can reach), where the child reads it.
std::vector<std::string> sanitizer_options_for_nobody(const fs::path& readable) {
    std::vector<std::string> assignments;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        std::string options;
        std::size_t pos = 0;
        const std::string all = value;
        while (pos <= all.size()) {
            const std::size_t end = std::min(all.find_first_of(": ", pos), all.size());
            std::string option = all.substr(pos, end - pos);
            if (option.starts_with("suppressions=")) {
                const fs::path copy = readable / (std::string(name) + ".supp");
                fs::copy_file(option.substr(std::strlen("suppressions=")), copy, fs::copy_options::overwrite_existing);
                fs::permissions(copy, fs::perms(0644));
                option = "suppressions=" + copy.string();
            }
            if (!option.empty()) options += (options.empty() ? "" : ":") + option;
            pos = end + 1;
        }
        assignments.push_back(std::string(name) + "=" + options);
    }
    return assignments;
}

// Runs the copy probe as the user nobody, with `readable` (a folder nobody can reach) for what it
// needs to read; its event lines, the last one "Finished …".
void run_as_nobody(const fs::path& readable, const std::vector<std::string>& arguments, Lines& lines) {
    std::vector<std::string> argv = {"env"};
    for (std::string& assignment : sanitizer_options_for_nobody(readable)) argv.push_back(std::move(assignment));
    argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUENNEL_COPY_PROBE});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const quennel::test::ProgramResult result = run_program(argv);
    ASSERT_EQ(result.status, 0) << result.err;
    lines.clear();
    std::size_t pos = 0;
    while (pos < result.out.size()) {
        const std::size_t end = result.out.find('\n', pos);
        lines.push_back(result.out.substr(pos, end - pos));
        pos = end == std::string::npos ? result.out.size() : end + 1;
    }
    ASSERT_FALSE(lines.empty()) << result.err;
    ASSERT_TRUE(lines.back().starts_with("Finished ")) << ::testing::PrintToString(lines) << result.err;
}

void give_to_nobody(const fs::path& root) {
    ASSERT_EQ(::chown(root.c_str(), nobody, nobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
}

// A folder that the user cannot read is an error of the operation; a move leaves it, and the
// folders holding it, where they are.
TEST_F(HostileCopy, AFolderTheUserCannotReadIsReportedAndKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the copy as another user";
    for (const bool is_move : {false, true}) {
        TempDir d;
        ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
        write_file(d / "src" / "tree" / "a.txt", "a");
        write_file(d / "src" / "tree" / "locked" / "secret.txt", "s");
        fs::create_directories(d / "dst");
        give_to_nobody(d / "src");
        give_to_nobody(d / "dst");
        // The locked folder is root's own, readable by root only.
        ASSERT_EQ(::chown((d / "src" / "tree" / "locked").c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod((d / "src" / "tree" / "locked").c_str(), 0700), 0);
        std::vector<std::string> arguments = {(d / "dst").string(), (d / "src" / "tree").string()};
        if (is_move) arguments.insert(arguments.begin(), "--move");
        Lines events;
        ASSERT_NO_FATAL_FAILURE(run_as_nobody(d.path(), arguments, events)) << (is_move ? "move" : "copy");
        const std::string label = is_move ? "move" : "copy";
        EXPECT_TRUE(has(events, "Error " + (d / "src" / "tree" / "locked").string() +
                                    ": Folder not readable, its content is not copied: " + os_error_text(EACCES)))
            << label << " " << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "Finished 1 1") << label;
        EXPECT_EQ(read_file(d / "dst" / "tree" / "a.txt"), "a") << label;
        EXPECT_EQ(read_file(d / "src" / "tree" / "locked" / "secret.txt"), "s") << label;
        EXPECT_EQ(fs::exists(d / "src" / "tree" / "a.txt"), !is_move) << label;
    }
}

// Without root, a copy keeps the set-id bits only of files whose owner it keeps: the user's own.
TEST_F(HostileCopy, ACopyByAnotherUserKeepsSetIdBitsOnlyOfItsOwnFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the copy as another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    write_file(dir / "src" / "own", "o");
    write_file(dir / "src" / "roots", "r");
    fs::create_directories(dir / "dst");
    give_to_nobody(dir / "src");
    give_to_nobody(dir / "dst");
    ASSERT_EQ(::chmod((dir / "src" / "own").c_str(), 04755), 0);
    ASSERT_EQ(::chown((dir / "src" / "roots").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((dir / "src" / "roots").c_str(), 04755), 0);
    Lines events;
    ASSERT_NO_FATAL_FAILURE(run_as_nobody(dir.path(), {dst(), src() + "/own", src() + "/roots"}, events));
    EXPECT_EQ(events.back(), "Finished 2 0") << ::testing::PrintToString(events);
    struct stat own, roots;
    ASSERT_EQ(::stat((dir / "dst" / "own").c_str(), &own), 0);
    ASSERT_EQ(::stat((dir / "dst" / "roots").c_str(), &roots), 0);
    EXPECT_EQ(own.st_mode & 07777, 04755u);
    EXPECT_EQ(roots.st_mode & 07777, 0755u);
    EXPECT_EQ(roots.st_uid, nobody);
}

//-----------------------------------------------------------------------------
// Trees deeper than the path limit
//-----------------------------------------------------------------------------

// 30 folders of 200-byte names below `root` (far beyond PATH_MAX), a file at level 15 and one at
// the bottom, made through open folders.
constexpr int deep_levels = 30;

std::string level_name(int level) { return std::string(190, static_cast<char>('a' + level % 26)) + "_" + std::to_string(level); }

int open_level(const fs::path& root, int levels) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && fd >= 0; ++level) {
        const int next = ::openat(fd, level_name(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

void make_deep_tree(const fs::path& root) {
    fs::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < deep_levels; ++level) {
        ASSERT_EQ(::mkdirat(fd, level_name(level).c_str(), 0755), 0);
        const int next = ::openat(fd, level_name(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (level == 15 || level == deep_levels - 1) {
            const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            const std::string content = "level " + std::to_string(level);
            ASSERT_EQ(::write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
            ::close(file);
        }
    }
    ::close(fd);
}

// The content of f.txt at a level, or "-" when it cannot be read.
std::string read_deep(const fs::path& root, int level) {
    const int folder = open_level(root, level + 1);
    if (folder < 0) return "-";
    const int file = ::openat(folder, "f.txt", O_RDONLY | O_CLOEXEC);
    ::close(folder);
    if (file < 0) return "-";
    char buffer[64];
    const ssize_t n = ::read(file, buffer, sizeof buffer);
    ::close(file);
    return n < 0 ? "-" : std::string(buffer, static_cast<std::size_t>(n));
}

TEST_F(HostileCopy, ATreeDeeperThanThePathLimitIsCopiedAndMovedWhole) {
    struct Case {
        const char* name;
        bool is_move;
        bool verify;
        bool cross_device;
    };
    for (const Case& c : {Case{"copy", false, false, false}, Case{"verified copy to another file system", false, true, true},
                          Case{"move on one file system", true, false, false}, Case{"move to another file system", true, false, true}}) {
        TempDir d;
        make_deep_tree(d / "src" / "deep");
        std::optional<SmallTmpfs> other;
        std::string destination = (d / "dst").string();
        if (c.cross_device) {
            other.emplace("8m");
            destination = other->str();
        }
        fs::create_directories(destination);
        const Lines events = run_copy_move({(d / "src" / "deep").string()}, destination, c.is_move, c.verify);
        EXPECT_EQ(events.front(), "Totals 2 16") << c.name;
        EXPECT_EQ(events.back(), "Finished 2 0") << c.name << " " << ::testing::PrintToString(events);
        EXPECT_EQ(read_deep(fs::path(destination) / "deep", 15), "level 15") << c.name;
        EXPECT_EQ(read_deep(fs::path(destination) / "deep", deep_levels - 1), "level 29") << c.name;
        EXPECT_EQ(fs::exists(d / "src" / "deep"), !c.is_move) << c.name;  // a move prunes every emptied folder
        if (!c.is_move) {
            EXPECT_EQ(read_deep(d / "src" / "deep", deep_levels - 1), "level 29") << c.name;
        }
        // The test folder's own removal goes by paths, which these trees are too deep for.
        for (const fs::path& tree : {d / "src" / "deep", fs::path(destination) / "deep"}) {
            if (fs::exists(tree)) {
                EXPECT_EQ(remove_permanently(tree.string()), std::nullopt) << c.name;
            }
        }
    }
}

//-----------------------------------------------------------------------------
// Copies onto themselves, and Rename answers that cannot be used
//-----------------------------------------------------------------------------

// A file copied into its own folder is asked about: Rename makes the copy, Replace and Skip leave
// the file as it is. A move onto itself is refused.
TEST_F(HostileCopy, AFileCopiedOntoItselfIsAskedAboutAndNeverReplaced) {
    struct Case {
        const char* name;
        std::vector<OpAnswer> answers;  // none: the queue's Cancel at the question
        Lines tail;                     // the last events
        const char* made;
    };
    const std::vector<Case> cases = {
        {"replace", {OpAnswer::Replace{}}, {"Finished 0 0"}, nullptr},
        {"replace all", {OpAnswer::ReplaceAll{}}, {"Finished 0 0"}, nullptr},
        {"skip", {OpAnswer::Skip{}}, {"Finished 0 0"}, nullptr},
        {"skip all", {OpAnswer::SkipAll{}}, {"Finished 0 0"}, nullptr},
        {"rename", {OpAnswer::Rename{"f (2).txt"}}, {"Finished 1 0"}, "f (2).txt"},
        {"cancel", {}, {"Canceled"}, nullptr},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_file(d / "folder" / "f.txt", "mine");
        const ino_t inode = test::inode_of(d / "folder" / "f.txt");
        std::size_t answered = 0;
        WorkerRun run({(d / "folder" / "f.txt").string()}, (d / "folder").string(), false, false);
        const Lines events = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answer_channel) {
            if (!event.get_if<OpEvent::Conflict>()) return;
            if (c.answers.empty()) {
                run.control().cancel();
                ++answered;
            } else if (answered < c.answers.size()) {
                answer_channel.send(c.answers[answered++]);
            }
        });
        EXPECT_EQ(answered, 1u) << c.name;
        EXPECT_EQ(events[1], "Conflict " + (d / "folder" / "f.txt").string()) << c.name;
        EXPECT_EQ(events.back(), c.tail.back()) << c.name;
        EXPECT_EQ(test::inode_of(d / "folder" / "f.txt"), inode) << c.name;
        EXPECT_EQ(read_file(d / "folder" / "f.txt"), "mine") << c.name;
        EXPECT_EQ(tree_of(d / "folder").size(), c.made ? 2u : 1u) << c.name;
        if (c.made) {
            EXPECT_EQ(read_file(d / "folder" / c.made), "mine") << c.name;
        }
    }
    TempDir d;
    write_file(d / "folder" / "f.txt", "mine");
    EXPECT_EQ(
        run_copy_move({(d / "folder" / "f.txt").string()}, (d / "folder").string(), true),
        (Lines{"Totals 1 4", "Error " + (d / "folder" / "f.txt").string() + ": The source and the target are the same item.", "Finished 0 1"}));
}

// A Rename answer that cannot be used is asked again, saying why.
TEST_F(HostileCopy, ARenameThatCannotBeUsedIsAskedAgainWithItsReason) {
    write_file(dir / "src" / "f", "new");
    write_file(dir / "dst" / "f", "old");
    write_file(dir / "dst" / "taken", "keep");
    const std::vector<OpAnswer> answers = {OpAnswer::Rename{"../escape"}, OpAnswer::Rename{""}, OpAnswer::Rename{"taken"},
                                           OpAnswer::Rename{"free"}};
    std::size_t answered = 0;
    WorkerRun run({src() + "/f"}, dst(), false, false);
    const Lines events = run.events([&](const OpEvent& event, quennel::Sender<OpAnswer>& answer_channel) {
        if (event.get_if<OpEvent::Conflict>()) answer_channel.send(answers.at(answered++));
    });
    const Lines conflicts(events.begin() + 1, events.begin() + 5);
    EXPECT_EQ(conflicts,
              (Lines{"Conflict " + dst() + "/f", "Conflict " + dst() + "/f (\"../escape\" is not a valid file name: choose another one.)",
                     "Conflict " + dst() + "/f (\"\" is not a valid file name: choose another one.)",
                     "Conflict " + dst() + "/taken (\"taken\" already exists too: choose another name.)"}));
    EXPECT_EQ(events.back(), "Finished 1 0");
    EXPECT_EQ(read_file(dir / "dst" / "free"), "new");
    EXPECT_EQ(read_file(dir / "dst" / "taken"), "keep");
    EXPECT_EQ(read_file(dir / "dst" / "f"), "old");
    EXPECT_FALSE(fs::exists(dir / "escape"));
}

//-----------------------------------------------------------------------------
// Verification that must not hang
//-----------------------------------------------------------------------------

// Something else put in place of a copy just before it is read back: refused at once, never waited
// on; a cancel stops the reading of a huge file within a block.
TEST_F(HostileCopy, VerificationNeverWaitsOnWhatReplacedACopy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> swap;
        std::string error;  // of the swapped copy
        bool cancel = false;
    };
    const std::string prefix = "Could not verify: ";
    const std::vector<Case> cases = {
        {"a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         prefix + "The copy is no longer a regular file."},
        {"a link to a device",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink("/dev/zero", p);
         },
         prefix + os_error_text(ELOOP)},
        {"a huge file, canceled",
         [](const fs::path& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0);  // 1 TiB of holes: minutes of reading
             ::close(fd);
         },
         "", true},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_file(d / "src" / "a", "aaa");
        write_file(d / "src" / "b", "bbb");
        std::atomic<quennel::OperationControl*> control{nullptr};
        FileSystemCalls calls = real_file_system_calls();
        const fs::path victim = d / "dst" / "a";
        std::atomic<bool> swapped{false};
        calls.open_read_back = [&, open = calls.open_read_back](const char* path) {
            if (fs::path(path) == victim && !swapped.exchange(true)) {
                c.swap(victim);
                if (c.cancel) {
                    while (control.load() == nullptr) std::this_thread::yield();
                    control.load()->cancel();
                }
            }
            return open(path);
        };
        const auto start = std::chrono::steady_clock::now();
        WorkerRun run({(d / "src" / "a").string(), (d / "src" / "b").string()}, (d / "dst").string(), false, true, &calls);
        control = &run.control();
        const Lines events = run.events();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name;
        if (c.cancel) {
            EXPECT_EQ(events.back(), "Finished 2 0") << c.name << " " << ::testing::PrintToString(events);
        } else {
            EXPECT_TRUE(has(events, "Error " + victim.string() + ": " + c.error)) << c.name << " " << ::testing::PrintToString(events);
            EXPECT_EQ(events.back(), "Finished 1 1") << c.name;  // the copy not verified is the error, not also done
        }
    }
}

//-----------------------------------------------------------------------------
// Sparse files, and copies cut short
//-----------------------------------------------------------------------------

// A 100 MiB file holding 4 KiB of data fits a 5 MiB disk: its holes stay holes.
// 100 MiB holding 4 KiB of data in the middle.
void make_sparse(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data = pattern(4096, 's');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 50 << 20), 4096);
    ASSERT_EQ(::ftruncate(fd, 100 << 20), 0);
    ::close(fd);
}

TEST_F(HostileCopy, ASparseFileKeepsItsHolesOnASmallDisk) {
    const fs::path source = dir / "src" / "sparse.img";
    make_sparse(source);
    const quennel::Result<Digest> digest = sha256_file(source.string());
    ASSERT_TRUE(digest.ok());
    struct Case {
        const char* name;
        bool is_move;
        bool verify;
    };
    for (const Case& c : {Case{"copy", false, false}, Case{"verified copy", false, true}, Case{"move", true, false}}) {
        SmallTmpfs small("5m");
        if (!small.mounted()) GTEST_SKIP() << small.reason();
        const fs::path work = dir / c.name;
        make_sparse(work / "sparse.img");
        const Lines events = run_copy_move({(work / "sparse.img").string()}, small.str(), c.is_move, c.verify);
        EXPECT_EQ(events.back(), "Finished 1 0") << c.name << " " << ::testing::PrintToString(events);
        struct stat st;
        ASSERT_EQ(::stat((small / "sparse.img").c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_size, 100 << 20) << c.name;
        EXPECT_LT(st.st_blocks * 512, 1 << 20) << c.name;
        const quennel::Result<Digest> copied = sha256_file((small / "sparse.img").string());
        ASSERT_TRUE(copied.ok()) << c.name;
        EXPECT_EQ(*copied, *digest) << c.name;
        EXPECT_EQ(fs::exists(work / "sparse.img"), !c.is_move) << c.name;
    }
}

// A copy killed in the middle leaves its temporary file; the next copy into that folder removes
// it, and leaves alone those of processes still running.
TEST_F(HostileCopy, TheTemporaryFileOfAKilledCopyGoesAtTheNextCopy) {
    write_file(dir / "src" / "big", pattern(4u << 20, 'b'));
    write_file(dir / "src" / "next", "next");
    fs::create_directories(dir / "dst");
    // A temporary file of a running process (this one) is not stale.
    const std::string alive = ".other.quennel-tmp-" + std::to_string(::getpid()) + "-7";
    write_file(dir / "dst" / alive, "in use");
    pid_t probe_pid = 0;
    ASSERT_NO_FATAL_FAILURE(kill_copy_at_first_write(dst(), src() + "/big", probe_pid));
    std::vector<std::string> left;
    for (const std::string& name : tree_of(dir / "dst")) {
        if (name != alive) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(temporary_copy_owner(left[0]), std::optional<long>(probe_pid));

    EXPECT_EQ(run_copy_move({src() + "/next"}, dst(), false).back(), "Finished 1 0");
    EXPECT_EQ(tree_of(dir / "dst"), (Lines{alive, "next"}));
    EXPECT_EQ(read_file(dir / "dst" / "next"), "next");
}

// Files copied into a folder the copy made take their names only once whole: a name refused or
// taken meanwhile leaves nothing of the copy (and what took the name as it was), and a file system
// that makes no unnamed files gets the same copies through temporary files, asked once per folder.
TEST_F(HostileCopy, FilesOfANewFolderTakeTheirNamesOnlyWhenWhole) {
    const std::string io = os_error_text(EIO);
    const std::string taken = os_error_text(EEXIST);
    struct Case {
        const char* name;
        std::function<void(FaultyCalls&, const fs::path& tree)> fault;
        Lines errors;       // "<file>: <error>" for each file reported
        Lines left;         // what the new folder holds afterwards
        std::string a;      // the content of its "a", if any
        int unnamed_tries;  // -1: not counted
    };
    const Case cases[] = {
        {"naming refused", [](FaultyCalls& f, const fs::path&) { f.fail_link(EIO); }, {"a: " + io, "b: " + io, "c: " + io}, {}, "", -1},
        {"name taken meanwhile",
         [](FaultyCalls& f, const fs::path& tree) { f.before_write(1, [tree] { write_file(tree / "a", "theirs"); }); },
         {"a: " + taken},
         {"a", "b", "c"},
         "theirs",
         -1},
        {"no unnamed files", [](FaultyCalls& f, const fs::path&) { f.no_unnamed_files(); }, {}, {"a", "b", "c"}, pattern(5000, 'a'), 1},
    };
    for (const Case& c : cases) {
        TempDir d;
        const fs::path source = d / "src" / "tree";
        for (const char* name : {"a", "b", "c"}) write_file(source / name, pattern(5000, name[0]));
        fs::create_directories(d / "dst");
        const fs::path tree = d / "dst" / "tree";
        FaultyCalls faulty;
        c.fault(faulty, tree);
        const Lines events = run_copy_move({source.string()}, (d / "dst").string(), false, false, &faulty.calls);
        Lines errors;
        for (const std::string& line : events) {
            if (line.starts_with("Error " + source.string() + "/")) errors.push_back(line.substr(7 + source.string().size()));
        }
        std::sort(errors.begin(), errors.end());
        EXPECT_EQ(errors, c.errors) << c.name << " " << ::testing::PrintToString(events);
        EXPECT_EQ(events.back(), "Finished " + std::to_string(3 - c.errors.size()) + " " + std::to_string(c.errors.size())) << c.name;
        EXPECT_EQ(tree_of(tree), c.left) << c.name;
        if (!c.left.empty()) {
            EXPECT_EQ(read_file(tree / "a"), c.a) << c.name;
            EXPECT_EQ(read_file(tree / "b"), pattern(5000, 'b')) << c.name;
            EXPECT_EQ(read_file(tree / "c"), pattern(5000, 'c')) << c.name;
        }
        if (c.unnamed_tries >= 0) {
            EXPECT_EQ(faulty.unnamed_tries.load(), c.unnamed_tries) << c.name;
        }
    }
}

// A copy killed in the middle of a file of a folder it made leaves no file there: neither a part
// under the file's name nor a temporary file; the next copy completes.
TEST_F(HostileCopy, ACopyKilledInANewFolderLeavesNoFileThere) {
    write_file(dir / "src" / "tree" / "small", pattern(64 << 10, 's'));
    fs::create_directories(dir / "dst");
    pid_t probe_pid = 0;
    ASSERT_NO_FATAL_FAILURE(kill_copy_at_first_write(dst(), src() + "/tree", probe_pid));
    EXPECT_EQ(tree_of(dir / "dst"), (Lines{"tree"}));

    EXPECT_EQ(run_copy_move({src() + "/tree"}, dst(), false).back(), "Finished 1 0");
    EXPECT_EQ(tree_of(dir / "dst"), (Lines{"tree", "tree/small"}));
    EXPECT_EQ(read_file(dir / "dst" / "tree" / "small"), pattern(64 << 10, 's'));
}

}  // namespace
}  // namespace quennelops
