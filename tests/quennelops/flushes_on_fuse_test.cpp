// On a FUSE disk a flush of the whole file system does not reach the data: what replaces a file,
// what a move's source is removed after, and the record of a temporary reach the storage by flushes
// of their own, in order. The file system journals what reaches its storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quennelops/copy_temporaries.h"
#include "quennelops/ui_language.h"
#include "support/journal_fuse.h"
#include "support/temp_dir.h"
#include "worker_harness.h"

namespace quennelops {
namespace {

namespace fs = std::filesystem;
using quennel::test::JournalFuse;
using quennel::test::read_file;
using quennel::test::TempDir;
using quennel::test::write_file;
using test::WorkerRun;
using Journal = std::vector<std::string>;

constexpr Journal::difference_type absent = -1;

// Where the first line starting with `start` is, or absent.
Journal::difference_type line_of(const Journal& journal, const std::string& start) {
    const auto it = std::find_if(journal.begin(), journal.end(), [&](const std::string& line) { return line.starts_with(start); });
    return it == journal.end() ? absent : it - journal.begin();
}

// The line that renames a temporary onto `target`, and the temporary's path.
std::pair<Journal::difference_type, std::string> rename_onto(const Journal& journal, const std::string& target) {
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        if (line.starts_with("rename ") && line.ends_with(" " + target)) {
            return {static_cast<Journal::difference_type>(i), line.substr(7, line.size() - 8 - target.size())};
        }
    }
    return {absent, {}};
}

// A flush of the file, of its data alone or whole.
Journal::difference_type flush_of(const Journal& journal, const std::string& path) {
    const Journal::difference_type data = line_of(journal, "fdatasync " + path);
    return data != absent ? data : line_of(journal, "fsync " + path);
}

void replace_every_conflict(const OpEvent& event, quennel::Sender<OpAnswer>& answers) {
    if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::Replace{});
}

class FlushesOnFuse : public ::testing::Test {
protected:
    void SetUp() override {
        set_ui_language_flag(1);
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    }
    void TearDown() override { set_copy_temporary_records(std::nullopt); }
    JournalFuse disk;
};

// A Replace: the new content is flushed on its own before it takes the old file's name, and the
// record of its temporary before anything is written to the temporary.
TEST_F(FlushesOnFuse, AReplacingCopyReachesTheDiskBeforeItsRename) {
    TempDir local;
    const std::string content(100'000, 'n');
    write_file(local / "target.txt", content);
    write_file(disk / "d" / "target.txt", std::string(100'000, 'o'));
    set_copy_temporary_records((disk / "records").string());
    {
        WorkerRun run({(local / "target.txt").string()}, (disk / "d").string(), false, false);
        EXPECT_EQ(run.events(replace_every_conflict).back(), "Finished 1 0");
    }
    EXPECT_EQ(read_file(disk / "d" / "target.txt"), content);

    const Journal journal = disk.journal();
    const auto [rename, temporary] = rename_onto(journal, "/d/target.txt");
    ASSERT_NE(rename, absent) << ::testing::PrintToString(journal);
    const Journal::difference_type flushed = flush_of(journal, temporary);
    EXPECT_NE(flushed, absent) << ::testing::PrintToString(journal);
    EXPECT_LT(flushed, rename) << ::testing::PrintToString(journal);

    const Journal::difference_type record = line_of(journal, "create /records/");
    ASSERT_NE(record, absent) << ::testing::PrintToString(journal);
    const std::string record_path = journal[static_cast<std::size_t>(record)].substr(7);
    const Journal::difference_type record_flushed = flush_of(journal, record_path);
    EXPECT_NE(record_flushed, absent) << ::testing::PrintToString(journal);
    EXPECT_LT(record_flushed, line_of(journal, "write " + temporary)) << ::testing::PrintToString(journal);
}

// A move from another disk: each source goes only once its copy is flushed, renamed, and the
// folder of the copy flushed after the rename; for one file and for a folder of files.
TEST_F(FlushesOnFuse, AMoveFromAnotherDiskRemovesItsSourcesOnlyAfterTheirCopiesAndFoldersAreFlushed) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below the moved source
    };
    std::vector<std::string> tree;
    for (int i = 0; i < 20; ++i) tree.push_back("tree/f" + std::to_string(i) + ".txt");
    for (const Case& c : {Case{"one file", {"one.txt"}}, Case{"a folder of 20 files", tree}}) {
        TempDir local;
        for (const std::string& file : c.files) write_file(local / file, "content of " + file);
        const fs::path moved = local / fs::path(c.files.front()).begin()->string();
        const fs::path into = disk / c.name;
        fs::create_directories(into);

        // The journal as it stood when each source was removed.
        std::mutex mutex;
        std::map<std::string, Journal> at_removal;
        FileSystemCalls calls = real_file_system_calls();
        calls.unlink = [&](const char* path) {
            Journal now = disk.journal();
            {
                const std::lock_guard lock(mutex);
                at_removal[path] = std::move(now);
            }
            return real_file_system_calls().unlink(path);
        };
        {
            WorkerRun run({moved.string()}, into.string(), true, false, &calls);
            EXPECT_EQ(run.events().back(), "Finished " + std::to_string(c.files.size()) + " 0") << c.name;
        }
        for (const std::string& file : c.files) {
            const std::string source = (local / file).string();
            EXPECT_FALSE(fs::exists(source)) << c.name << " " << file;
            EXPECT_EQ(read_file(into / file), "content of " + file) << c.name;
            ASSERT_EQ(at_removal.count(source), 1u) << c.name << " " << file;
            const Journal& journal = at_removal[source];
            const std::string target = disk.inside(into / file);
            const auto [rename, temporary] = rename_onto(journal, target);
            ASSERT_NE(rename, absent) << c.name << " " << ::testing::PrintToString(journal);
            const Journal::difference_type flushed = flush_of(journal, temporary);
            EXPECT_NE(flushed, absent) << c.name << " " << file;
            EXPECT_LT(flushed, rename) << c.name << " " << file;
            const std::string folder_flush = "fsyncdir " + disk.inside((into / file).parent_path());
            EXPECT_TRUE(std::find(journal.begin() + rename, journal.end(), folder_flush) != journal.end())
                << c.name << " " << file << " " << ::testing::PrintToString(journal);
        }
    }
}

}  // namespace
}  // namespace quennelops
