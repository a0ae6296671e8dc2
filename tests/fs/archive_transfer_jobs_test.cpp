#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "../fs/listing_recorder.h"
#include "../quennelops/worker_harness.h"
#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "archive/extract_items.h"
#include "fs/archive_file_system.h"
#include "fs/archive_transfer_jobs.h"
#include "ops/archive_operations.h"
#include "ops/operation_progress.h"
#include "ops/operation_workers.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpAnswer;
using quennelops::OperationHandle;
using quennelops::OpEvent;

// Every event of the run as a line; `respond` answers an event (or cancels the run's control, as
// the queue does) before the next is read.
std::vector<std::string> events_of(OperationHandle handle,
                                   const std::function<void(const OpEvent&, Sender<OpAnswer>&, OperationControl&)>& respond = {}) {
    std::vector<std::string> lines;
    while (std::optional<OpEvent> event = handle.events.recv()) {
        lines.push_back(quennelops::test::describe(*event));
        if (respond) respond(*event, handle.answers, *handle.control);
    }
    return lines;
}

// The files and folders below the folder, as relative paths ("/" after folders), sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string name = item.path().lexically_relative(folder).string();
        if (item.is_symlink()) name += "@";
        else if (item.is_directory()) name += "/";
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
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

class ArchiveExtraction : public ::testing::Test {
protected:
    ScopedLanguage english_{true};
    TempDir dir_;
    TaskService tasks_;
};

TEST_F(ArchiveExtraction, WholeZipStaysInsideItsFolder) {
    const fs::path zip = dir_ / "odd.zip";
    make_zip(zip, {{"docs/", ""},
                   {"docs/a.txt", "a"},
                   {"../evil.txt", "evil"},
                   {"a/../../evil2.txt", "evil"},
                   {"C:\\temp\\x.txt", "x"},
                   {"/etc/abs.txt", "abs"},
                   {"a/../b.txt", "b"},
                   {"link", "/etc/passwd", 0120777},
                   {"through/y.txt", "y"}});
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    fs::create_directories(dir_ / "outside");
    fs::create_directory_symlink(dir_ / "outside", out / "through");  // already there: never followed
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(zip.string()), local(out.string()))());
    EXPECT_EQ(lines.front(), "Totals 6 18");
    EXPECT_TRUE(contains(lines, "Error ../evil.txt: Unsafe entry path (ignored)."));
    EXPECT_TRUE(contains(lines, "Error a/../../evil2.txt: Unsafe entry path (ignored)."));
    EXPECT_TRUE(contains(lines, "through/y.txt: A symbolic link or an item that is not a folder is in the way (not followed)."));
    EXPECT_EQ(lines.back(), "Finished 5 3");
    EXPECT_EQ(tree(out),
              (std::vector<std::string>{"b.txt", "docs/", "docs/a.txt", "etc/", "etc/abs.txt", "link", "temp/", "temp/x.txt", "through@"}));
    // The link entry is a plain file holding its target's text.
    EXPECT_EQ(read_file(out / "link"), "/etc/passwd");
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
    EXPECT_FALSE(fs::exists(dir_ / "evil.txt"));
}

TEST_F(ArchiveExtraction, EncryptedZipEntryIsReportedAndTheOthersWritten) {
    const fs::path zip = dir_ / "enc.zip";
    make_zip_with_encrypted_middle(zip, dir_ / "work");
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(zip.string()), local(out.string()))());
    EXPECT_TRUE(contains(lines, "unsupported Zip archive: Password required to decrypt file"));
    EXPECT_EQ(lines.back(), "Finished 2 1");
    EXPECT_EQ(tree(out), (std::vector<std::string>{"first.txt", "third.txt"}));
}

TEST_F(ArchiveExtraction, SevenZipEscapingNameStopsTheRun) {
    fs::create_directories(dir_ / "src/inner");
    write_file(dir_ / "src/inner/a.txt", "a");
    write_file(dir_ / "src/evil.txt", "evil");
    const fs::path archive = dir_ / "evil.7z";
    // bsdtar keeps the "../" with -P.
    run_archive_tool({"/bin/sh", "-c", "cd \"$1/src/inner\" && bsdtar -P --format 7zip -cf \"$1/evil.7z\" a.txt ../evil.txt", "sh", dir_.str()});
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(archive.string()), local(out.string()))());
    EXPECT_TRUE(contains(lines, "unsafe entry path escapes destination: ../evil.txt")) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "Finished 1 1");
    EXPECT_EQ(tree(out), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(read_file(dir_ / "src/evil.txt"), "evil");
}

