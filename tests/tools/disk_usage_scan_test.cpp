// The disk-usage scan on real folders: order and sizes, empty folders, links and mounts not
// entered, progress every 200 files, deep trees (paths past PATH_MAX), allocated sizes equal to
// du's with sparse files and hard links, what cannot be read counted, a cancel giving a
// consistent partial tree, and several walk threads building the same tree as one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "platform/dir_reader.h"
#include "support/temp_dir.h"
#include "support/tool_trees.h"
#include "support/trash_sandbox.h"
#include "tools/disk_usage_scan.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Holds what one run leaves behind. The progress list keeps the messages in the order they were
// received.
struct ScanResult {
    DiskUsageNode root;
    std::vector<DiskUsageProgress> progress;
    UsageUnreadable unreadable;
};

// Runs a whole scan on the calling thread and only then drains the channel, so the messages wait
// in it until the scan returns. The empty stop token can never ask for a stop. std::get throws if
// a message is not a DiskUsageProgress, so this helper only suits scans that send nothing else.
ScanResult scan(const fs::path& folder, std::size_t threads = 1) {
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageCounters counters;
    HelperTeam helpers = HelperTeam::system_threads();
    ScanResult result;
    result.root = scan_disk_usage(*LocalPath::from_text(folder.string()), channel.sender, counters, helpers, threads, {}, result.unreadable);
    while (auto m = channel.receiver.try_recv()) result.progress.push_back(std::get<DiskUsageProgress>(*m));
    return result;
}

// Uses lstat, so a symbolic link is measured itself and not its target. A failed call is recorded
// as a test failure and the zeroed struct is returned, which makes both sizes below 0.
struct stat lstat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}
// st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
// 4,096 bytes.
std::uint64_t allocated(const fs::path& path) { return static_cast<std::uint64_t>(lstat_of(path).st_blocks) * 512; }
std::uint64_t apparent(const fs::path& path) { return static_cast<std::uint64_t>(lstat_of(path).st_size); }

