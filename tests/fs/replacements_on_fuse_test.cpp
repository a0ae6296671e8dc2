// Every job that writes a file the user keeps, run once over an existing target on a FUSE disk
// that journals what reaches its storage: the journal must show each replacement's data flushed
// before its rename and its folder after it, and each move's source removed only after both.
// A new writer joins by one row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../quennelops/trash_worker_run.h"
#include "../quennelops/worker_harness.h"
#include "app/scoped_language.h"
#include "archive/archive_fixtures.h"
#include "archive/archive_reader.h"
#include "archive/extract_items.h"
#include "editor/editor_documents.h"
#include "fs/archive_transfer_jobs.h"
#include "fs/remote_transfer_jobs.h"
#include "fs/zip_creation.h"
#include "journal/journal.h"
#include "ops/archive_operations.h"
#include "ops/local_operations.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "remote/connection_form.h"
#include "settings/config_file.h"
#include "support/journal_fuse.h"
#include "support/local_paths.h"
#include "support/protocol_servers.h"
#include "support/temp_dir.h"
#include "tools/batch_rename_apply.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpAnswer;
using quennelops::OperationHandle;
using quennelops::OpEvent;

// Both contents have the same length, so a size cannot tell an old file from a replaced one and
// the checks have to read the bytes.
const std::string old_content(20'000, 'o');
const std::string new_content(20'000, 'n');

// The last event of the run, every question answered Replace all.
std::string last_event(OperationHandle handle) {
    // The loop ends when `recv` gives no further event, and the text of the one before is the
    // result, or an empty text if none came. The questions have to be answered inside the loop,
    // while the job is still running.
    std::string last;
    while (std::optional<OpEvent> event = handle.events.recv()) {
        last = quennelops::test::describe(*event);
        if (event->get_if<OpEvent::Conflict>()) handle.answers.send(OpAnswer::ReplaceAll{});
    }
    return last;
}

// Handler for `WorkerRun::events`. It answers each conflict separately with Replace, where
// `last_event` sends an answer meant for the rest of the run as well.
void replace_every_conflict(const OpEvent& event, Sender<OpAnswer>& answers) {
    if (event.get_if<OpEvent::Conflict>()) answers.send(OpAnswer::Replace{});
}

// Holds references only, to objects owned by the test and its loop. A row may use them until its
// `run` returns, so no job may outlive that call.
struct Setting {
    JournalFuse& disk;
    const fs::path& local;  // a folder on another disk
    TaskService& tasks;
};

// What a row writes over, prepared before the journal is read, and the job.
struct Row {
    const char* name;
    std::vector<std::string> targets;  // below the disk, each holding the old content first
    std::function<void(const Setting&)> run;
    std::vector<std::string> sources = {};  // below the disk, the user's files with the new content
    bool checks_targets = false;            // the job checks what its targets hold (else: the new content)
};

// A failed read is reported as a test failure but does not end the row: the caller gets an index
// without entries. `entries` is dereferenced only when it holds a value.
ArchiveIndex index_of(const fs::path& archive) {
    Result<std::vector<ArchiveEntry>> entries = read_archive_index(local(archive.string()), TaskContext::outside_services());
    EXPECT_TRUE(entries.ok()) << entries.error();
    return ArchiveIndex{local(archive.string()), "ARCHIVE/1", entries.ok() ? std::move(*entries) : std::vector<ArchiveEntry>{}};
}

// A download of one file from a real server of `protocol` onto an existing file.
void download_over(const Setting& s, Protocol protocol, const fs::path& into) {
    fs::path served = s.local / "served";
    // Both handles live to the end of the function, because the download reads from the running
    // server. Which of them is set depends on the protocol, and the lines below test `sshd` to
    // tell the cases apart.
    std::unique_ptr<TestServer> server;
    std::unique_ptr<SshdServer> sshd;
    ConnectionParams params;
    const std::string error = start_protocol_server(protocol, served, s.local / "rclone", server, sshd, params);
    ASSERT_TRUE(error.empty()) << error;
    write_file(served / "f.txt", new_content);
    if (sshd) sshd->give_to_user(served / "f.txt");
    // With `sshd` the remote path is the real path of the served folder on this machine. The other
    // servers show that folder as their root, so the file sits directly below "/".
    const std::string remote = join_remote_child(sshd ? served.string() : "/", "f.txt");
    auto events = make_channel<OpEvent>();
    auto answers = make_channel<OpAnswer>();
    DownloadJob job{
        std::move(events.sender), std::move(answers.receiver), params, {{remote, "f.txt", new_content.size(), false}}, local(into.string())};
    // The worker needs its own thread, since it can wait for an answer that the loop below sends.
    // The job moves into the thread, so its event sender goes away with the worker and the loop
    // can end. Declared after the channels and the servers, the thread is joined before they are
    // destroyed.
    std::jthread worker([job = std::move(job)]() mutable { download_worker(std::move(job), TaskContext::outside_services()); });
    std::string last;
    while (std::optional<OpEvent> event = events.receiver.recv()) {
        last = quennelops::test::describe(*event);
        if (event->get_if<OpEvent::Conflict>()) answers.sender.send(OpAnswer::Replace{});
    }
    EXPECT_EQ(last, "Finished 1 0");
}

// Runs the queue's frames until every operation ended; the journal records of those that finished.
std::vector<FinishedJournalRecord> run_queue(OperationQueue& queue) {
    std::vector<FinishedJournalRecord> finished;
    // Starts as true so that at least one frame runs. Each round collects the frame's records
    // before looking for unfinished operations, so the records of the last frame are not lost. The
    // wait covers the whole queue, including operations left from an earlier call.
    for (bool pending = true; pending;) {
        OperationsFrame frame = run_operations_frame(queue, OperationClock::now());
        for (FinishedJournalRecord& record : frame.journal) finished.push_back(std::move(record));
        pending = false;
        for (const Operation& op : queue.operations) pending = pending || !op.finished;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return finished;
}

// Only builds the table; nothing touches a file until the test calls `run`. Each row then gets a
// new disk and a new local folder, so rows do not see each other's files and their order does not
// matter.
std::vector<Row> rows() {
    return {
        Row{"copy",
            {"copy/f.txt"},
            [](const Setting& s) {
                // The source lies on the other disk, so the journal shows only what the copy does
                // at its target.
                write_file(s.local / "f.txt", new_content);
                // The first `false` makes this a copy; the two move rows pass `true` in its place.
                quennelops::test::WorkerRun run({(s.local / "f.txt").string()}, (s.disk / "copy").string(), false, false);
                // The first number follows the files handled: 1 here, 3 for the extraction of
                // three files, 2 for the ZIP made from two.
                EXPECT_EQ(run.events(replace_every_conflict).back(), "Finished 1 0");
            }},
        Row{"move on one disk",
            {"move/f.txt"},
            [](const Setting& s) {
                // This source is on the journalled disk and listed under the row's `sources`, so
                // it is written before the job's part of the journal begins.
                quennelops::test::WorkerRun run({(s.disk / "from" / "f.txt").string()}, (s.disk / "move").string(), true, false);
                EXPECT_EQ(run.events(replace_every_conflict).back(), "Finished 1 0");
            },
            {"from/f.txt"}},
        Row{"move across disks",
            {"across/f.txt"},
            [](const Setting& s) {
                write_file(s.local / "f.txt", new_content);
                // The source's removal happens on the other disk, where this journal cannot see
                // it. A copy of the real calls therefore gets an `unlink` that first leaves a mark
                // in the journal and then removes the file, which puts the removal in order with
                // the flushes and the rename.
                quennelops::FileSystemCalls calls = quennelops::real_file_system_calls();
                calls.unlink = [&](const char* path) {
                    // The mark names the target, not the removed source: only the file name is
                    // kept from `path`, so removing the local f.txt is noted under across/f.txt,
                    // the file that has to be on storage by then.
                    s.disk.mark("removed " + s.disk.inside(s.disk / "across" / fs::path(path).filename()));
                    return quennelops::real_file_system_calls().unlink(path);
                };
                {
                    // The run gets `calls` by address, so `calls` must outlive it. The inner block
                    // also ends the run before the source is checked.
                    quennelops::test::WorkerRun run({(s.local / "f.txt").string()}, (s.disk / "across").string(), true, false, &calls);
                    EXPECT_EQ(run.events(replace_every_conflict).back(), "Finished 1 0");
                }
                EXPECT_FALSE(fs::exists(s.local / "f.txt"));
            }},
        Row{"sync",
            {"sync/f.txt"},
            [](const Setting& s) {
                write_file(s.local / "f.txt", new_content);
                auto channel = make_channel<quennelops::SyncCopyEvent>();
                quennelops::plain_copy_worker(
                    std::move(channel.sender),
                    std::vector<quennelops::CopyPair>{{(s.local / "f.txt").string(), (s.disk / "sync" / "f.txt").string()}},
                    TaskContext::outside_services());
                // The worker ran on this thread and has returned, so its events are already in the
                // channel. `try_recv` empties it without waiting, and the last event remains.
                std::optional<quennelops::SyncCopyEvent> last;
                while (auto event = channel.receiver.try_recv()) last = std::move(event);
                // A failed ASSERT leaves only this lambda. The test then goes on to check the
                // row's journal and targets.
                ASSERT_TRUE(last);
                const auto* finished = std::get_if<quennelops::SyncCopyEvent::Finished>(&last->value);
                ASSERT_NE(finished, nullptr);
                EXPECT_EQ(finished->failed, 0u);
            }},
        Row{"a safe save (settings, editor, saved connection)",
            {"saved/f.txt"},
            [](const Setting& s) { EXPECT_TRUE(write_file_replacing((s.disk / "saved" / "f.txt").string(), new_content).ok()); }},
        Row{"the editor's save of a document",
            {"edited/doc.txt"},
            [](const Setting& s) {
                const LocalPath path = local((s.disk / "edited" / "doc.txt").string());
                const Result<FileStamp> stamp = read_file_stamp(path);
                ASSERT_TRUE(stamp.ok());
                // The job carries the size and time just read from the disk, so they describe the
                // old content, 20,000 bytes long.
                const SaveJob job{path, new_content, stamp->size, stamp->modified, false, std::nullopt};
                const EditorServices services;
                const SaveOutcome saved = run_editor_save(services, job, TaskContext::outside_services());
                EXPECT_EQ(saved.kind, SaveOutcome::Kind::Saved) << saved.error;
            }},
        Row{"a saved connection",
            {"cfg/Quennel/Quennel/config/config.json"},
            [](const Setting& s) {
                // Points the settings folder into the disk for the length of this row, so the save
                // shows in the journal.
                ScopedEnv config_home{"XDG_CONFIG_HOME", (s.disk / "cfg").c_str()};
                // Checked before anything is saved: if the path led elsewhere, the row would end
                // here and leave the user's own settings alone.
                ASSERT_EQ(config_file_path(), (s.disk / "cfg/Quennel/Quennel/config/config.json").string());
                ConnectionForm form = default_connection_form(Side::Left);
                form.host = "files.example.org";
                form.username = "anna";
                form.save_password = false;
                AppConfig config = default_config();
                upsert_remote_favorite(config.remote_favorites, favorite_of_form(form, std::nullopt));
                save_config(config);
                // The saved file holds the configuration and not `new_content`, so the row looks
                // for the host entered in the form and sets `checks_targets`.
                EXPECT_NE(read_file(s.disk / "cfg/Quennel/Quennel/config/config.json").find("files.example.org"), std::string::npos);
            },
            {},
            true},
        Row{"a deletion to the Trash and its restore",
            {"deleted/f.txt"},
            [](const Setting& s) {
                // The Trash is found through these folders, so both point into the disk. The moves
                // into it and back are then journalled, and the user's own Trash is not touched.
                ScopedEnv home{"HOME", (s.disk / "home").c_str()};
                ScopedEnv data_home{"XDG_DATA_HOME", (s.disk / "home" / ".local/share").c_str()};
                const std::string root = (s.disk / "deleted").string();
                const quennelops::test::WorkerEvents deleted = quennelops::test::run_delete(root, {root + "/f.txt"}, false);
                EXPECT_EQ(deleted.lines.back(), "Finished 1 0");
                // The restore works from what the deletion reported in `recycled`, so there must
                // be exactly one item before it is run.
                ASSERT_EQ(deleted.recycled.size(), 1u);
                EXPECT_FALSE(fs::exists(s.disk / "deleted" / "f.txt"));
                EXPECT_EQ(quennelops::test::run_restore(root, deleted.recycled).lines.back(), "Finished 1 0");
                // Nothing new is written in this row: the file must come back with its old
                // content, which the test's usual check for the new content would reject.
                EXPECT_EQ(read_file(s.disk / "deleted" / "f.txt"), old_content);
            },
            {},
            true},
        Row{"a batch rename",
            {"renamed/b.txt"},
            [](const Setting& s) {
                ScopedEnv config_home{"XDG_CONFIG_HOME", (s.disk / "cfg").c_str()};
                const std::optional<PathString> plans = batch_rename_plans_folder();
                ASSERT_TRUE(plans);
                // Makes sure the plans go to the journalled disk before the folder is created.
                ASSERT_TRUE(plans->starts_with(s.disk.path().string()));
                fs::create_directories(*plans);
                // The two files swap names, so neither can simply be renamed first: its new name
                // is still taken by the other. a.txt starts with the new content and b.txt with
                // the old, and afterwards it is the other way round.
                const BatchRenameOutcome outcome = apply_batch_renames(
                    {{local((s.disk / "renamed" / "a.txt").string()), "b.txt"}, {local((s.disk / "renamed" / "b.txt").string()), "a.txt"}},
                    plans);
                EXPECT_EQ(outcome.errors.size(), 0u);
                EXPECT_EQ(outcome.done.size(), 2u);
                EXPECT_EQ(read_file(s.disk / "renamed" / "a.txt"), old_content);
                EXPECT_EQ(read_file(s.disk / "renamed" / "b.txt"), new_content);
            },
            {"renamed/a.txt"},
            true},
        Row{"the undo of a move across disks",
            {},
            [](const Setting& s) {
                // The file on the disk is a source with the new content. It is moved to the other
                // disk first, so the undo is what writes it back to the journalled one.
                fs::create_directories(s.local / "away");
                OperationQueue queue;
                const std::vector<PathString> sources{(s.disk / "undo" / "f.txt").string()};
                // The launcher is handed over without being called, as the queue starts the job.
                // The record with the sources and the destination comes back from `run_queue` and
                // becomes the journal entry that is undone.
                enqueue_operation(queue, OperationKind::Move, "move", {}, JournalRecord::Move{sources, (s.local / "away").string()},
                                  launch_copy_move_job(s.tasks, local_paths(sources), local((s.local / "away").string()), true, false));
                std::vector<FinishedJournalRecord> finished = run_queue(queue);
                ASSERT_EQ(finished.size(), 1u);
                EXPECT_FALSE(fs::exists(s.disk / "undo" / "f.txt"));
                // The 1 given to the entry is the same 1 that `undo_journal_entry` is asked for
                // below.
                std::vector<JournalEntry> journal{journal_entry_for(std::move(finished.front()), 1, std::chrono::steady_clock::now())};
                ASSERT_EQ(journal.front().status, JournalStatus::Ok);
                const std::optional<UndoOutcome> undone = undo_journal_entry(journal, 1, queue, s.tasks);
                ASSERT_TRUE(undone);
                EXPECT_EQ(undone->message, "Move undone.");
                // The undo puts its work into the same queue, so the queue has to run to its end
                // again before the files are checked. `back()` is then the operation added last.
                run_queue(queue);
                EXPECT_TRUE(queue.operations.back().errors.empty());
                EXPECT_EQ(read_file(s.disk / "undo" / "f.txt"), new_content);
                EXPECT_FALSE(fs::exists(s.local / "away" / "f.txt"));
            },
            {"undo/f.txt"},
            true},
        Row{"extraction",
            {"x/f1.txt", "x/f2.txt", "x/f3.txt"},
            [](const Setting& s) {
                make_zip(s.local / "new.zip", {{"f1.txt", new_content}, {"f2.txt", new_content}, {"f3.txt", new_content}});
                // The launch function returns a callable; the extra `()` starts the job and gives
                // the handle. Three existing targets make this the row where one Replace all has
                // to serve several files.
                EXPECT_EQ(last_event(launch_extract_archive(s.tasks, local((s.local / "new.zip").string()), local((s.disk / "x").string()))()),
                          "Finished 3 0");
            }},
        Row{"copy-out from a ZIP tab",
            {"zip-out/f.txt"},
            [](const Setting& s) {
                make_zip(s.local / "new.zip", {{"f.txt", new_content}});
                // The selection goes through the archive's index: the chosen entry becomes extract
                // items, and these are what the job receives.
                const std::vector<ExtractItem> items = copy_out_items(index_of(s.local / "new.zip"), {{"f.txt", "f.txt", false}});
                EXPECT_EQ(last_event(launch_extract_selection(s.tasks, local((s.local / "new.zip").string()),
                                                              local((s.disk / "zip-out").string()), items)()),
                          "Finished 1 0");
            }},
        Row{"copy-out from a 7z tab",
            {"7z-out/f.txt"},
            [](const Setting& s) {
                // The selection below asks for "f.txt" without a folder, so the archive has to
                // hold the contents of `packed` and not the folder itself.
                write_file(s.local / "packed" / "f.txt", new_content);
                make_7z(s.local / "new.7z", s.local / "packed");
                const std::vector<ExtractItem> items = copy_out_items(index_of(s.local / "new.7z"), {{"f.txt", "f.txt", false}});
                EXPECT_EQ(last_event(launch_extract_selection(s.tasks, local((s.local / "new.7z").string()), local((s.disk / "7z-out").string()),
                                                              items)()),
                          "Finished 1 0");
            }},
        Row{"compress to ZIP",
            {"zip/f.txt"},
            [](const Setting& s) {
                write_file(s.local / "a.txt", new_content);
                write_file(s.local / "b.txt", new_content);
                // The archive is written over a file named f.txt, so its name does not show that
                // it is a ZIP; the test recognizes this row by its folder "zip".
                EXPECT_EQ(last_event(launch_create_zip(s.tasks, {local((s.local / "a.txt").string()), local((s.local / "b.txt").string())},
                                                       local((s.disk / "zip" / "f.txt").string()))()),
                          "Finished 2 0");
            }},
        Row{"download over SFTP", {"sftp/f.txt"}, [](const Setting& s) { download_over(s, Protocol::Sftp, s.disk / "sftp"); }},
        Row{"download over FTP", {"ftp/f.txt"}, [](const Setting& s) { download_over(s, Protocol::Ftp, s.disk / "ftp"); }},
        Row{"download over WebDAV", {"webdav/f.txt"}, [](const Setting& s) { download_over(s, Protocol::WebDav, s.disk / "webdav"); }},
    };
}

TEST(ReplacementsOnFuse, EveryJobFlushesWhatReplacesAFileBeforeItsRenameAndItsFolderAfter) {
    ScopedLanguage english{true};
    TaskService tasks;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        JournalFuse disk;
        // GTEST_SKIP returns from the whole test, so where the disk cannot be mounted the
        // remaining rows are skipped and do not count as failures.
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        TempDir local_dir;
        for (const std::string& target : row.targets) write_file(disk / target, old_content);
        for (const std::string& source : row.sources) write_file(disk / source, new_content);
        // Taken after the old targets and the sources are written, so that preparation is not
        // judged as part of the job. `existing` records which names were there before the job, for
        // the check of replacements.
        const std::size_t before = disk.journal().size();
        const std::set<std::string> existing = disk.names();
        row.run(Setting{disk, local_dir.path(), tasks});
        const std::vector<std::string> whole = disk.journal();
        // Drops the records of the preparation: if 12 were there before the job, the copy starts
        // at index 12, the job's first.
        const std::vector<std::string> journal(whole.begin() + static_cast<std::ptrdiff_t>(before), whole.end());
        // Comparing with an empty list, instead of testing for emptiness, prints the faults
        // themselves, followed by the job's journal.
        EXPECT_EQ(replacement_faults(journal, existing), std::vector<std::string>{}) << ::testing::PrintToString(journal);
        // Rows that check their own targets get an empty list here, because not all of them end
        // with `new_content`: the Trash row brings the old one back.
        for (const std::string& target : row.checks_targets ? std::vector<std::string>{} : row.targets) {
            // The bytes of a new ZIP are not compared; its "PK" signature is enough to tell it
            // from the old content, which starts with "o".
            if (fs::path(target).parent_path() == "zip") {
                EXPECT_EQ(fs::file_size(disk / target) > 0 && read_file(disk / target).starts_with("PK"), true);
            } else {
                EXPECT_EQ(read_file(disk / target), new_content) << target;
            }
        }
    }
}

// A batch's plan is the record that lets a cut batch be finished: it goes only once the renames it
// records reached the disk, its folder flushed after the last of them.
TEST(ReplacementsOnFuse, ABatchRenamesPlanGoesOnlyOnceItsFolderIsFlushedAfterItsRenames) {
    ScopedLanguage english{true};
    JournalFuse disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    // a.txt and b.txt swap names again, so the batch takes more than one rename and the folder's
    // flush has to follow the last of them.
    write_file(disk / "renamed" / "a.txt", old_content);
    write_file(disk / "renamed" / "b.txt", new_content);
    ScopedEnv config_home{"XDG_CONFIG_HOME", (disk / "cfg").c_str()};
    const std::optional<PathString> plans = batch_rename_plans_folder();
    ASSERT_TRUE(plans);
    fs::create_directories(*plans);
    const BatchRenameOutcome outcome = apply_batch_renames(
        {{local((disk / "renamed" / "a.txt").string()), "b.txt"}, {local((disk / "renamed" / "b.txt").string()), "a.txt"}}, plans);
    EXPECT_EQ(outcome.done.size(), 2u);
    const std::vector<std::string> journal = disk.journal();
    // Positions in the journal, with -1 for "not seen". Each keeps its latest match. Renames at 10
    // and 12, a flush at 13 and the plan's removal at 15 pass; with the only flush at 11 the test
    // fails, since 11 is not after 12.
    std::ptrdiff_t last_rename = -1, flushed = -1, plan_removed = -1;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        const auto at = static_cast<std::ptrdiff_t>(i);
        // Matches on the first path alone, so a rename to a temporary name inside the batch counts
        // as well.
        if (line.starts_with("rename /renamed/")) last_rename = at;
        if (line == "fsyncdir /renamed") flushed = at;
        if (line.starts_with("unlink ") && line.find("/plan-") != std::string::npos) plan_removed = at;
    }
    // Both events must have been seen before positions are compared. Without a rename,
    // `last_rename` would stay -1 and a flush anywhere in the journal would count as later.
    ASSERT_GE(last_rename, 0) << ::testing::PrintToString(journal);
    ASSERT_GE(plan_removed, 0) << ::testing::PrintToString(journal);
    EXPECT_GT(flushed, last_rename) << ::testing::PrintToString(journal);
    EXPECT_LT(flushed, plan_removed) << ::testing::PrintToString(journal);
}

}  // namespace
}  // namespace quennel::test