TEST_F(ArchiveExtraction, SolidSevenZipKeepsTimesAndEmptyFiles) {
    write_file(dir_ / "src/docs/a.txt", std::string(20'000, 'a'));
    write_file(dir_ / "src/empty.txt", "");
    fs::create_directories(dir_ / "src/hollow");
    run_archive_tool({"touch", "-d", "2001-02-03 04:05:06 UTC", (dir_ / "src/docs/a.txt").string()});
    const fs::path archive = dir_ / "solid.7z";
    make_7z(archive, dir_ / "src", {"-ms=on"});
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(archive.string()), local(out.string()))());
    // The totals come from the headers, before the solid block is decompressed.
    EXPECT_EQ(lines.front(), "Totals 2 20000");
    EXPECT_EQ(lines.back(), "Finished 2 0");
    EXPECT_EQ(tree(out), (std::vector<std::string>{"docs/", "docs/a.txt", "empty.txt", "hollow/"}));
    EXPECT_EQ(read_file(out / "docs/a.txt"), std::string(20'000, 'a'));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(out / "docs/a.txt").time_since_epoch()).count(),
              std::chrono::duration_cast<std::chrono::seconds>(fs::last_write_time(dir_ / "src/docs/a.txt").time_since_epoch()).count());
}

// Many files, read ahead of their writes: every one arrives whole, each reported once, and of two
// entries with one name the later one is left, whichever road the archive takes (our
// own reader for stored and deflated ZIP entries, libarchive for bzip2 ZIP entries and 7z).
TEST_F(ArchiveExtraction, ManyFilesArriveWholeAndTheLastEntryOfANameWins) {
    std::vector<ZipFixtureEntry> entries;
    std::vector<std::string> expected;
    entries.push_back({"dup.txt", "first", 0, 8});
    for (int i = 0; i < 200; ++i) {
        const std::string name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
        entries.push_back({name, std::string(static_cast<std::size_t>(10 + i * 2), static_cast<char>('a' + i % 26)), 0, i % 3 == 0 ? 0 : 8});
        expected.push_back(name);
    }
    entries.push_back({"dup.txt", "second", 0, 0});
    for (int i = 0; i < 7; ++i) expected.push_back("d" + std::to_string(i) + "/");
    expected.push_back("dup.txt");
    std::sort(expected.begin(), expected.end());
    struct Case {
        const char* what;
        int method;  // of the entries that are not stored: 8 deflate, 12 bzip2
    };
    for (const Case c : {Case{"stored and deflated", 8}, Case{"with bzip2", 12}}) {
        SCOPED_TRACE(c.what);
        std::vector<ZipFixtureEntry> these = entries;
        for (ZipFixtureEntry& e : these) {
            if (e.method == 8) e.method = c.method;
        }
        const fs::path zip = dir_ / (std::string("many-") + std::to_string(c.method) + ".zip");
        make_zip(zip, these);
        const fs::path out = dir_ / ("out-" + std::to_string(c.method));
        fs::create_directories(out);
        const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(zip.string()), local(out.string()))());
        EXPECT_EQ(lines.front(), "Totals 201 41806");  // the planned files and bytes, whichever reader takes the entries
        EXPECT_EQ(lines.back(), "Finished 201 0");
        EXPECT_EQ(tree(out), expected);
        for (std::size_t i = 1; i + 1 < these.size(); ++i) {
            ASSERT_EQ(read_file(out / these[i].name), these[i].content) << these[i].name;
        }
        EXPECT_EQ(read_file(out / "dup.txt"), "second");
    }
    // A solid 7z of the same files.
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) write_file(dir_ / "src" / entries[i].name, entries[i].content);
    const fs::path archive = dir_ / "many.7z";
    make_7z(archive, dir_ / "src", {"-ms=on"});
    const fs::path out = dir_ / "out-7z";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(archive.string()), local(out.string()))());
    EXPECT_EQ(lines.front(), "Totals 200 41800");
    EXPECT_EQ(lines.back(), "Finished 200 0");
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) ASSERT_EQ(read_file(out / entries[i].name), entries[i].content) << entries[i].name;
}

TEST_F(ArchiveExtraction, LyingSizeAndCancelLeaveNoPartialFile) {
    const fs::path zip = dir_ / "liar.zip";
    make_zip(zip, {{"first.bin", std::string(100, 'f'), 0, 0}, {"liar.bin", std::string(4096, 'L'), 0, 0}, {"after.bin", "x", 0, 0}});
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import sys, struct\n"
                      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                      "lh = b.find(b'liar.bin') - 30\n"
                      "cd = b.find(b'PK\\x01\\x02', b.find(b'PK\\x01\\x02') + 1)\n"
                      "struct.pack_into('<I', b, cd + 24, 4)\n"
                      "struct.pack_into('<I', b, lh + 22, 4)\n"
                      "open(sys.argv[1], 'wb').write(b)\n",
                      zip.string()});
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local(zip.string()), local(out.string()))());
    EXPECT_TRUE(contains(lines, "liar.bin")) << ::testing::PrintToString(lines);
    // The run stopped at the lying entry, with nothing left of it.
    EXPECT_EQ(tree(out), (std::vector<std::string>{"first.bin"}));
    EXPECT_EQ(lines.back(), "Finished 1 1");

    // Cancel before the first entry: the run ends as canceled.
    // Enough entries that the Cancel sent on the first event arrives long before the last one.
    for (int i = 0; i < 2000; ++i) write_file(dir_ / "many" / ("f" + std::to_string(i) + ".txt"), std::string(1000, 'x'));
    run_archive_tool({"/bin/sh", "-c", "cd \"$1/many\" && zip -qr ../many.zip .", "sh", dir_.str()});
    const fs::path out2 = dir_ / "out2";
    fs::create_directories(out2);
    bool sent = false;
    const std::vector<std::string> canceled =
        events_of(launch_extract_archive(tasks_, local((dir_ / "many.zip").string()), local(out2.string()))(),
                  [&](const OpEvent&, Sender<OpAnswer>&, OperationControl& control) {
                      if (!sent) control.cancel();
                      sent = true;
                  });
    EXPECT_EQ(canceled.back(), "Canceled");
    for (const std::string& name : tree(out2)) EXPECT_EQ(name.find(".quennel-part"), std::string::npos) << name;
}