// Looks at direct children only. The pointer points into the node's own vector, so it is valid
// only while that tree is alive and unchanged.
const DiskUsageNode* child_named(const DiskUsageNode& node, std::string_view name) {
    for (const DiskUsageNode& c : node.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// The names of a folder in the order the system lists them.
std::vector<std::string> listing_order(const fs::path& folder) {
    UniqueFd fd;
    EXPECT_EQ(open_folder(*LocalPath::from_text(folder.string()), fd), 0);
    FolderNames names;
    EXPECT_EQ(read_folder_names(fd.get(), names), 0);
    std::vector<std::string> out;
    // Each name is copied into a string of its own, so the result does not depend on the local
    // name buffer.
    for (const FolderName& n : names.names) out.emplace_back(names.name(n));
    return out;
}

// Every folder's size is its own blocks plus its children's, children largest first.
void expect_consistent(const DiskUsageNode& node, const fs::path& path) {
    // Adding one level is enough, because a child folder's size already includes everything below
    // it and the recursion checks that size in turn.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        sum += node.children[i].size;
        if (i > 0) {
            EXPECT_GE(node.children[i - 1].size, node.children[i].size) << path;
        }
        expect_consistent(node.children[i], path / node.children[i].name);
    }
    // Only folders are compared with the disk: a file that is a further name of an inode already
    // counted has size 0 in the tree though lstat reports its blocks. The lstat here takes the
    // full path, so this check cannot be used on trees deeper than PATH_MAX.
    if (node.is_folder) {
        EXPECT_EQ(node.size, sum + allocated(path)) << path;
    }
}

// Counts every node that is not a folder, links included. An empty folder, or one that could not
// be listed, adds 0.
std::uint64_t files_in(const DiskUsageNode& node) {
    if (!node.is_folder) return 1;
    std::uint64_t n = 0;
    for (const DiskUsageNode& c : node.children) n += files_in(c);
    return n;
}

TEST(DiskUsageScan, EqualSizesKeepTheListingOrderAndFoldersSumTheirChildren) {
    TempDir dir;
    constexpr std::size_t block = 64 * 1024;  // whole blocks on every file system of the tests
    write_file(dir / "one.bin", std::string(block, 'x'));
    write_file(dir / "three_a.bin", std::string(3 * block, 'x'));
    write_file(dir / "three_b.bin", std::string(3 * block, 'x'));
    // The folder's size is 128 KiB plus its own blocks. It sorts between the files of 192 KiB and
    // the one of 64 KiB as long as its own blocks stay below 64 KiB.
    write_file(dir / "sub/inner.txt", std::string(2 * block, 'x'));
    const ScanResult r = scan(dir.path());
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.name, dir.path().filename().string());
    ASSERT_EQ(r.root.children.size(), 4u);
    // The two of three blocks first, in the order the listing gave them; then the folder of two
    // blocks (and its own); then the file of one.
    std::vector<std::string> threes;
    for (const std::string& name : listing_order(dir.path())) {
        if (name.starts_with("three")) threes.push_back(name);
    }
    EXPECT_EQ(r.root.children[0].name, threes[0]);
    EXPECT_EQ(r.root.children[1].name, threes[1]);
    const DiskUsageNode& sub = r.root.children[2];
    EXPECT_EQ(sub.name, "sub");
    EXPECT_TRUE(sub.is_folder);
    EXPECT_EQ(sub.size, allocated(dir / "sub/inner.txt") + allocated(dir / "sub"));
    EXPECT_EQ(sub.apparent_size, 2 * block + apparent(dir / "sub"));
    ASSERT_EQ(sub.children.size(), 1u);
    EXPECT_EQ(sub.children[0].name, "inner.txt");
    EXPECT_EQ(sub.children[0].apparent_size, 2 * block);
    EXPECT_FALSE(sub.children[0].is_folder);
    EXPECT_EQ(r.root.children[3].name, "one.bin");
    // Six nodes: the root, three files, the folder and the file in it.
    EXPECT_EQ(count_usage_nodes(r.root), 6u);
    expect_consistent(r.root, dir.path());
    EXPECT_EQ(r.unreadable.count, 0u);
}

TEST(DiskUsageScan, AnEmptyFolderIsOneNodeOfItsOwnBlocks) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    const ScanResult r = scan(dir / "empty");
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.size, allocated(dir / "empty"));
    // du_bytes gives an optional, so this also fails when du produced no number.
    EXPECT_EQ(r.root.size, du_bytes(dir / "empty"));
    EXPECT_TRUE(r.root.children.empty());
    EXPECT_EQ(count_usage_nodes(r.root), 1u);
    EXPECT_EQ(r.root.name, "empty");
}

TEST(DiskUsageScan, AMissingFolderIsOneNodeOfSizeZeroAndSaysSo) {
    TempDir dir;
    const ScanResult r = scan(dir / "gone");
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.size, 0u);
    EXPECT_EQ(count_usage_nodes(r.root), 1u);
    // The scan still returns a folder node for the root; the unreadable count is what tells a
    // missing folder from an empty one.
    EXPECT_EQ(r.unreadable.count, 1u);
}

TEST(DiskUsageScan, LinksAreLeavesAndTheirTargetsAreNotVisited) {
    TempDir dir;
    write_file(dir / "outside/big.bin", std::string(1000, 'x'));
    write_file(dir / "tree/file.bin", std::string(7, 'x'));
    fs::create_directory_symlink(dir / "outside", dir / "tree/folder_link");
    fs::create_symlink(dir / "outside/big.bin", dir / "tree/file_link");
    const ScanResult r = scan(dir / "tree");
    for (const char* name : {"folder_link", "file_link"}) {
        const DiskUsageNode* link = child_named(r.root, name);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_FALSE(link->is_folder) << name;
        EXPECT_TRUE(link->children.empty()) << name;
        // The link's own size: the length of the text it holds.
        EXPECT_EQ(link->apparent_size, fs::read_symlink(dir / "tree" / name).string().size()) << name;
        EXPECT_EQ(link->size, allocated(dir / "tree" / name)) << name;
    }
    // Following either link would add at least the 1,000 bytes of big.bin. Without that the
    // children are 7 bytes plus the two link texts, which stay well under 1,000 for a temporary
    // path of ordinary length.
    EXPECT_LT(r.root.apparent_size, 1000u + apparent(dir / "tree"));
}

