#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "archive/zip_writer.h"
#include "fs/zip_creation.h"
#include "../quennelops/worker_harness.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpCommand;
using quennelops::OpEvent;
using quennelops::OperationHandle;

std::vector<std::string> events_of(OperationHandle handle) {
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = handle.events.recv()) lines.push_back(quennelops::test::describe(*event));
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class ZipCreation : public ::testing::Test {
protected:
    ScopedLanguage english_{true};
    TempDir dir_;
    TaskService tasks_;
};

TEST_F(ZipCreation, ProposedNames) {
    EXPECT_EQ(proposed_zip_name({local("/d/report.final.pdf")}), "report.final.zip");
    EXPECT_EQ(proposed_zip_name({local("/d/photos")}), "photos.zip");
    EXPECT_EQ(proposed_zip_name({local("/d/.bashrc")}), ".bashrc.zip");
    EXPECT_EQ(proposed_zip_name({local("/d/a"), local("/d/b"), local("/d/c")}), "archive.zip");
}

TEST_F(ZipCreation, WrittenArchivePassesTheOtherToolsWithTheRightModesMethodsAndTimes) {
    const fs::path photos = dir_ / "src/photos";
    write_file(photos / "a.jpg", std::string(30'000, 'j'));
    fs::create_directories(photos / "raw");
    write_file(dir_ / "src/notes.txt", "some notes\n");
    ASSERT_EQ(::mkfifo((photos / "pipe").c_str(), 0600), 0);
    const fs::path zip = dir_ / "src/out.zip";  // inside a walked folder's parent: never in itself
    write_file(zip, "an older file of that name");
    const std::vector<std::string> lines = events_of(
        spawn_create_zip(tasks_, {local(photos.string()), local((dir_ / "src/notes.txt").string()), local(zip.string())}, local(zip.string())));
    EXPECT_EQ(lines.front(), "Totals 6 0");
    EXPECT_TRUE(contains(lines, "pipe: Neither a regular file nor a folder: skipped (never read)."));
    EXPECT_EQ(lines.back(), "Finished 4 1");
    // No temporary file is left beside it.
    for (const auto& item : fs::directory_iterator(dir_ / "src")) EXPECT_EQ(item.path().filename().string().find(".quennel-part"), std::string::npos);

    run_archive_tool({"unzip", "-tq", zip.string()});
    run_archive_tool({"7zz", "t", zip.string()});
    const std::string info = run_archive_tool({"zipinfo", "-l", zip.string()});
    std::vector<std::string> rows;
    std::istringstream text(info);
    for (std::string row; std::getline(text, row);) {
        if (row.rfind("drwx", 0) == 0 || row.rfind("-rw", 0) == 0) rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 4u) << info;
    std::string times;
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        const bool folder = row[0] == 'd';
        EXPECT_EQ(row.substr(0, 10), folder ? "drwxr-xr-x" : "-rw-r--r--");
        EXPECT_NE(row.find(" unx "), std::string::npos);
        EXPECT_NE(row.find(folder ? " stor " : " defN "), std::string::npos);  // deflate, normal level
        // Every entry has the one date and time of the run.
        const std::size_t name_at = row.rfind(' ');
        const std::string when = row.substr(name_at - 15, 15);
        if (times.empty()) times = when;
        EXPECT_EQ(when, times);
    }
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()));
    ASSERT_TRUE(index.ok()) << index.error();
    std::vector<std::string> names;
    for (const ArchiveEntry& e : *index) names.push_back(e.path + (e.is_dir ? "/" : ""));
    EXPECT_EQ(names.front(), "photos/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "photos/", "photos/a.jpg", "photos/raw/"}));
    EXPECT_EQ(*read_archive_entry(local(zip.string()), "photos/a.jpg"), std::string(30'000, 'j'));
}

// What the walk of the sources cannot take in is an error of the run, never an entry and never
// silently left out: a name a ZIP cannot hold ("\\" is its separator too), a link to a folder, and
// a folder that cannot be read (where the test does not run as root, which reads every folder).
TEST_F(ZipCreation, WhatTheWalkRefusesIsReportedAndTheRestArchived) {
    const fs::path pack = dir_ / "src/pack";
    write_file(pack / "ok.txt", "ok");
    write_file(pack / "a\\b.txt", "ambiguous");
    write_file(dir_ / "outside/secret", "s");
    fs::create_directory_symlink(dir_ / "outside", pack / "up");
    write_file(pack / "closed/x", "x");
    fs::permissions(pack / "closed", fs::perms::none);
    const bool root = ::geteuid() == 0;
    const fs::path zip = dir_ / "out.zip";
    const std::vector<std::string> lines = events_of(spawn_create_zip(tasks_, {local(pack.string())}, local(zip.string())));
    fs::permissions(pack / "closed", fs::perms::owner_all);
    EXPECT_EQ(lines.front(), root ? "Totals 4 0" : "Totals 3 0");
    EXPECT_TRUE(contains(lines, "Name refused in the folder " + pack.string() + ": \"a\\b.txt\"")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, (pack / "up").string() + ": Symbolic link not followed"));
    if (!root) {
        EXPECT_TRUE(contains(lines, (pack / "closed").string() + ": Could not list: "));
    }
    EXPECT_EQ(lines.back(), root ? "Finished 4 2" : "Finished 3 3");
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()));
    ASSERT_TRUE(index.ok()) << index.error();
    std::vector<std::string> names;
    for (const ArchiveEntry& e : *index) names.push_back(e.path + (e.is_dir ? "/" : ""));
    EXPECT_EQ(names, root ? (std::vector<std::string>{"pack/", "pack/closed/", "pack/closed/x", "pack/ok.txt"})
                          : (std::vector<std::string>{"pack/", "pack/closed/", "pack/ok.txt"}));
}