// A run canceled before its task's thread runs stops reading its ZIP's central directory: it plans
// nothing, reports no error and ends as canceled.
TEST_F(ArchiveExtraction, CanceledRunStopsReadingTheZipDirectory) {
    for (int i = 0; i < 5000; ++i) write_file(dir_ / "many" / ("f" + std::to_string(i)), "x");
    run_archive_tool({"/bin/sh", "-c", "cd \"$1/many\" && zip -qr ../many.zip .", "sh", dir_.str()});
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::promise<void> go;
    const std::shared_future<void> released = go.get_future().share();
    TaskService held([released](std::function<void()> work) -> Result<std::thread> {
        return std::thread([released, work = std::move(work)] {
            released.wait();
            work();
        });
    });
    OperationHandle handle = launch_extract_archive(held, local((dir_ / "many.zip").string()), local(out.string()))();
    handle.control->cancel();
    go.set_value();
    const std::vector<std::string> lines = events_of(std::move(handle));
    EXPECT_EQ(lines, (std::vector<std::string>{"Totals 0 0", "Canceled"}));
    EXPECT_TRUE(tree(out).empty());
}

TEST_F(ArchiveExtraction, CopyOutOfATabAsksAboutExistingFilesAndSkipsUnsafeNames) {
    const fs::path zip = dir_ / "pack.zip";
    make_zip(zip, {{"a/", ""}, {"a/x.txt", "new x"}, {"a/sub/y.txt", "y"}, {"a/../../x.txt", "escape"}, {"top.txt", "top"}});
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(entries.ok()) << entries.error();
    const ArchiveIndex index{local(zip.string()), "ARCHIVE/1", std::move(*entries)};
    const std::vector<ExtractItem> items = copy_out_items(index, {{"a", "a", true}, {"top.txt", "top.txt", false}});
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[3].relative, "a/../../x.txt");

    const fs::path out = dir_ / "out";
    write_file(out / "a/x.txt", "old x");
    write_file(out / "top.txt", "old top");
    struct Case {
        const char* name;
        std::function<OpAnswer()> answer;
        const char* x;
        const char* top;
    };
    for (const Case& c : {Case{"skip", [] { return OpAnswer(OpAnswer::Skip{}); }, "old x", "old top"},
                          Case{"replace all", [] { return OpAnswer(OpAnswer::ReplaceAll{}); }, "new x", "top"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = events_of(launch_extract_selection(tasks_, local(zip.string()), local(out.string()), items)(),
                                                         [&](const OpEvent& event, Sender<OpAnswer>& answers, OperationControl&) {
                                                             if (event.get_if<OpEvent::Conflict>()) answers.send(c.answer());
                                                         });
        EXPECT_EQ(lines.front(), "Totals 3 9");
        EXPECT_TRUE(contains(lines, "Error a/../../x.txt: Unsafe entry path (ignored)."));
        EXPECT_TRUE(contains(lines, "Conflict " + (out / "a/x.txt").string()));
        EXPECT_EQ(read_file(out / "a/x.txt"), c.x);
        EXPECT_EQ(read_file(out / "top.txt"), c.top);
        EXPECT_EQ(read_file(out / "a/sub/y.txt"), "y");
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
    // A renamed answer writes beside the existing file.
    const std::vector<std::string> renamed =
        events_of(launch_extract_selection(tasks_, local(zip.string()), local(out.string()), {{"top.txt", "top.txt", false}})(),
                  [](const OpEvent& event, Sender<OpAnswer>& answers, OperationControl&) {
                      if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::Rename{"top (copy).txt"});
                  });
    EXPECT_EQ(renamed.back(), "Finished 1 0");
    EXPECT_EQ(read_file(out / "top (copy).txt"), "top");
}

// A link already in the destination is never followed, whether it stands for a copied folder or
// lies on the way to a file's target: the folder it points to stays empty.
TEST_F(ArchiveExtraction, CopyOutNeverWritesThroughALinkInTheDestination) {
    const fs::path zip = dir_ / "pack.zip";
    make_zip(zip, {{"a/", ""}, {"a/x.txt", "x"}, {"b/deep/y.txt", "y"}});
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(entries.ok()) << entries.error();
    const ArchiveIndex index{local(zip.string()), "ARCHIVE/1", std::move(*entries)};
    const fs::path out = dir_ / "out";
    fs::create_directories(out / "b");
    fs::create_directories(dir_ / "outside");
    fs::create_directory_symlink(dir_ / "outside", out / "a");
    fs::create_directory_symlink(dir_ / "outside", out / "b" / "deep");
    const std::vector<std::string> lines = events_of(launch_extract_selection(tasks_, local(zip.string()), local(out.string()),
                                                                              copy_out_items(index, {{"a", "a", true}, {"b", "b", true}}))(),
                                                     [](const OpEvent& event, Sender<OpAnswer>& answers, OperationControl&) {
                                                         if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::ReplaceAll{});
                                                     });
    EXPECT_TRUE(contains(lines, "a/x.txt: A symbolic link or an item that is not a folder is in the way (not followed)."))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, "b/deep/y.txt: A symbolic link or an item that is not a folder is in the way (not followed)."));
    EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
    EXPECT_TRUE(lines.back().starts_with("Finished 0 ")) << lines.back();
}

