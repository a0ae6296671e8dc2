// The disk-usage scan on real folders: order and sizes, empty folders, links and mounts not
// entered, progress every 200 files, a deep tree, a cancel giving a consistent partial tree, and
// several walk threads building the same tree as one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/dir_reader.h"
#include "support/temp_dir.h"
#include "tools/disk_usage_scan.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

struct ScanResult {
    DiskUsageNode root;
    std::vector<DiskUsageProgress> progress;
};

ScanResult scan(const fs::path& folder, std::size_t threads = 1) {
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageCounters counters;
    std::atomic<bool> cancel{false};
    HelperTeam helpers;
    ScanResult result{scan_disk_usage(*LocalPath::from_text(folder.string()), channel.sender, counters, cancel, helpers, threads), {}};
    while (auto m = channel.receiver.try_recv()) result.progress.push_back(std::get<DiskUsageProgress>(*m));
    return result;
}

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
    for (const FolderName& n : names.names) out.emplace_back(names.name(n));
    return out;
}

// Every folder's size is the sum of its children's, children largest first.
void expect_consistent(const DiskUsageNode& node) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        sum += node.children[i].size;
        if (i > 0) {
            EXPECT_GE(node.children[i - 1].size, node.children[i].size) << node.path;
        }
        expect_consistent(node.children[i]);
    }
    if (node.is_folder) {
        EXPECT_EQ(node.size, sum) << node.path;
    }
}

std::uint64_t files_in(const DiskUsageNode& node) {
    if (!node.is_folder) return 1;
    std::uint64_t n = 0;
    for (const DiskUsageNode& c : node.children) n += files_in(c);
    return n;
}

TEST(DiskUsageScan, EqualSizesKeepTheListingOrderAndFoldersSumTheirChildren) {
    TempDir dir;
    write_file(dir / "ten.bin", std::string(10, 'x'));
    write_file(dir / "thirty_a.bin", std::string(30, 'x'));
    write_file(dir / "thirty_b.bin", std::string(30, 'x'));
    write_file(dir / "sub/inner.txt", std::string(5, 'x'));
    const ScanResult r = scan(dir.path());
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.path, dir.str());
    EXPECT_EQ(r.root.size, 75u);
    ASSERT_EQ(r.root.children.size(), 4u);
    // The two 30s first, in the order the listing gave them; then 10; then the folder of 5.
    std::vector<std::string> thirties;
    for (const std::string& name : listing_order(dir.path())) {
        if (name.starts_with("thirty")) thirties.push_back(name);
    }
    EXPECT_EQ(r.root.children[0].name, thirties[0]);
    EXPECT_EQ(r.root.children[1].name, thirties[1]);
    EXPECT_EQ(r.root.children[2].name, "ten.bin");
    const DiskUsageNode& sub = r.root.children[3];
    EXPECT_TRUE(sub.is_folder);
    EXPECT_EQ(sub.size, 5u);
    EXPECT_EQ(sub.path, (dir / "sub").string());
    ASSERT_EQ(sub.children.size(), 1u);
    EXPECT_EQ(sub.children[0].path, (dir / "sub/inner.txt").string());
    EXPECT_FALSE(sub.children[0].is_folder);
    EXPECT_EQ(count_usage_nodes(r.root), 6u);
}

TEST(DiskUsageScan, AnEmptyFolderIsOneNodeOfSizeZero) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    const ScanResult r = scan(dir / "empty");
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.size, 0u);
    EXPECT_TRUE(r.root.children.empty());
    EXPECT_EQ(count_usage_nodes(r.root), 1u);
    EXPECT_EQ(r.root.name, "empty");
}

TEST(DiskUsageScan, AMissingFolderIsOneNodeOfSizeZero) {
    TempDir dir;
    const ScanResult r = scan(dir / "gone");
    EXPECT_TRUE(r.root.is_folder);
    EXPECT_EQ(r.root.size, 0u);
    EXPECT_EQ(count_usage_nodes(r.root), 1u);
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
        EXPECT_EQ(link->size, fs::read_symlink(dir / "tree" / name).string().size()) << name;
    }
    EXPECT_LT(r.root.size, 1000u);
}