TEST(DiskUsageScan, ProgressIsSentEachTime200MoreFilesWereCounted) {
    struct Case {
        int files;
        std::vector<std::uint64_t> progress_files;
    };
    // 199 files stay one short of the first message and 200 reach it exactly. The case of 450
    // leaves its list empty because it is checked separately below.
    for (const Case& c : {Case{199, {}}, Case{200, {200}}, Case{450, {}}}) {
        TempDir dir;
        // Files in folders of 150: the counts pass 200 and 400 inside the second and third.
        for (int i = 0; i < c.files; ++i) write_file(dir / ("f" + std::to_string(i / 150)) / ("n" + std::to_string(i)), "ab");
        const ScanResult r = scan(dir.path());
        EXPECT_EQ(files_in(r.root), static_cast<std::uint64_t>(c.files));
        // All files hold two bytes, so the blocks of one stand for each of them.
        const std::uint64_t each = c.files == 0 ? 0 : allocated(dir / "f0" / "n0");
        if (c.files == 450) {
            ASSERT_EQ(r.progress.size(), 2u);
            // Only the crossing of 200 and 400 is fixed here, not the exact count at which a
            // message goes out. A third message would need 600 files.
            EXPECT_GE(r.progress[0].files, 200u);
            EXPECT_GE(r.progress[1].files, 400u);
            // The byte count covers files alone, without the folders' own blocks, and belongs to
            // the same moment as the file count.
            EXPECT_EQ(r.progress[1].bytes, r.progress[1].files * each);
        } else {
            ASSERT_EQ(r.progress.size(), c.progress_files.size()) << c.files;
            for (std::size_t i = 0; i < c.progress_files.size(); ++i) {
                EXPECT_EQ(r.progress[i].files, c.progress_files[i]);
                EXPECT_EQ(r.progress[i].bytes, c.progress_files[i] * each);
            }
        }
    }
}

TEST(DiskUsageScan, ADeepTreeIsWalkedWithoutRecursion) {
    TempDir dir;
    fs::path deep = dir / "d";
    constexpr int depth = 600;  // 1,200 bytes of path below the temporary folder
    for (int i = 0; i < depth; ++i) deep /= "d";
    fs::create_directories(deep);
    write_file(deep / "leaf.bin", std::string(3, 'x'));
    const ScanResult r = scan(dir.path());
    // The starting "d" and the 600 below it make 601 folders; the root and the leaf bring the
    // count to 603, which is depth + 3.
    EXPECT_EQ(count_usage_nodes(r.root), static_cast<std::uint64_t>(depth) + 3);
}

TEST(DiskUsageScan, AChainPastTheLongestPathIsWalkedToItsEnd) {
    // 3,000 folders: about 9,000 bytes of path, more than twice what one path may hold.
    TempDir dir;
    constexpr int depth = 3000;
    make_folder_chain(dir.path(), depth, "dd", "leaf.bin", "abc");
    const std::optional<std::uint64_t> du = du_bytes(dir.path());
    // The tree does not change between the runs, so the one du figure taken above serves for both
    // thread counts.
    for (const std::size_t threads : {1u, 4u}) {
        const ScanResult r = scan(dir.path(), threads);
        // The 3,000 folders of the chain, the root and the leaf file.
        EXPECT_EQ(count_usage_nodes(r.root), static_cast<std::uint64_t>(depth) + 2) << threads;
        EXPECT_EQ(files_in(r.root), 1u) << threads;
        EXPECT_EQ(r.unreadable.count, 0u) << threads;
        EXPECT_EQ(r.root.size, du) << threads;
    }
    // Takes the chain down with the same depth and names it was built with, while the temporary
    // folder still exists.
    remove_folder_chain(dir.path(), depth, "dd", "leaf.bin");
}