TEST_F(ArchiveExtraction, ANameHeldTwiceIsItsLastEntryInTheTabAndInEveryCopy) {
    const fs::path zip = dir_ / "dup.zip";
    make_zip(zip, {{"dup.txt", "first"}, {"d/x", "1"}, {"d/twice", "a", 0, 0}, {"d/twice", "bb"}, {"dup.txt", "second", 0, 0}});
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(zip.string()), TaskContext::outside_services());
    ASSERT_TRUE(entries.ok()) << entries.error();
    const ArchiveIndex index{local(zip.string()), "ARCHIVE/1", std::move(*entries)};

    // The tab lists each name once, with the last entry's size and data.
    ArchiveFileSystem files(index);
    ListingRecorder top;
    ASSERT_TRUE(files.list_dir(LocationPath(*ArchivePath::from_text("")), ListOptions{.task = TaskContext::outside_services()}, top));
    EXPECT_EQ(top.names(), (std::vector<std::string>{"d", "dup.txt"}));
    EXPECT_EQ(top.find("dup.txt")->size, 6u);
    ListingRecorder inside;
    ASSERT_TRUE(files.list_dir(LocationPath(*ArchivePath::from_text("d")), ListOptions{.task = TaskContext::outside_services()}, inside));
    EXPECT_EQ(inside.names(), (std::vector<std::string>{"x", "twice"}));
    EXPECT_EQ(files.stat(LocationPath(*ArchivePath::from_text("d/twice")))->size, 2u);
    Result<std::unique_ptr<InputStream>> read = files.open_read(LocationPath(*ArchivePath::from_text("dup.txt")));
    ASSERT_TRUE(read) << read.error();
    char buffer[64];
    Result<std::size_t> got = (*read)->read(buffer);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(std::string(buffer, *got), "second");
    EXPECT_EQ(*read_archive_entry(local(zip.string()), "dup.txt", TaskContext::outside_services()), "second");

    // F5 of the file and of the folder, and "Extract here", leave the same files.
    const fs::path copied = dir_ / "copied";
    fs::create_directories(copied);
    const std::vector<std::string> lines = events_of(launch_extract_selection(
        tasks_, local(zip.string()), local(copied.string()), copy_out_items(index, {{"dup.txt", "dup.txt", false}, {"d", "d", true}}))());
    EXPECT_EQ(lines.front(), "Totals 3 9");
    EXPECT_EQ(lines.back(), "Finished 3 0");
    const fs::path extracted = dir_ / "extracted";
    fs::create_directories(extracted);
    const std::vector<std::string> whole = events_of(launch_extract_archive(tasks_, local(zip.string()), local(extracted.string()))());
    EXPECT_EQ(whole.front(), "Totals 3 9");  // the planned files and bytes, known before the first file
    for (const fs::path& out : {copied, extracted}) {
        SCOPED_TRACE(out.string());
        EXPECT_EQ(tree(out), (std::vector<std::string>{"d/", "d/twice", "d/x", "dup.txt"}));
        EXPECT_EQ(read_file(out / "dup.txt"), "second");
        EXPECT_EQ(read_file(out / "d/twice"), "bb");
    }
}

// F5 of every top-level item of the archive's tab, as the pane selects them.
std::vector<ExtractItem> all_top_items(const fs::path& archive) {
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(archive.string()), TaskContext::outside_services());
    EXPECT_TRUE(entries.ok()) << entries.error();
    if (!entries) return {};
    const ArchiveIndex index{local(archive.string()), "ARCHIVE/1", std::move(*entries)};
    ArchiveFileSystem files(index);
    ListingRecorder top;
    EXPECT_TRUE(files.list_dir(LocationPath(*ArchivePath::from_text("")), ListOptions{.task = TaskContext::outside_services()}, top));
    std::vector<SelectedArchiveItem> selected;
    for (const RecordedItem& item : top.items) selected.push_back({item.name, item.name, item.type == ItemType::Folder});
    return copy_out_items(index, selected);
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every way out of an archive: F5 of everything and "Extract here".
struct WayOut {
    const char* name;
    std::function<OperationHandle(TaskService&, const fs::path&, const fs::path&)> start;
};
const WayOut ways_out[] = {
    {"copy out",
     [](TaskService& tasks, const fs::path& archive, const fs::path& out) {
         return launch_extract_selection(tasks, local(archive.string()), local(out.string()), all_top_items(archive))();
     }},
    {"extraction", [](TaskService& tasks, const fs::path& archive,
                      const fs::path& out) { return launch_extract_archive(tasks, local(archive.string()), local(out.string()))(); }},
};

// A file stored 0600 stays 0600, an executable stays executable, setuid and setgid never come
// through, a folder stored 0750 is not opened to others: the modes bsdtar gives without -p.
TEST_F(ArchiveExtraction, StoredModesAreNeverWidened) {
    const fs::path src = dir_ / "src";
    write_file(src / "private.txt", "p");
    write_file(src / "tool.sh", "#!/bin/sh\n");
    write_file(src / "setuid", "s");
    write_file(src / "d/shared.txt", "shared");
    write_file(src / "d/secret.txt", "secret");
    fs::permissions(src / "private.txt", fs::perms(0600));
    fs::permissions(src / "tool.sh", fs::perms(0750));
    fs::permissions(src / "setuid", fs::perms(06755));
    fs::permissions(src / "d/shared.txt", fs::perms(0644));
    fs::permissions(src / "d/secret.txt", fs::perms(0400));
    fs::permissions(src / "d", fs::perms(0750));
    const std::vector<std::string> files{"private.txt", "tool.sh", "setuid", "d/shared.txt", "d/secret.txt"};
    for (const char* format : {"zip", "7zip"}) {
        const fs::path archive = dir_ / (std::string("modes.") + (std::string(format) == "zip" ? "zip" : "7z"));
        run_archive_tool({"/bin/sh", "-c", "cd \"$1\" && bsdtar --format \"$2\" -cf \"$3\" private.txt tool.sh setuid d", "sh", src.string(),
                          format, archive.string()});
        const fs::path reference = dir_ / (std::string("bsdtar-") + format);
        fs::create_directories(reference);
        run_archive_tool({"bsdtar", "-x", "--no-same-permissions", "-C", reference.string(), "-f", archive.string()});
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(std::string(format) + " " + way.name);
            const fs::path out = dir_ / (std::string(format) + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, archive, out));
            EXPECT_EQ(lines.back(), "Finished 5 0") << ::testing::PrintToString(lines);
            for (const std::string& file : files) {
                EXPECT_EQ(mode_of(out / file), mode_of(reference / file) & 0777) << file;
                EXPECT_EQ(mode_of(out / file) & ~mode_of(src / file), 0u) << file;
            }
            // bsdtar makes a 7z's folder before its entry comes (after the files) and leaves it so.
            if (std::string(format) == "zip") {
                EXPECT_EQ(mode_of(out / "d"), mode_of(reference / "d"));
            }
            EXPECT_EQ(mode_of(out / "d") & ~mode_of(src / "d"), 0u);
            EXPECT_EQ(read_file(out / "d/secret.txt"), "secret");
        }
    }
}