TEST(DiskUsageScan, ProgressIsSentEachTime200MoreFilesWereCounted) {
    struct Case {
        int files;
        std::vector<std::uint64_t> progress_files;
    };
    for (const Case& c : {Case{199, {}}, Case{200, {200}}, Case{450, {}}}) {
        TempDir dir;
        // Files in folders of 150: the counts pass 200 and 400 inside the second and third.
        for (int i = 0; i < c.files; ++i) write_file(dir / ("f" + std::to_string(i / 150)) / ("n" + std::to_string(i)), "ab");
        const ScanResult r = scan(dir.path());
        EXPECT_EQ(files_in(r.root), static_cast<std::uint64_t>(c.files));
        if (c.files == 450) {
            ASSERT_EQ(r.progress.size(), 2u);
            EXPECT_GE(r.progress[0].files, 200u);
            EXPECT_GE(r.progress[1].files, 400u);
            EXPECT_EQ(r.progress[1].bytes, r.progress[1].files * 2);
        } else {
            ASSERT_EQ(r.progress.size(), c.progress_files.size()) << c.files;
            for (std::size_t i = 0; i < c.progress_files.size(); ++i) {
                EXPECT_EQ(r.progress[i].files, c.progress_files[i]);
                EXPECT_EQ(r.progress[i].bytes, c.progress_files[i] * 2);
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
    EXPECT_EQ(r.root.size, 3u);
    EXPECT_EQ(count_usage_nodes(r.root), static_cast<std::uint64_t>(depth) + 3);
}

TEST(DiskUsageScan, SeveralWalkThreadsBuildTheSameTreeAsOne) {
    TempDir dir;
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 6; ++b) {
            for (int f = 0; f < 5; ++f) {
                write_file(dir / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)),
                           std::string(static_cast<std::size_t>((a * 7 + b * 3 + f) % 11), 'x'));
            }
        }
    }
    const ScanResult one = scan(dir.path(), 1);
    const ScanResult many = scan(dir.path(), 6);
    expect_consistent(many.root);
    std::function<void(const DiskUsageNode&, const DiskUsageNode&)> same = [&](const DiskUsageNode& x, const DiskUsageNode& y) {
        EXPECT_EQ(x.path, y.path);
        EXPECT_EQ(x.size, y.size) << x.path;
        EXPECT_EQ(x.is_folder, y.is_folder) << x.path;
        ASSERT_EQ(x.children.size(), y.children.size()) << x.path;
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
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageCounters counters;
    std::atomic<bool> cancel{false};
    DiskUsageNode root;
    std::thread walker([&] {
        HelperTeam helpers;
        root = scan_disk_usage(*LocalPath::from_text(dir.str()), channel.sender, counters, cancel, helpers, 2);
        channel.sender.reset();
    });
    // The first Progress: 200 files are counted; stop there.
    ASSERT_TRUE(channel.receiver.recv().has_value());
    cancel = true;
    walker.join();
    const std::uint64_t files = files_in(root);
    EXPECT_GE(files, 200u);
    EXPECT_LT(files, static_cast<std::uint64_t>(folders) * per_folder);
    EXPECT_EQ(root.size, files * 3);
    expect_consistent(root);
}

// Mounts need the right to mount; without it the test is skipped.
class DiskUsageMounts : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    }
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
    if (!mount_or_skip((dir / "elsewhere").c_str(), dir / "tree/bound", nullptr, MS_BIND)) GTEST_SKIP() << "no right to mount";
    ASSERT_TRUE(mount_or_skip("tmpfs", dir / "tree/memory", "tmpfs", 0));
    write_file(dir / "tree/memory/in_memory.bin", std::string(700, 'x'));
    ASSERT_TRUE(fs::exists(dir / "tree/bound/big.bin"));
    const ScanResult r = scan(dir / "tree", 2);
    EXPECT_EQ(r.root.size, 4u);
    for (const char* name : {"bound", "memory"}) {
        const DiskUsageNode* m = child_named(r.root, name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_TRUE(m->children.empty()) << name;
        EXPECT_EQ(m->size, 0u) << name;
    }
}

TEST_F(DiskUsageMounts, AScanStartedAtAMountPointListsIt) {
    fs::create_directories(dir / "drive");
    if (!mount_or_skip("tmpfs", dir / "drive", "tmpfs", 0)) GTEST_SKIP() << "no right to mount";
    write_file(dir / "drive/sub/a.bin", std::string(12, 'x'));
    write_file(dir / "drive/b.bin", std::string(3, 'x'));
    const ScanResult r = scan(dir / "drive", 2);
    EXPECT_EQ(r.root.size, 15u);
    EXPECT_EQ(count_usage_nodes(r.root), 4u);
}

}  // namespace
}  // namespace quennel::test