TEST(DiskUsageScan, SizesAreAllocatedBlocksWithEachInodeOnceAsDuCountsThem) {
    // A sparse file of 1 GiB holding 4 KiB of data and a 1 MiB file with three names: what du
    // counts is what the scan counts, on the temporary folder's file system and on tmpfs.
    TempDir dir;
    std::vector<fs::path> places{dir / "disk"};
    // Declared outside the loop so that the mount lasts until the end of the test.
    const quennel::test::TmpfsMount memory("tmpfs", "mode=0755");
    const bool tmpfs = memory.mounted();
    if (tmpfs) places.push_back(memory.path());
    for (const fs::path& place : places) {
        write_file(place / "sparse.bin", "");
        {
            const int fd = ::open((place / "sparse.bin").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            const std::string data(4096, 'd');
            // The data goes at offset 512 MiB, leaving a hole before it; the ftruncate below then
            // extends the length to 1 GiB with a second hole and no new data.
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 512 << 20), 4096);
            ASSERT_EQ(::ftruncate(fd, 1 << 30), 0);
            ::close(fd);
        }
        write_file(place / "linked/one.bin", std::string(1 << 20, 'l'));
        fs::create_directories(place / "other");
        fs::create_hard_link(place / "linked/one.bin", place / "linked/two.bin");
        fs::create_hard_link(place / "linked/one.bin", place / "other/three.bin");
        write_file(place / "small.txt", "tiny");
        // With three threads the names of the linked file, spread over two folders, may be met by
        // different threads, and the blocks must still be counted once.
        const ScanResult r = scan(place, 3);
        EXPECT_EQ(r.root.size, du_bytes(place)) << place;
        EXPECT_EQ(r.root.apparent_size, du_bytes(place, true)) << place;
        // Counting the 1 MiB file once leaves the total a little above 1 MiB. Counting it for each
        // of its three names would reach 3 MiB and fail here, as would taking the sparse file by
        // its length.
        EXPECT_LT(r.root.size, 3u << 20) << place;
        // The sparse file's allocated size is its data, the apparent one its length.
        const DiskUsageNode* sparse = child_named(r.root, "sparse.bin");
        ASSERT_NE(sparse, nullptr);
        EXPECT_EQ(sparse->apparent_size, 1u << 30);
        EXPECT_EQ(sparse->size, allocated(place / "sparse.bin"));
        // One of the three names carries the blocks, the others 0.
        std::uint64_t linked = 0;
        // Both folders are summed because the test does not fix which of the three names carries
        // the blocks.
        for (const char* folder : {"linked", "other"}) {
            for (const DiskUsageNode& c : child_named(r.root, folder)->children) linked += c.size;
        }
        EXPECT_EQ(linked, allocated(place / "linked/one.bin")) << place;
        expect_consistent(r.root, place);
    }
    // The skip comes after the loop, so the checks on the temporary folder have already run and
    // any failure in them is recorded.
    if (!tmpfs) GTEST_SKIP() << "tmpfs not mounted (no right to mount); the temporary folder's file system was checked";
}

