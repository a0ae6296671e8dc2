// The comparison of two trees on real folders: classification by size and time (2.9 s and 3.0 s
// apart), one-sided files, case-only names, folders never rows, links listed as links and never
// followed, the path order, progress over both sides, a chain of folders longer than a path may
// be, unreadable folders counted, a missing root and a cancel; trees of many blocks merged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"
#include "tools/compare_scan.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

void set_time(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct Compared {
    std::vector<CompareEntry> entries;
    std::vector<std::uint64_t> progress;
    std::uint64_t unreadable = 0;
};

Compared compare(const fs::path& left, const fs::path& right, bool cancel_first = false) {
    Channel<CompareMessage> channel = make_channel<CompareMessage>();
    std::stop_source stop;
    if (cancel_first) stop.request_stop();
    compare_worker(*LocalPath::from_text(left.string()), *LocalPath::from_text(right.string()), channel.sender, stop.get_token(),
                   TaskContext::outside_services());
    Compared out;
    bool done = false;
    while (auto m = channel.receiver.try_recv()) {
        if (auto* p = std::get_if<CompareProgress>(&*m)) {
            EXPECT_FALSE(done);
            out.progress.push_back(p->files_scanned);
        } else {
            done = true;
            out.entries = std::move(std::get<CompareDone>(*m).entries);
            out.unreadable = std::get<CompareDone>(*m).unreadable;
        }
    }
    EXPECT_TRUE(done);
    return out;
}

const CompareEntry* entry(const Compared& c, std::string_view rel) {
    for (const CompareEntry& e : c.entries) {
        if (e.rel_path == rel) return &e;
    }
    return nullptr;
}

TEST(CompareScan, FilesAreClassifiedBySizeAndTime) {
    TempDir dir;
    const fs::path l = dir / "left", r = dir / "right";
    struct Case {
        const char* name;
        std::string left, right;
        long right_extra_ms;  // the right file's time after the left's
        CompareStatus status;
    };
    const Case cases[] = {
        {"same.txt", "abc", "abc", 0, CompareStatus::Identical},
        {"bytes_differ.txt", "abc", "xyz", 0, CompareStatus::Identical},  // same size and time
        {"size.txt", "abc", "abcd", 0, CompareStatus::Different},
        {"close_times.txt", "abc", "abc", 2900, CompareStatus::Identical},
        {"far_times.txt", "abc", "abc", 3000, CompareStatus::Different},
        {"sub/nested.txt", "n", "n", -3500, CompareStatus::Different},
    };
    for (const Case& c : cases) {
        write_file(l / c.name, c.left);
        write_file(r / c.name, c.right);
        set_time(l / c.name, 1'700'000'000, 0);
        set_time(r / c.name, 1'700'000'000 + c.right_extra_ms / 1000 - (c.right_extra_ms % 1000 < 0 ? 1 : 0),
                 ((c.right_extra_ms % 1000 + 1000) % 1000) * 1'000'000);
    }
    const Compared got = compare(l, r);
    ASSERT_EQ(got.entries.size(), std::size(cases));
    for (const Case& c : cases) {
        const CompareEntry* e = entry(got, c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->status, c.status) << c.name;
        ASSERT_TRUE(e->left && e->right);
        EXPECT_EQ(e->left->size, c.left.size());
        EXPECT_TRUE(e->left->modified());
    }
}

TEST(CompareScan, OneSidedFilesCaseOnlyNamesAndWhatIsNeverARow) {
    TempDir dir;
    const fs::path l = dir / "left", r = dir / "right";
    write_file(l / "only_left/deep/a.txt", "1");
    write_file(r / "only_right.txt", "22");
    write_file(l / "Readme.txt", "x");
    write_file(r / "readme.txt", "x");
    fs::create_directories(l / "empty_both");
    fs::create_directories(r / "empty_both");
    fs::create_directories(r / "empty_right");
    fs::create_symlink(l / "Readme.txt", l / "link.txt");
    fs::create_directory_symlink(l / "only_left", r / "folder_link");
    const Compared got = compare(l, r);
    std::vector<std::pair<std::string, CompareStatus>> rows;
    for (const CompareEntry& e : got.entries) rows.emplace_back(e.rel_path, e.status);
    // Each link is a row of its own, never the folder or file it points to.
    const std::vector<std::pair<std::string, CompareStatus>> want{
        {"Readme.txt", CompareStatus::LeftOnly},      {"folder_link", CompareStatus::RightOnly},
        {"link.txt", CompareStatus::LeftOnly},        {"only_left/deep/a.txt", CompareStatus::LeftOnly},
        {"only_right.txt", CompareStatus::RightOnly}, {"readme.txt", CompareStatus::RightOnly},
    };
    EXPECT_EQ(rows, want);
    EXPECT_TRUE(entry(got, "folder_link")->right->link);
    EXPECT_TRUE(entry(got, "link.txt")->left->link);
    EXPECT_FALSE(entry(got, "Readme.txt")->left->link);
    EXPECT_EQ(got.unreadable, 0u);

    // A file on one side and a link of the same size on the other are different.
    EXPECT_EQ(classify_compare(CompareSide{3, 1, false}, CompareSide{3, 1, true}), CompareStatus::Different);
    EXPECT_EQ(classify_compare(CompareSide{3, 1, true}, CompareSide{3, 1, true}), CompareStatus::Identical);
}

// A chain of `depth` folders "d" below root, made and removed relative to open folders (the
// paths are longer than a path may be).
void make_chain(const fs::path& root, int depth, const std::string& leaf) {
    fs::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, leaf.data(), leaf.size()), static_cast<ssize_t>(leaf.size()));
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ::futimens(file, times);
    ::close(file);
    ::close(fd);
}