// bsdtar and 7zz write "./", "./a.txt", "./sub/b.txt" for an archive of "."; the tab lists a.txt and
// sub at the top, as unzip -l and 7zz l show them, and F5 copies them out.
TEST_F(ArchiveExtraction, NamesStartingWithDotSlashAreAtTheTop) {
    const fs::path src = dir_ / "src";
    write_file(src / "a.txt", "a");
    write_file(src / "sub/b.txt", "b");
    for (const char* format : {"zip", "7zip"}) {
        SCOPED_TRACE(format);
        const fs::path archive = dir_ / (std::string("dot.") + (std::string(format) == "zip" ? "zip" : "7z"));
        run_archive_tool({"/bin/sh", "-c", "cd \"$1\" && bsdtar --format \"$2\" -cf \"$3\" .", "sh", src.string(), format, archive.string()});
        Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(archive.string()), TaskContext::outside_services());
        ASSERT_TRUE(entries.ok()) << entries.error();
        std::vector<std::string> paths;
        for (const ArchiveEntry& entry : *entries) paths.push_back(entry.path);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
        const fs::path out = dir_ / (std::string("out-") + format);
        fs::create_directories(out);
        const std::vector<std::string> lines = events_of(ways_out[0].start(tasks_, archive, out));
        EXPECT_EQ(lines.back(), "Finished 2 0") << ::testing::PrintToString(lines);
        EXPECT_EQ(tree(out), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));
        EXPECT_EQ(read_file(out / "sub/b.txt"), "b");
    }
}

// A FIFO or a device entry is an error of the run by either way out, and nothing is written under
// its name.
TEST_F(ArchiveExtraction, SpecialEntriesAreErrorsWithNothingWritten) {
    const fs::path zip = dir_ / "special.zip";
    make_zip(zip, {{"fifo", "", 010644}, {"device", "", 020644}, {"plain.txt", "plain", 0100644}});
    fs::create_directories(dir_ / "src");
    write_file(dir_ / "src/plain.txt", "plain");
    ASSERT_EQ(::mkfifo((dir_ / "src/fifo").c_str(), 0644), 0);
    const fs::path sevenz = dir_ / "special.7z";
    run_archive_tool({"/bin/sh", "-c", "cd \"$1/src\" && bsdtar --format 7zip -cf \"$2\" fifo plain.txt", "sh", dir_.str(), sevenz.string()});
    for (const fs::path& archive : {zip, sevenz}) {
        const bool is_zip = archive == zip;
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(archive.filename().string() + " " + way.name);
            const fs::path out = dir_ / (archive.filename().string() + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, archive, out));
            EXPECT_TRUE(contains(lines, "Error " + (out / "fifo").string() + ": Neither a regular file nor a folder"))
                << ::testing::PrintToString(lines);
            if (is_zip) {
                EXPECT_TRUE(contains(lines, "Error " + (out / "device").string() + ": Neither a regular file nor a folder"));
            }
            EXPECT_EQ(lines.back(), is_zip ? "Finished 1 2" : "Finished 1 1");
            EXPECT_EQ(tree(out), (std::vector<std::string>{"plain.txt"}));
        }
    }
}

// A control character is never written raw into a name, by either way out: the listing's picture
// of it stands in its place, also for entries inside a copied folder.
TEST_F(ArchiveExtraction, ControlCharactersInNamesAreWrittenAsTheListingShowsThem) {
    const fs::path zip = dir_ / "controls.zip";
    make_zip(zip, {{"\x1b[2Jclear.txt", "clear"}, {"new\nline.txt", "line"}, {"d/tab\there.txt", "tab"}});
    fs::create_directories(dir_ / "src/d");
    write_file(dir_ / "src/\x1b[2Jclear.txt", "clear");
    write_file(dir_ / "src/new\nline.txt", "line");
    write_file(dir_ / "src/d/tab\there.txt", "tab");
    const fs::path sevenz = dir_ / "controls.7z";
    run_archive_tool({"/bin/sh", "-c", "cd \"$1/src\" && bsdtar --format 7zip -cf \"$2\" *", "sh", dir_.str(), sevenz.string()});
    for (const fs::path& archive : {zip, sevenz}) {
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(archive.filename().string() + " " + way.name);
            const fs::path out = dir_ / (archive.filename().string() + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, archive, out));
            EXPECT_EQ(lines.back(), "Finished 3 0") << ::testing::PrintToString(lines);
            EXPECT_EQ(tree(out), (std::vector<std::string>{"d/", "d/tab\u2409here.txt", "new\u240aline.txt", "\u241b[2Jclear.txt"}));
            EXPECT_EQ(read_file(out / "new\u240aline.txt"), "line");
        }
    }
}