TEST(DiskUsageScan, WhatCannotBeReadIsCountedWithItsPath) {
    // As a user without root's rights: a folder of mode 0 cannot be listed.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The temporary folder was opened to other users above, since the scan runs under a user who
    // must be able to enter it.
    write_file(dir / "open/a.bin", "aaaa");
    write_file(dir / "locked/hidden.bin", std::string(100000, 'h'));
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    // The callback can hand back only a string, so the unreadable count, the file count and the
    // unreadable paths are packed into one, separated by newlines, and compared outside.
    const std::optional<std::string> seen = run_without_root([&] {
        const ScanResult r = scan(dir.path(), 2);
        std::string out = std::to_string(r.unreadable.count) + "\n" + std::to_string(files_in(r.root));
        for (const PathString& path : r.unreadable.first_paths) out += "\n" + path;
        return out;
    });
    ::chmod((dir / "locked").c_str(), 0755);
    // The mode is restored before this check, so a failure here does not leave a folder that
    // cannot be entered for the cleanup.
    ASSERT_TRUE(seen);
    // One folder could not be read, and one file was seen: a.bin. The locked folder stays in the
    // tree as a folder without children, so hidden.bin is not counted.
    EXPECT_EQ(*seen, "1\n1\n" + (dir / "locked").string());
}

TEST(DiskUsageScan, SeveralWalkThreadsBuildTheSameTreeAsOne) {
    TempDir dir;
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 6; ++b) {
            for (int f = 0; f < 5; ++f) {
                // Lengths run from 0 to 10 bytes: a=1, b=1 gives 10 for f=0 and an empty file for
                // f=1. Many files therefore tie in allocated size, and their order has to come out
                // the same for any number of threads.
                write_file(dir / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)),
                           std::string(static_cast<std::size_t>((a * 7 + b * 3 + f) % 11), 'x'));
            }
        }
    }
    const ScanResult one = scan(dir.path(), 1);
    const ScanResult many = scan(dir.path(), 6);
    expect_consistent(many.root, dir.path());
    // A std::function, captured by reference, lets the lambda call itself.
    std::function<void(const DiskUsageNode&, const DiskUsageNode&)> same = [&](const DiskUsageNode& x, const DiskUsageNode& y) {
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.size, y.size) << x.name;
        EXPECT_EQ(x.apparent_size, y.apparent_size) << x.name;
        EXPECT_EQ(x.is_folder, y.is_folder) << x.name;
        // ASSERT leaves only this call of the lambda, which keeps the loop below from indexing
        // past the shorter list.
        ASSERT_EQ(x.children.size(), y.children.size()) << x.name;
        // Children are compared position by position, so a different order fails as well as
        // different contents.
        for (std::size_t i = 0; i < x.children.size(); ++i) same(x.children[i], y.children[i]);
    };
    same(one.root, many.root);
    EXPECT_EQ(files_in(many.root), 12u * 6 * 5);
}

TEST(DiskUsageScan, ACancelGivesTheTreeListedSoFarWithItsSizes) {
    TempDir dir;
    constexpr int folders = 150, per_folder = 60;
    for (int a = 0; a < folders; ++a) {
        for (int f = 0; f < per_folder; ++f) write_file(dir / ("a" + std::to_string(a)) / ("f" + std::to_string(f)), "abc");
    }
    // The scan helper above cannot be used here: it reads the channel only after the scan has
    // ended and passes no stop token.
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageCounters counters;
    std::stop_source cancel;
    DiskUsageNode root;
    UsageUnreadable unreadable;
    // The walker writes root and unreadable without a lock, so the test may read them only after
    // the join.
    std::thread walker([&] {
        HelperTeam helpers = HelperTeam::system_threads();
        root = scan_disk_usage(*LocalPath::from_text(dir.str()), channel.sender, counters, helpers, 2, cancel.get_token(), unreadable);
        // Gives up the sender once the scan is over, so the receiver is not left waiting for
        // messages that will not come.
        channel.sender.reset();
    });
    // The first Progress: 200 files are counted; stop there.
    ASSERT_TRUE(channel.receiver.recv().has_value());
    cancel.request_stop();
    walker.join();
    const std::uint64_t files = files_in(root);
    EXPECT_GE(files, 200u);
    // 9,000 files exist, so the stop has to arrive while the remaining 8,800 or fewer are still
    // being listed.
    EXPECT_LT(files, static_cast<std::uint64_t>(folders) * per_folder);
    // A folder the walk had not listed yet must already carry its own blocks, and every folder
    // above it must include them.
    expect_consistent(root, dir.path());
}