TEST_F(ZipCreation, CanceledOrFailedRunLeavesTheOldFile) {
    // Enough files that the Cancel sent on the first event arrives long before the last one.
    for (int i = 0; i < 2000; ++i) write_file(dir_ / "src" / ("f" + std::to_string(i)), std::string(10'000, static_cast<char>('a' + i % 26)));
    const fs::path zip = dir_ / "old.zip";
    write_file(zip, "keep me");
    OperationHandle handle = spawn_create_zip(tasks_, {local((dir_ / "src").string())}, local(zip.string()));
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = handle.events.recv()) {
        if (lines.empty()) handle.control->cancel();
        lines.push_back(quennelops::test::describe(*event));
    }
    EXPECT_EQ(lines.back(), "Canceled");
    EXPECT_EQ(read_file(zip), "keep me");
    // Where no file stood, the entries written before the cancel are a valid ZIP under the name.
    const fs::path fresh = dir_ / "fresh.zip";
    OperationHandle second = spawn_create_zip(tasks_, {local((dir_ / "src").string())}, local(fresh.string()));
    std::size_t progress = 0;
    std::string last;
    while (std::optional<OpEvent> event = second.events.recv()) {
        if (event->get_if<OpEvent::Progress>() && ++progress == 50) second.control->cancel();
        last = quennelops::test::describe(*event);
    }
    EXPECT_EQ(last, "Canceled");
    ASSERT_TRUE(fs::exists(fresh));
    run_archive_tool({"unzip", "-tq", fresh.string()});
    Result<std::vector<ArchiveEntry>> kept = read_archive_index(local(fresh.string()));
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->size(), progress);  // every entry reported written, no other
    EXPECT_GE(progress, 50u);
    EXPECT_LT(progress, 2001u);
    // A destination folder that does not exist.
    const std::vector<std::string> failed = events_of(spawn_create_zip(tasks_, {local((dir_ / "src").string())}, local((dir_ / "none/x.zip").string())));
    EXPECT_EQ(failed.back(), "Finished 0 1");
    for (const auto& item : fs::directory_iterator(dir_.path())) EXPECT_EQ(item.path().filename().string().find(".quennel-part"), std::string::npos);
}

}  // namespace
}  // namespace quennel::test