// Moves each level of the chain up to root in turn, so that the rest is removed by path.
void remove_chain(const fs::path& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
        const int inner = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner < 0) break;
        const bool more = ::renameat(inner, "d", fd, "next") == 0;
        ::unlinkat(inner, "leaf.txt", 0);
        ::close(inner);
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        if (!more || ::renameat(fd, "next", fd, "d") != 0) break;
    }
    ::close(fd);
}

TEST(CompareScan, AChainOfFoldersLongerThanAPathIsWalkedToItsEnd) {
    TempDir dir;
    constexpr int depth = 3000;  // 6,000 bytes of path
    make_chain(dir / "left", depth, "abc");
    make_chain(dir / "right", depth, "abc");
    write_file(dir / "right/d/one_sided.txt", "x");
    const Compared got = compare(dir / "left", dir / "right");
    remove_chain(dir / "left");
    remove_chain(dir / "right");
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "d/";
    deep += "leaf.txt";
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].rel_path, deep);
    EXPECT_EQ(got.entries[0].status, CompareStatus::Identical);
    EXPECT_EQ(got.entries[1].rel_path, "d/one_sided.txt");
    EXPECT_EQ(got.unreadable, 0u);
}

TEST(CompareScan, WhatCannotBeReadIsCounted) {
    TempDir dir;
    write_file(dir / "left/open/a.txt", "a");
    write_file(dir / "left/closed/b.txt", "b");
    write_file(dir / "right/a.txt", "a");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"left", "left/open", "right"}) {
        fs::permissions(dir / sub, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(dir / "left/closed", fs::perms::none);
    // A user who cannot read the closed folders: as root, a child process with another uid.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        const Compared got = compare(dir / "left", dir / "right");
        const bool listed = got.entries.size() == 2 && got.entries[0].rel_path == "a.txt" && got.entries[1].rel_path == "open/a.txt";
        ::_exit(listed ? static_cast<int>(got.unreadable) : 101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "100: no other uid, 101: wrong rows";
}

TEST(CompareScan, PathsCompareComponentByComponent) {
    const std::vector<std::string> sorted{"A.txt", "a/b.txt", "a.txt", "a0", "b/c/d", "b/c.d"};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_FALSE(compare_path_less(sorted[i], sorted[i])) << sorted[i];
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(compare_path_less(sorted[i], sorted[j])) << sorted[i] << " < " << sorted[j];
            EXPECT_FALSE(compare_path_less(sorted[j], sorted[i])) << sorted[j] << " < " << sorted[i];
        }
    }
}