// Mounts need the right to mount; without it the test is skipped.
class DiskUsageMounts : public ::testing::Test {
protected:
    // Unmounts in reverse order, because a later mount may lie inside an earlier one. MNT_DETACH
    // takes a mount out of the tree even while it is busy. gtest also runs this after a failed
    // assertion or a skip in the test body.
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
    // Reports failure instead of skipping, since GTEST_SKIP returns only from the function it
    // stands in; the caller has to do the skip. Only mounts that succeeded are remembered for
    // TearDown.
    bool mount_or_skip(const char* source, const fs::path& target, const char* type, unsigned long flags) {
        if (mount(source, target.c_str(), type, flags, nullptr) != 0) return false;
        mounted_.push_back(target.string());
        return true;
    }
    TempDir dir;  // removed after TearDown has unmounted what is inside
    std::vector<std::string> mounted_;
};

TEST_F(DiskUsageMounts, ABindMountAndAnotherFileSystemInsideTheTreeAreNotEntered) {
    write_file(dir / "elsewhere/big.bin", std::string(5000, 'x'));
    write_file(dir / "tree/own.bin", std::string(4, 'x'));
    fs::create_directories(dir / "tree/bound");
    fs::create_directories(dir / "tree/memory");
    // A bind mount of a folder on the same file system has the same device number as the tree
    // around it, so comparing device numbers alone would not reveal it.
    if (!mount_or_skip((dir / "elsewhere").c_str(), dir / "tree/bound", nullptr, MS_BIND)) GTEST_SKIP() << "no right to mount";
    // The bind mount has shown that mounting is allowed, so a failure here is an error and not a
    // reason to skip.
    ASSERT_TRUE(mount_or_skip("tmpfs", dir / "tree/memory", "tmpfs", 0));
    // Written after the mount, so the file lies on the tmpfs and not in the folder beneath it.
    write_file(dir / "tree/memory/in_memory.bin", std::string(700, 'x'));
    ASSERT_TRUE(fs::exists(dir / "tree/bound/big.bin"));
    const ScanResult r = scan(dir / "tree", 2);
    // Only own.bin's 4 bytes and the tree folder itself count; neither the 5,000 bytes behind the
    // bind mount nor the 700 on the tmpfs do.
    EXPECT_EQ(r.root.apparent_size, 4u + apparent(dir / "tree"));
    for (const char* name : {"bound", "memory"}) {
        const DiskUsageNode* m = child_named(r.root, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_TRUE(m->children.empty()) << name;
        // Not even the mounted root's own blocks are added to the tree.
        EXPECT_EQ(m->size, 0u) << name;
        EXPECT_EQ(m->apparent_size, 0u) << name;
    }
}

TEST_F(DiskUsageMounts, AScanStartedAtAMountPointListsIt) {
    fs::create_directories(dir / "drive");
    if (!mount_or_skip("tmpfs", dir / "drive", "tmpfs", 0)) GTEST_SKIP() << "no right to mount";
    write_file(dir / "drive/sub/a.bin", std::string(12, 'x'));
    write_file(dir / "drive/b.bin", std::string(3, 'x'));
    const ScanResult r = scan(dir / "drive", 2);
    EXPECT_EQ(r.root.size, du_bytes(dir / "drive"));
    // The root, sub, a.bin and b.bin. A mount point is left out only when it is met below the
    // start; as the start itself it is listed.
    EXPECT_EQ(count_usage_nodes(r.root), 4u);
}

}  // namespace
}  // namespace quennel::test