// A file "a" and then "a/b.txt": two entries claim one name. That is an error of the run by either
// way out, never a question about an item the run made itself.
TEST_F(ArchiveExtraction, AFileAndAFolderOfOneNameAreAnErrorNotAQuestion) {
    const fs::path zip = dir_ / "clash.zip";
    make_zip(zip, {{"a", "file a"}, {"a/b.txt", "b"}, {"c.txt", "c"}});
    for (const WayOut& way : ways_out) {
        SCOPED_TRACE(way.name);
        const fs::path out = dir_ / way.name;
        fs::create_directories(out);
        bool asked = false;
        const std::vector<std::string> lines =
            events_of(way.start(tasks_, zip, out), [&](const OpEvent& event, Sender<OpAnswer>& answers, OperationControl&) {
                if (!event.get_if<OpEvent::Conflict>()) return;
                asked = true;
                answers.send(OpAnswer::Skip{});
            });
        EXPECT_FALSE(asked) << ::testing::PrintToString(lines);
        EXPECT_TRUE(contains(lines, "Error " + (out / "a").string() + ": ")) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines.back(), "Finished 2 1");
        EXPECT_EQ(tree(out), (std::vector<std::string>{"a/", "a/b.txt", "c.txt"}));
    }
}

// The overlapping-entries bomb: central headers that share one local entry. Each is refused with
// its own error before anything of it is written; the entry beside them still arrives.
TEST_F(ArchiveExtraction, EntriesSharingTheirDataAreRefused) {
    const fs::path zip = dir_ / "bomb.zip";
    make_zip(zip, {{"zeros.bin", std::string(32 << 10, '\0')}, {"fine.txt", "fine"}});
    run_archive_tool({"/usr/bin/python3", "-c",
                      "import sys, struct\n"
                      "b = open(sys.argv[1], 'rb').read()\n"
                      "eocd = b.rfind(b'PK\\x05\\x06')\n"
                      "count, cd_size, cd_at = struct.unpack_from('<HII', b, eocd + 10)\n"
                      "first_len = 46 + sum(struct.unpack_from('<HHH', b, cd_at + 28))\n"
                      "first = b[cd_at:cd_at + first_len]\n"
                      "rest = b[cd_at + first_len:cd_at + cd_size]\n"
                      "copies = b''\n"
                      "for i in range(3):\n"
                      "    name = ('copy%d.bin' % i).encode()\n"
                      "    h = bytearray(first[:46]) + name\n"
                      "    struct.pack_into('<HHH', h, 28, len(name), 0, 0)\n"
                      "    copies += bytes(h)\n"
                      "cd = first + copies + rest\n"
                      "end = bytearray(b[eocd:eocd + 22])\n"
                      "struct.pack_into('<HHI', end, 8, count + 3, count + 3, len(cd))\n"
                      "open(sys.argv[1], 'wb').write(b[:cd_at] + cd + bytes(end))\n",
                      zip.string()});
    for (const WayOut& way : ways_out) {
        SCOPED_TRACE(way.name);
        const fs::path out = dir_ / way.name;
        fs::create_directories(out);
        const std::vector<std::string> lines = events_of(way.start(tasks_, zip, out));
        for (const char* name : {"zeros.bin", "copy0.bin", "copy1.bin", "copy2.bin"}) {
            EXPECT_TRUE(contains(lines, "Error " + (out / name).string() + ": ")) << name << ::testing::PrintToString(lines);
        }
        EXPECT_TRUE(contains(lines, "overlap")) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines.back(), "Finished 1 4");
        EXPECT_EQ(tree(out), (std::vector<std::string>{"fine.txt"}));
    }
}

// An entry the readers cannot decode (a ZIP entry imploded as old PKZIP wrote it, a 7z block in a
// coder libarchive lacks) is an error of the run with the reader's reason, nothing is written under
// its name, and every entry after it is still written, by either way out: the count covers them all.
TEST_F(ArchiveExtraction, AnUnreadableEntryIsAnErrorAndTheEntriesAfterItAreWritten) {
    std::string big;
    for (int i = 0; big.size() < 40'000; ++i) big += std::to_string(i * 7919 % 100'003) + (i % 13 == 0 ? "\n" : " ");
    const fs::path zip = dir_ / "imploded.zip";
    make_zip(zip, {{"ok1.txt", "one\n", 0, 0}, {"bad.txt", "imploded\n", 0, 6}, {"ok2.txt", "two\n", 0, 0}, {"big-after.txt", big, 0, 8}});
    write_file(dir_ / "src/ok1.txt", "one\n");
    write_file(dir_ / "src/bad.txt", "deflate64\n");
    write_file(dir_ / "src/ok2.txt", "two\n");
    write_file(dir_ / "src/big-after.txt", big);
    // Three blocks: LZMA2, Deflate64 (which libarchive cannot decode), LZMA2.
    const fs::path sevenz = dir_ / "coders.7z";
    run_archive_tool({"/bin/sh", "-c",
                      "cd \"$1\" && 7zz a -bd \"$2\" ok1.txt -m0=LZMA2 >/dev/null && 7zz a -bd \"$2\" bad.txt -m0=Deflate64 >/dev/null && "
                      "7zz a -bd \"$2\" ok2.txt big-after.txt -m0=LZMA2 >/dev/null",
                      "sh", (dir_ / "src").string(), sevenz.string()});
    struct Case {
        fs::path archive;
        const char* reason;
    };
    for (const Case& c : {Case{zip, "Unsupported ZIP compression method (6: imploded)"}, Case{sevenz, "Unknown codec ID"}}) {
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(c.archive.filename().string() + " " + way.name);
            const fs::path out = dir_ / (c.archive.filename().string() + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, c.archive, out));
            EXPECT_TRUE(contains(lines, "Error " + (out / "bad.txt").string() + ": " + c.reason)) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines.back(), "Finished 3 1");
            EXPECT_EQ(tree(out), (std::vector<std::string>{"big-after.txt", "ok1.txt", "ok2.txt"}));
            EXPECT_EQ(read_file(out / "ok2.txt"), "two\n");
            EXPECT_TRUE(read_file(out / "big-after.txt") == big);
        }
    }
    // F5 of the readable entries alone reaches those past the block that cannot be decoded.
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(sevenz.string()), TaskContext::outside_services());
    ASSERT_TRUE(entries.ok()) << entries.error();
    const ArchiveIndex index{local(sevenz.string()), "ARCHIVE/1", std::move(*entries)};
    const fs::path out = dir_ / "readable";
    fs::create_directories(out);
    const std::vector<std::string> lines = events_of(launch_extract_selection(
        tasks_, local(sevenz.string()), local(out.string()),
        copy_out_items(index, {{"ok1.txt", "ok1.txt", false}, {"ok2.txt", "ok2.txt", false}, {"big-after.txt", "big-after.txt", false}}))());
    EXPECT_EQ(lines.back(), "Finished 3 0") << ::testing::PrintToString(lines);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"big-after.txt", "ok1.txt", "ok2.txt"}));
}

