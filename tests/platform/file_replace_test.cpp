/*
 * Checks that write_file_replacing puts new content in place entirely or not at all, on real files
 * in temporary folders. Failures are brought about at different steps, by a file-size limit, by a
 * target that cannot be replaced and by a missing folder. After most calls the folder is listed,
 * since a temporary file left behind would show up there.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_files.h"
#include "support/temp_dir.h"

namespace quennel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Directory iteration has no fixed order, so the names are sorted before they are compared.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The mask drops the file type bits and keeps the permission and set-id bits. The zeroed struct
// makes a failed stat read as mode 0, which matches no expectation.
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

    chmod(path.c_str(), 0644);
    ASSERT_TRUE(write_file_replacing(path, "second, longer").ok());
    EXPECT_EQ(read_file(path), "second, longer");
    EXPECT_EQ(mode_of(path), 0644u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"f.txt"});
}

// Holds the process's file-size limit low so that writes fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Only when it is
        // ignored does the write return an error.
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered, because an unprivileged process could not raise the hard
        // one again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler, so no write can meet the low limit with
        // the default action in force.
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
        // The 4096 bytes pass the 16-byte limit partway. The limit covers the whole process, so it
        // ends with this block, before the checks.
        FileSizeLimit limit(16);
        status = write_file_replacing(path, std::string(4096, 'x'));
    }
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(read_file(path), "old content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(FileReplace, FailedRenameLeavesNoTemporary) {
    TempDir dir;
    // The target is a folder with something in it, and a file cannot be renamed over a folder.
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
    fs::create_symlink("real/file", dir / "link1");     // relative target
    fs::create_symlink(dir / "link1", dir / "link2");   // a chain
    // The relative target of link1 counts from the folder that holds link1, not from the working
    // directory.
    EXPECT_EQ(resolve_link_target((dir / "link2").string()), (dir / "real/file").string());
    ASSERT_TRUE(write_file_replacing((dir / "link2").string(), "new").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(read_file(dir / "real" / "file"), "new");
    EXPECT_EQ(entries(dir / "real"), std::vector<std::string>{"file"});

    // A loop of links is replaced by the file itself rather than followed forever.
    fs::create_symlink(dir / "loop_b", dir / "loop_a");
    // This closes the loop: loop_a leads to loop_b and back.
    fs::create_symlink(dir / "loop_a", dir / "loop_b");
    ASSERT_TRUE(write_file_replacing((dir / "loop_a").string(), "x").ok());
    EXPECT_EQ(read_file(dir / "loop_a"), "x");
}

}  // namespace
}  // namespace quennel
