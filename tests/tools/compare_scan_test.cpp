// The comparison of two trees on real folders: classification by size and time (2.9 s and 3.0 s
// apart), one-sided files, case-only names, folders never rows, links passed over, the path
// order, progress over both sides, a missing root and a cancel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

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
};

Compared compare(const fs::path& left, const fs::path& right, bool cancel_first = false) {
    Channel<CompareMessage> channel = make_channel<CompareMessage>();
    std::atomic<bool> cancel{cancel_first};
    compare_worker(*LocalPath::from_text(left.string()), *LocalPath::from_text(right.string()), channel.sender, cancel);
    Compared out;
    bool done = false;
    while (auto m = channel.receiver.try_recv()) {
        if (auto* p = std::get_if<CompareProgress>(&*m)) {
            EXPECT_FALSE(done);
            out.progress.push_back(p->files_scanned);
        } else {
            done = true;
            out.entries = std::move(std::get<CompareDone>(*m).entries);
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
        EXPECT_TRUE(e->left->modified);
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
    const std::vector<std::pair<std::string, CompareStatus>> want{
        {"Readme.txt", CompareStatus::LeftOnly},
        {"only_left/deep/a.txt", CompareStatus::LeftOnly},
        {"only_right.txt", CompareStatus::RightOnly},
        {"readme.txt", CompareStatus::RightOnly},
    };
    EXPECT_EQ(rows, want);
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

TEST(CompareScan, ProgressCountsBothSidesEveryHundredFiles) {
    TempDir dir;
    for (int i = 0; i < 150; ++i) write_file(dir / "left" / ("f" + std::to_string(i)), "x");
    for (int i = 0; i < 100; ++i) write_file(dir / "right" / ("g" + std::to_string(i)), "x");
    const Compared got = compare(dir / "left", dir / "right");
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
    EXPECT_TRUE(compare(dir / "left", dir / "left", true).entries.empty());
    const Compared same = compare(dir / "left", dir / "left");
    for (const CompareEntry& e : same.entries) EXPECT_EQ(e.status, CompareStatus::Identical);
}

}  // namespace
}  // namespace quennel::test