// The local header of the entry of that name spoiled (its signature), the central directory intact.
void spoil_local_header(const fs::path& zip, const std::string& name) {
    std::string bytes = read_file(zip);
    const std::size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 30u);
    ASSERT_EQ(bytes.compare(at - 30, 4, "PK\x03\x04"), 0);
    bytes.replace(at - 30, 4, "XX\x03\x04");
    write_file(zip, bytes);
}

// An entry whose header libarchive refuses (a link whose target is imploded) or whose local header
// is damaged, beside an entry only libarchive reads: each costs its own entry, with its own reason,
// and every readable entry is written, by either way out, as bsdtar writes it.
TEST_F(ArchiveExtraction, AnUnreadableHeaderCostsOnlyItsOwnEntry) {
    std::string big;
    for (int i = 0; big.size() < 40'000; ++i) big += std::to_string(i * 7919 % 100'003) + (i % 13 == 0 ? "\n" : " ");
    const fs::path link_zip = dir_ / "link.zip";
    make_zip(link_zip, {{"ok1.txt", "one\n", 0, 0}, {"lnk", "ok1.txt", 0120777, 6}, {"ok2.txt", "two\n", 0, 0}, {"big-after.txt", big, 0, 8}});
    const fs::path damaged_zip = dir_ / "damaged.zip";
    // ok2.txt in bzip2, which libarchive reads: its walk meets the damaged header first.
    make_zip(damaged_zip, {{"ok1.txt", "one\n", 0, 0},
                           {"bad.txt", "imploded\n", 0, 6},
                           {"damaged.txt", "spoiled\n", 0, 0},
                           {"ok2.txt", "two\n", 0, 12},
                           {"big-after.txt", big, 0, 8}});
    spoil_local_header(damaged_zip, "damaged.txt");
    struct Case {
        fs::path archive;
        std::vector<std::string> unreadable;
        std::vector<std::string> written;
    };
    const std::vector<Case> cases = {
        {link_zip, {"lnk"}, {"big-after.txt", "ok1.txt", "ok2.txt"}},
        {damaged_zip, {"bad.txt", "damaged.txt"}, {"big-after.txt", "ok1.txt", "ok2.txt"}},
    };
    for (const Case& c : cases) {
        const fs::path reference = dir_ / (c.archive.stem().string() + "-bsdtar");
        fs::create_directories(reference);
        (void)std::system(("bsdtar -xf '" + c.archive.string() + "' -C '" + reference.string() + "' 2>/dev/null").c_str());
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(c.archive.filename().string() + " " + way.name);
            const fs::path out = dir_ / (c.archive.stem().string() + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, c.archive, out));
            EXPECT_EQ(lines.back(), "Finished " + std::to_string(c.written.size()) + " " + std::to_string(c.unreadable.size()))
                << ::testing::PrintToString(lines);
            EXPECT_EQ(tree(out), c.written);
            std::set<std::string> reasons;
            for (const std::string& name : c.unreadable) {
                const std::string start = "Error " + (out / name).string() + ": ";
                const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
                ASSERT_NE(line, lines.end()) << name << ::testing::PrintToString(lines);
                reasons.insert(line->substr(start.size()));
            }
            EXPECT_EQ(reasons.size(), c.unreadable.size()) << "each error its own reason";
            for (const std::string& name : c.written) {
                if (fs::exists(reference / name)) {
                    EXPECT_TRUE(read_file(out / name) == read_file(reference / name)) << name;
                }
            }
            EXPECT_TRUE(read_file(out / "big-after.txt") == big);
            EXPECT_EQ(read_file(out / "ok2.txt"), "two\n");
        }
    }
}

// Six files extracted onto a disk that fills before the end: the end line counts the six, those
// written, the one that failed, and says how many the stop left unwritten.
TEST_F(ArchiveExtraction, AnExtractionOntoAFullDiskCountsEveryEntryItWasGiven) {
    quennelops::test::SmallTmpfs small("1m");
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    std::vector<std::string> argv{"zip", "-q", "-j", "-0", (dir_ / "six.zip").string()};
    for (int i = 1; i <= 6; ++i) {
        std::string bytes(300'000, '\0');
        std::uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i);
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            c = static_cast<char>(x);
        }
        write_file(dir_ / "src" / ("f" + std::to_string(i)), bytes);
        argv.push_back((dir_ / "src" / ("f" + std::to_string(i))).string());
    }
    const fs::path zip = dir_ / "six.zip";
    run_archive_tool(argv);
    const std::string line = end_line_of(launch_extract_archive(tasks_, local(zip.string()), local(small.str()))());
    std::size_t written = 0;
    for (int i = 1; i <= 6; ++i) written += fs::exists(small / ("f" + std::to_string(i))) ? 1 : 0;
    ASSERT_LT(written, 5u) << line;
    EXPECT_EQ(line, "Done with 1 error(s) out of 6 item(s); " + std::to_string(5 - written) + " not written.");
}