// Trees far larger than one of their blocks, each side with paths the other lacks, and a path
// larger than a block: the merge pairs every path across the blocks' ends and gives every block back.
TEST(CompareScan, TreesOfManyBlocksMergeInPathOrder) {
    CompareTree left, right;
    std::vector<std::pair<std::string, CompareStatus>> want;
    const std::string huge_folder = "folder1150" + std::string(3 << 20, 'z');  // after folder1150, before folder1151
    for (int f = 0; f < 600; ++f) {
        const std::string folder = "folder" + std::to_string(1000 + f);
        for (int i = 0; i < 100; ++i) {
            const std::string name = "file" + std::to_string(1000 + i);
            const std::string path = folder + "/" + name;
            const int kind = (f * 100 + i) % 7;  // 0: left only, 1: right only, 2: other size, else the same
            if (kind != 1) left.add(folder, name, CompareSide{5, FileTime{1}});
            if (kind != 0) right.add(folder, name, CompareSide{kind == 2 ? 6u : 5u, FileTime{1}});
            want.emplace_back(path, kind == 0   ? CompareStatus::LeftOnly
                                    : kind == 1 ? CompareStatus::RightOnly
                                    : kind == 2 ? CompareStatus::Different
                                                : CompareStatus::Identical);
        }
        if (f == 150) {
            right.add(huge_folder, "x", CompareSide{1, FileTime{1}});
            want.emplace_back(huge_folder + "/x", CompareStatus::RightOnly);
        }
    }
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return compare_path_less(a.first, b.first); });
    ASSERT_GT(left.blocks.size(), 2u);
    ASSERT_GT(right.blocks.size(), 3u);
    EXPECT_EQ(merged_compare_count(left, right), want.size());
    std::vector<std::pair<std::string, CompareStatus>> got;
    merge_compare_trees(left, right, [&](CompareEntry&& e) { got.emplace_back(std::move(e.rel_path), e.status); });
    EXPECT_EQ(got, want);
    EXPECT_TRUE(left.blocks.empty() && right.blocks.empty());
    EXPECT_EQ(left.size() + right.size(), 0u);
}

TEST(CompareScan, ProgressCountsBothSidesEveryHundredFiles) {
    TempDir dir;
    for (int i = 0; i < 150; ++i) write_file(dir / "left" / ("f" + std::to_string(i)), "x");
    for (int i = 0; i < 100; ++i) write_file(dir / "right" / ("g" + std::to_string(i)), "x");
    Compared got = compare(dir / "left", dir / "right");
    std::sort(got.progress.begin(), got.progress.end());  // both sides are walked at once
    EXPECT_EQ(got.progress, (std::vector<std::uint64_t>{100, 200}));
    EXPECT_EQ(got.entries.size(), 250u);
}

TEST(CompareScan, AMissingRootMakesTheOtherSideOneSidedAndACancelSendsNothing) {
    TempDir dir;
    write_file(dir / "left/a.txt", "a");
    write_file(dir / "left/b.txt", "b");
    const Compared got = compare(dir / "left", dir / "nowhere");
    ASSERT_EQ(got.entries.size(), 2u);
    for (const CompareEntry& e : got.entries) EXPECT_EQ(e.status, CompareStatus::LeftOnly);
    EXPECT_EQ(got.unreadable, 0u);  // a missing root is no unreadable folder
    EXPECT_TRUE(compare(dir / "left", dir / "left", true).entries.empty());
    const Compared same = compare(dir / "left", dir / "left");
    for (const CompareEntry& e : same.entries) EXPECT_EQ(e.status, CompareStatus::Identical);
}

}  // namespace
}  // namespace quennel::test
