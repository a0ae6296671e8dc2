// Batched first reads on a temporary folder: what each kind of entry gives, that nothing blocks or
// stays open, and that the ring's slots serve call after call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/batch_reads.h"
#include "platform/local_files.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Why the reads cannot be tried on the folder here, if they cannot: the system may refuse rings
// altogether (a sysctl), and the search batches reads only on the disk file systems that take
// reads that do not wait (memory and layered ones refuse them).
std::string untried(const TempDir& dir) {
    std::ifstream in("/proc/sys/kernel/io_uring_disabled");
    int disabled = 0;
    if (in >> disabled && disabled != 0) return "rings refused by the system";
    struct statfs fs {};
    if (::statfs(dir.str().c_str(), &fs) != 0) return "no file system type";
    if (fs.f_type != EXT4_SUPER_MAGIC && fs.f_type != XFS_SUPER_MAGIC && fs.f_type != BTRFS_SUPER_MAGIC)
        return "temporary folder on a file system whose reads are not batched";
    return {};
}

TEST(BatchReads, EachFileGivesItsStartOrItsError) {
    TempDir dir;
    write_file(dir / "short", "hello");
    write_file(dir / "empty", "");
    write_file(dir / "exact", "12345678");
    write_file(dir / "long", "0123456789abcdef");
    fs::create_symlink(dir / "short", dir / "link");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A writer that writes nothing: a blocking read would wait for it.
    UniqueFd writer(::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());

    if (const std::string why = untried(dir); !why.empty()) GTEST_SKIP() << why;
    BatchReads reads(8);
    ASSERT_TRUE(reads.available());
    UniqueFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());

    struct Case {
        const char* name;
        ssize_t bytes;  // -1: an error
        int error;      // when bytes is -1: that error, or 0 for any
        std::string data;
    };
    const std::vector<Case> cases = {
        {"short", 5, 0, "hello"},
        {"empty", 0, 0, ""},
        // A file that fills the room may go on: the caller reads it itself.
        {"exact", 8, 0, "12345678"},
        {"long", 8, 0, "01234567"},
        {"missing", -1, ENOENT, ""},
        {"link", -1, ELOOP, ""},
        {"folder", -1, 0, ""},
        {"fifo", -1, 0, ""},  // no data yet: an error, no wait
    };
    std::vector<const char*> names;
    for (const Case& c : cases) names.push_back(c.name);
    const std::size_t before = open_descriptors();
    std::vector<BatchReads::Result> results(names.size());
    ASSERT_TRUE(reads.read(folder.get(), names, flags, results));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(results[i].bytes, c.bytes) << c.name;
        if (c.bytes < 0) {
            if (c.error != 0) {
                EXPECT_EQ(results[i].error, c.error) << c.name;
            }
            EXPECT_NE(results[i].error, 0) << c.name;
        }
        EXPECT_EQ(reads.data(i, results[i]), c.data) << c.name;
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(BatchReads, SlotsServeCallAfterCallWhateverTheLastGave) {
    TempDir dir;
    std::vector<std::string> names_held;
    for (std::size_t i = 0; i < BatchReads::max_files; ++i) {
        names_held.push_back("file" + std::to_string(i));
        // Every third name is missing, every fifth a folder: failed opens and failed reads.
        if (i % 3 == 0) continue;
        if (i % 5 == 0) fs::create_directory(dir / names_held.back());
        else write_file(dir / names_held.back(), "content " + std::to_string(i));
    }
    if (const std::string why = untried(dir); !why.empty()) GTEST_SKIP() << why;
    BatchReads reads(64);
    ASSERT_TRUE(reads.available());
    UniqueFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<const char*> names;
    for (const std::string& name : names_held) names.push_back(name.c_str());
    const std::size_t before = open_descriptors();
    std::vector<BatchReads::Result> results(names.size());
    for (int round = 0; round < 200; ++round) {
        // The calls take more and fewer files in turn, so that slots left by one serve the next.
        const std::size_t count = round % 2 == 0 ? names.size() : 1 + round % names.size();
        ASSERT_TRUE(reads.read(folder.get(), std::span(names.data(), count), flags, std::span(results.data(), count)));
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 3 == 0) {
                EXPECT_EQ(results[i].error, ENOENT) << i;
            } else if (i % 5 == 0) {
                EXPECT_EQ(results[i].bytes, -1) << i;
                EXPECT_NE(results[i].error, 0) << i;
            } else {
                EXPECT_EQ(reads.data(i, results[i]), "content " + std::to_string(i)) << i;
            }
        }
    }
    EXPECT_TRUE(reads.available());
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace quennel::test