// Folders that only their external attributes mark, with no "/" ending the name (the MS-DOS folder
// attribute, as some Windows tools write them, or a Unix folder mode): folders in the index, in the
// tab and by either way out, whichever reader takes the data (bzip2 entries go through libarchive).
TEST_F(ArchiveExtraction, FoldersMarkedOnlyByTheirAttributesAreFolders) {
    for (const int method : {0, 12}) {
        SCOPED_TRACE(method);
        const fs::path zip = dir_ / ("attributes-" + std::to_string(method) + ".zip");
        make_zip(zip, {{"abc.txt", "abc", 0, method, 0x20},
                       {"def", "", 0, 0, 0x10},
                       {"def/ghi.txt", "ghi", 0, method, 0x20},
                       {"jkl", "", 0, 0, 0x10},
                       {"unixdir", "", 040755, 0}});
        Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(zip.string()), TaskContext::outside_services());
        ASSERT_TRUE(entries.ok()) << entries.error();
        std::vector<std::string> listed;
        for (const ArchiveEntry& entry : *entries) listed.push_back(entry.path + (entry.is_dir ? "/" : ""));
        EXPECT_EQ(listed, (std::vector<std::string>{"abc.txt", "def/", "def/ghi.txt", "jkl/", "unixdir/"}));
        const ArchiveIndex index{local(zip.string()), "ARCHIVE/1", std::move(*entries)};
        ArchiveFileSystem files(index);
        ListingRecorder top;
        ASSERT_TRUE(files.list_dir(LocationPath(*ArchivePath::from_text("")), ListOptions{.task = TaskContext::outside_services()}, top));
        std::vector<std::string> rows;
        for (const RecordedItem& item : top.items) rows.push_back(item.name + (item.type == ItemType::Folder ? "/" : ""));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{"abc.txt", "def/", "jkl/", "unixdir/"}));
        for (const WayOut& way : ways_out) {
            SCOPED_TRACE(way.name);
            const fs::path out = dir_ / (zip.stem().string() + "-" + way.name);
            fs::create_directories(out);
            const std::vector<std::string> lines = events_of(way.start(tasks_, zip, out));
            EXPECT_EQ(lines.back(), "Finished 2 0") << ::testing::PrintToString(lines);
            EXPECT_EQ(tree(out), (std::vector<std::string>{"abc.txt", "def/", "def/ghi.txt", "jkl/", "unixdir/"}));
            EXPECT_EQ(read_file(out / "def/ghi.txt"), "ghi");
        }
    }
}

TEST_F(ArchiveExtraction, ExtractHereFolderIsNewEachTime) {
    write_file(dir_ / "report.zip", "");
    fs::create_directories(dir_ / "report");
    const LocalPath archive = local((dir_ / "report.zip").string());
    EXPECT_EQ(make_extract_here_folder(archive)->str(), (dir_ / "report (2)").string());
    EXPECT_EQ(make_extract_here_folder(archive)->str(), (dir_ / "report (3)").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "report (3)"));
    // A name that is only an extension keeps it whole.
    EXPECT_EQ(make_extract_here_folder(local((dir_ / ".zip").string()))->str(), (dir_ / ".zip").string());
}

// The folder an extraction made is renamed away by another program mid-run and a link put at its
// name: nothing is written through the link, nothing more into the folder taken away, and the run
// says so, each file not written where the user chose an error.
TEST_F(ArchiveExtraction, AMadeFolderReplacedMidRunIsToldAndItsUnwrittenFilesAreErrors) {
    std::vector<ZipFixtureEntry> entries{{"new/", ""}};
    constexpr int files = 400;
    for (int i = 0; i < files; ++i) entries.push_back({"new/f" + std::to_string(i) + ".txt", std::string(100, 'x')});
    make_zip(dir_ / "pack.zip", entries);
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    fs::create_directories(dir_ / "attacker");
    fs::create_directories(dir_ / "elsewhere");
    bool swapped = false;
    const std::vector<std::string> lines = events_of(launch_extract_archive(tasks_, local((dir_ / "pack.zip").string()), local(out.string()))(),
                                                     [&](const OpEvent& event, Sender<OpAnswer>&, OperationControl& control) {
                                                         const auto* progress = event.get_if<OpEvent::Progress>();
                                                         if (swapped || progress == nullptr || progress->done_files == 0) return;
                                                         control.pause();
                                                         fs::rename(out / "new", dir_ / "attacker" / "taken");
                                                         fs::create_directory_symlink(dir_ / "elsewhere", out / "new");
                                                         swapped = true;
                                                         control.resume();
                                                     });
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    EXPECT_TRUE(contains(lines, "The folder made here was replaced meanwhile")) << ::testing::PrintToString(lines);
    std::size_t taken = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "attacker" / "taken")) taken += entry.path().filename().string().starts_with("f");
    // Only what was written before the swap is in the folder taken away; every other file is an error.
    EXPECT_EQ(lines.back(), "Finished " + std::to_string(taken) + " " + std::to_string(files - taken)) << ::testing::PrintToString(lines);
    EXPECT_LT(taken, static_cast<std::size_t>(files));
}

}  // namespace
}  // namespace quennel::test
