#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../quennelops/worker_harness.h"
#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "archive/zip_writer.h"
#include "fs/zip_creation.h"
#include "ops/archive_operations.h"
#include "ops/operation_progress.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpAnswer;
using quennelops::OperationHandle;
using quennelops::OpEvent;

std::vector<std::string> events_of(OperationHandle handle) {
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = handle.events.recv()) lines.push_back(quennelops::test::describe(*event));
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The end line of the operation run to its end as the queue holds it.
std::string end_line_of(OperationHandle handle) {
    Operation op;
    op.handle = std::move(handle);
    while (!op.finished) {
        drain_operation_events(op, OperationClock::now());
        if (!op.finished) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return strip_outcome_text(op);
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
    const std::vector<std::string> lines = events_of(launch_create_zip(
        tasks_, {local(photos.string()), local((dir_ / "src/notes.txt").string()), local(zip.string())}, local(zip.string()))());
    EXPECT_EQ(lines.front(), "Totals 6 0");
    EXPECT_TRUE(contains(lines, "pipe: Neither a regular file nor a folder: skipped (never read)."));
    EXPECT_EQ(lines.back(), "Finished 4 1");
    // No temporary file is left beside it.
    for (const auto& item : fs::directory_iterator(dir_ / "src"))
        EXPECT_EQ(item.path().filename().string().find(".quennel-part"), std::string::npos);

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
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(index.ok()) << index.error();
    std::vector<std::string> names;
    for (const ArchiveEntry& e : *index) names.push_back(e.path + (e.is_dir ? "/" : ""));
    EXPECT_EQ(names.front(), "photos/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "photos/", "photos/a.jpg", "photos/raw/"}));
    EXPECT_EQ(*read_archive_entry(local(zip.string()), "photos/a.jpg", TaskContext::outside_services()), std::string(30'000, 'j'));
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
    const std::vector<std::string> lines = events_of(launch_create_zip(tasks_, {local(pack.string())}, local(zip.string()))());
    fs::permissions(pack / "closed", fs::perms::owner_all);
    EXPECT_EQ(lines.front(), root ? "Totals 4 0" : "Totals 3 0");
    EXPECT_TRUE(contains(lines, "Name refused in the folder " + pack.string() + ": \"a\\b.txt\"")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, (pack / "up").string() + ": Symbolic link not followed"));
    if (!root) {
        EXPECT_TRUE(contains(lines, (pack / "closed").string() + ": Could not list: "));
    }
    EXPECT_EQ(lines.back(), root ? "Finished 4 2" : "Finished 3 3");
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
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
    OperationHandle handle = launch_create_zip(tasks_, {local((dir_ / "src").string())}, local(zip.string()))();
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = handle.events.recv()) {
        if (lines.empty()) handle.control->cancel();
        lines.push_back(quennelops::test::describe(*event));
    }
    EXPECT_EQ(lines.back(), "Canceled");
    EXPECT_EQ(read_file(zip), "keep me");
    // Where no file stood, the entries written before the cancel are a valid ZIP under the name.
    const fs::path fresh = dir_ / "fresh.zip";
    OperationHandle second = launch_create_zip(tasks_, {local((dir_ / "src").string())}, local(fresh.string()))();
    std::size_t progress = 0;
    std::string last;
    while (std::optional<OpEvent> event = second.events.recv()) {
        if (event->get_if<OpEvent::Progress>() && ++progress == 50) second.control->cancel();
        last = quennelops::test::describe(*event);
    }
    EXPECT_EQ(last, "Canceled");
    ASSERT_TRUE(fs::exists(fresh));
    run_archive_tool({"unzip", "-tq", fresh.string()});
    Result<std::vector<ArchiveEntry>> kept = read_archive_index(local(fresh.string()), TaskContext::outside_services());
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(kept->size(), progress);  // every entry reported written, no other
    EXPECT_GE(progress, 50u);
    EXPECT_LT(progress, 2001u);
    // A destination folder that does not exist.
    const std::vector<std::string> failed =
        events_of(launch_create_zip(tasks_, {local((dir_ / "src").string())}, local((dir_ / "none/x.zip").string()))());
    EXPECT_EQ(failed.back(), "Finished 0 1");
    for (const auto& item : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(item.path().filename().string().find(".quennel-part"), std::string::npos);
}

// Bytes that deflate cannot shrink much, so that zipping them takes a while.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return bytes;
}

// A ZIP that could not be made onto a full disk counts no item done: its end line counts the
// three items it was given, the error, and the two left unwritten.
TEST_F(ZipCreation, AnArchiveNotMadeCountsNoItemDone) {
    quennelops::test::SmallTmpfs small("1m");
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    std::vector<LocalPath> sources;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        write_file(dir_ / "src" / name, noise(400'000));
        sources.push_back(local((dir_ / "src" / name).string()));
    }
    const fs::path zip = small / "out.zip";
    EXPECT_EQ(end_line_of(launch_create_zip(tasks_, sources, local(zip.string()))()), "Done with 1 error(s) out of 3 item(s); 2 not written.");
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_TRUE(fs::is_empty(small.str()));
}

std::vector<std::string> entry_names(const fs::path& zip) {
    Result<std::vector<ArchiveEntry>> index = read_archive_index(local(zip.string()), TaskContext::outside_services());
    EXPECT_TRUE(index.ok()) << index.error();
    std::vector<std::string> names;
    if (index) {
        for (const ArchiveEntry& e : *index) names.push_back(e.path + (e.is_dir ? "/" : ""));
    }
    return names;
}

// A file that grows or shrinks while it is zipped is an error of the run and is left out: the
// archive holds the other entries whole, and the other tools and our own reader take it.
TEST_F(ZipCreation, AFileThatChangesWhileZippedIsReportedAndLeftOut) {
    for (const bool grows : {true, false}) {
        SCOPED_TRACE(grows ? "grows" : "shrinks");
        const fs::path src = dir_ / (grows ? "grows" : "shrinks");
        write_file(src / "before.txt", "before\n");
        write_file(src / "after.txt", "after\n");
        const fs::path changing = src / "changing.bin";
        write_file(changing, noise(16 << 20));
        // Another program changes it all the while.
        std::atomic<bool> stop = false;
        std::thread other([&] {
            std::uintmax_t size = fs::file_size(changing);
            while (!stop.load()) {
                if (grows) {
                    std::ofstream(changing, std::ios::app | std::ios::binary) << std::string(4096, 'g');
                } else if (size > 4096) {
                    size -= 4096;
                    fs::resize_file(changing, size);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const fs::path zip = src / "out.zip";
        const std::vector<std::string> lines = events_of(
            launch_create_zip(tasks_, {local((src / "before.txt").string()), local(changing.string()), local((src / "after.txt").string())},
                              local(zip.string()))());
        stop = true;
        other.join();
        EXPECT_TRUE(contains(lines, "Error " + changing.string() + ": The source changed while it was being zipped"))
            << ::testing::PrintToString(lines);
        EXPECT_EQ(lines.back(), "Finished 2 1");
        const std::string listed = run_archive_tool({"bsdtar", "-tvf", zip.string()});
        EXPECT_NE(listed.find("before.txt"), std::string::npos) << listed;
        EXPECT_NE(listed.find("after.txt"), std::string::npos) << listed;
        EXPECT_EQ(listed.find("changing.bin"), std::string::npos) << listed;
        run_archive_tool({"unzip", "-tq", zip.string()});
        EXPECT_EQ(entry_names(zip), (std::vector<std::string>{"before.txt", "after.txt"}));
        EXPECT_EQ(*read_archive_entry(local(zip.string()), "after.txt", TaskContext::outside_services()), "after\n");
    }
}

// Cancel from the queue while one large file is being zipped: the run ends within 2 s, and the
// archive is a valid ZIP of the entries before it (the entry under way is dropped).
TEST_F(ZipCreation, CancelInsideALargeFileEndsSoonWithTheEntriesBefore) {
    const fs::path src = dir_ / "src";
    write_file(src / "first.txt", "first\n");
    write_file(src / "second.txt", "second\n");
    // 1 GiB that deflate cannot shrink: a block of noise over and over, each copy further apart
    // than deflate's window reaches.
    const std::string block = noise(1 << 20);
    {
        std::ofstream big(src / "big.bin", std::ios::binary);
        for (int i = 0; i < 1024; ++i) big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const fs::path zip = dir_ / "out.zip";
    OperationQueue queue;
    TaskService& tasks = tasks_;
    std::vector<LocalPath> sources{local((src / "first.txt").string()), local((src / "second.txt").string()), local((src / "big.bin").string())};
    const std::uint64_t id =
        enqueue_operation(queue, OperationKind::Compress, "zip", {}, std::nullopt,
                          [&tasks, sources, destination = local(zip.string())] { return launch_create_zip(tasks, sources, destination)(); });
    std::optional<std::chrono::steady_clock::time_point> canceled_at;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!queue.operations.front().finished && std::chrono::steady_clock::now() < deadline) {
        run_operations_frame(queue, OperationClock::now());
        // Both small files written: the large one is under way.
        if (!canceled_at && queue.operations.front().done_files == 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            canceled_at = std::chrono::steady_clock::now();
            cancel_operation(queue, id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(canceled_at);
    const Operation& op = queue.operations.front();
    ASSERT_TRUE(op.finished);
    EXPECT_TRUE(op.canceled);
    EXPECT_LT(std::chrono::steady_clock::now() - *canceled_at, std::chrono::seconds(2));
    EXPECT_TRUE(op.errors.empty());
    run_archive_tool({"unzip", "-tq", zip.string()});
    run_archive_tool({"bsdtar", "-tvf", zip.string()});
    EXPECT_EQ(entry_names(zip), (std::vector<std::string>{"first.txt", "second.txt"}));
    EXPECT_EQ(*read_archive_entry(local(zip.string()), "second.txt", TaskContext::outside_services()), "second\n");
    for (const auto& item : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(item.path().filename().string().find(".quennel-part"), std::string::npos);
}

}  // namespace
}  // namespace quennel::test
