// Opening and saving documents in the background work's bodies: local files, remote files through
// a working copy (scripted server), archive entries (scripted archive), the disk-conflict check, the
// send-back and Save as.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "editor/editor_documents.h"
#include "editor/editor_fakes.h"
#include "pane/pane_fixture.h"
#include "support/local_paths.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// Each test takes a tab, has a plan made from it and runs the opening or saving body directly, so
// the outcome is there when the call returns; only the cancel test starts a real task. The
// fixture's services send working copies to one temporary folder and every connection to one
// scripted server. A test scripts failures by changing that server or the services between calls,
// and a scripted error stays until it is reset. Saves build on each other too: a job carries the
// size and time the file is expected to have, so after a save the next checked job needs the new
// ones.
class EditorDocuments : public ::testing::Test {
protected:
    EditorDocuments() {
        // Working copies land under work_, in its quennel_edit folder, apart from the documents
        // the tests put in data_.
        services_.working_root = local(work_.str());
        services_.connect = connector_to(server_);
    }

    // The FakeRemote only gives the tab its folder. What the editor reads and writes is in
    // server_->files, because a plan's file connects through services_.connect and not through the
    // tab's own connection.
    Tab remote_tab() {
        auto fake = std::make_unique<FakeRemote>();
        fake->folders["/home/ann"] = {};
        return new_remote_tab(remote_location(std::move(fake), "/home/ann", "example", 2222), false);
    }
    // The index is written by hand and pack.zip is never created, so an entry can be read only
    // after a test sets services_.archive_reader.
    Tab archive_tab() {
        Tab tab;
        ArchiveIndex index{local((data_ / "pack.zip").string()), "ARCHIVE/7", {{"docs/read.me", 6, std::nullopt, false}}};
        // Copied before the index is moved into the location, since a moved-from index no longer
        // has a dependable root.
        tab.path = index.virtual_root;
        tab.location = std::move(index);
        return tab;
    }
    OpenOutcome open(const OpenPlan& plan) { return run_editor_open(services_, plan, TaskContext::outside_services()); }
    // Null both when nothing was loaded and when the load ended in another kind of result. The
    // pointer points into the outcome, so pass a named outcome that outlives it, not a temporary.
    static const EditorLoadResult::Loaded* loaded_of(const OpenOutcome& outcome) {
        return outcome.loaded ? std::get_if<EditorLoadResult::Loaded>(&outcome.loaded->result.value) : nullptr;
    }

    // Titles and error texts are compared word for word in English, so the language is held for
    // the whole life of the fixture.
    ScopedLanguage english_{true};
    TempDir work_;
    TempDir data_;
    // Shared, because the connector, its connections and their writers hold the server as well.
    std::shared_ptr<ScriptedServer> server_ = std::make_shared<ScriptedServer>();
    EditorServices services_;
};

// Planning works on the tab and the path text: the server holds no files here, and the remote plan
// is made all the same.
TEST_F(EditorDocuments, APlanNamesTheFileItsPlaceAndWhereItComesFrom) {
    write_file(data_ / "notes.txt", "x");
    const Tab local_tab = new_tab(data_.str(), false);
    const std::optional<OpenPlan> local_plan = plan_editor_open(local_tab, Side::Right, (data_ / "notes.txt").string());
    ASSERT_TRUE(local_plan);
    EXPECT_EQ(local_plan->file_name, "notes.txt");
    EXPECT_EQ(local_plan->location, data_.str());
    EXPECT_TRUE(edited_in_place(local_plan->file));

    const Tab remote = remote_tab();
    const std::optional<OpenPlan> remote_plan = plan_editor_open(remote, Side::Left, remote.path + "/docs/a.txt");
    ASSERT_TRUE(remote_plan);
    EXPECT_EQ(remote_plan->file_name, "a.txt");
    // The location is the full address, with the port 2222 given to the tab, while the path kept
    // in the file is only the server's part, /home/ann/docs/a.txt.
    EXPECT_EQ(remote_plan->location, "sftp://ann@example:2222/home/ann/docs/a.txt");
    ASSERT_NE(remote_path_of(remote_plan->file.path), nullptr);
    EXPECT_EQ(remote_path_of(remote_plan->file.path)->str(), "/home/ann/docs/a.txt");
    EXPECT_EQ(remote_plan->file.side, Side::Left);
    // Its file system is a connection of its own, with the tab's parameters.
    ASSERT_TRUE(remote_plan->file.file_system(services_, TaskContext::outside_services()).ok());
    // The connector notes the host it is asked for, so this shows that file_system() went through
    // services_.connect with the tab's parameters.
    EXPECT_EQ(server_->last_host, "example");

    const Tab archive = archive_tab();
    const std::optional<OpenPlan> archive_plan = plan_editor_open(archive, Side::Left, "ARCHIVE/7/docs/read.me");
    ASSERT_TRUE(archive_plan);
    EXPECT_EQ(archive_plan->location, (data_ / "pack.zip").string() + " (archive)");
    ASSERT_NE(archive_path_of(archive_plan->file.path), nullptr);
    // The tab's root is cut off: ARCHIVE/7/docs/read.me becomes docs/read.me, the form in which
    // the index and the fake reader name their entries.
    EXPECT_EQ(archive_path_of(archive_plan->file.path)->str(), "docs/read.me");
    // The archive's top level is no file; a relative text is no local file.
    EXPECT_FALSE(plan_editor_open(archive, Side::Left, "ARCHIVE/7"));
    EXPECT_FALSE(plan_editor_open(local_tab, Side::Left, "relative.txt"));
}

TEST_F(EditorDocuments, ALocalFileOpensAndAWriteProtectedOneIsReadOnly) {
    write_file(data_ / "a.txt", "one\r\ntwo\r\n");
    write_file(data_ / "locked.txt", "x");
    ::chmod((data_ / "locked.txt").c_str(), 0444);
    const Tab tab = new_tab(data_.str(), false);
    const OpenOutcome a = open(*plan_editor_open(tab, Side::Left, (data_ / "a.txt").string()));
    ASSERT_NE(loaded_of(a), nullptr);
    // The text is held with plain line feeds and the ending is remembered beside it: the 10 bytes
    // on disk become 8 characters plus Crlf.
    EXPECT_EQ(loaded_of(a)->document.text, "one\ntwo\n");
    EXPECT_EQ(loaded_of(a)->document.line_ending, LineEnding::Crlf);
    EXPECT_FALSE(a.loaded->read_only_reason);
    EXPECT_TRUE(edited_in_place(a.loaded->file));
    const OpenOutcome locked = open(*plan_editor_open(tab, Side::Left, (data_ / "locked.txt").string()));
    ASSERT_TRUE(locked.loaded);
    // A protected file still loads; the reason travels with the document instead of making the
    // opening fail.
    EXPECT_EQ(locked.loaded->read_only_reason, "no write permission (w)");
    const OpenOutcome missing = open(*plan_editor_open(tab, Side::Left, (data_ / "gone.txt").string()));
    EXPECT_FALSE(missing.loaded);
    EXPECT_EQ(missing.error_title, "Cannot edit");
    // Error 2 is ENOENT. Only the number is looked for, so the wording around it may change.
    EXPECT_NE(missing.error_text.find("(os error 2)"), std::string::npos);
}

TEST_F(EditorDocuments, ARemoteFileIsDownloadedIntoThePrivateWorkingCopy) {
    server_->files["/home/ann/docs/a.txt"] = "remote text\n";
    const Tab tab = remote_tab();
    const OpenOutcome outcome = open(*plan_editor_open(tab, Side::Right, tab.path + "/docs/a.txt"));
    ASSERT_NE(loaded_of(outcome), nullptr) << outcome.error_text;
    EXPECT_EQ(loaded_of(outcome)->document.text, "remote text\n");
    // The working copy takes only the last part of the remote path, which is why
    // /home/ann/docs/a.txt and /home/ann/b/a.txt end up in the same place.
    EXPECT_EQ(outcome.loaded->path.str(), (work_ / "quennel_edit/a.txt").string());
    EXPECT_EQ(read_file(work_ / "quennel_edit/a.txt"), "remote text\n");
    // Equality and not a mere test of the owner's bits: the folder must be 0700, with nothing
    // granted to the group or others.
    EXPECT_EQ(fs::status(work_ / "quennel_edit").permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_NE(remote_path_of(outcome.loaded->file.path), nullptr);
    EXPECT_EQ(remote_path_of(outcome.loaded->file.path)->str(), "/home/ann/docs/a.txt");
    EXPECT_FALSE(outcome.loaded->read_only_reason);
    // The whole opening makes do with one connection. This has to be checked before the second
    // opening below, which connects again.
    EXPECT_EQ(server_->connections, 1);

    // Two files of one name share the working copy: the later download replaces it.
    server_->files["/home/ann/b/a.txt"] = "other\n";
    const OpenOutcome second = open(*plan_editor_open(tab, Side::Right, tab.path + "/b/a.txt"));
    ASSERT_NE(loaded_of(second), nullptr);
    EXPECT_EQ(read_file(work_ / "quennel_edit/a.txt"), "other\n");
}

TEST_F(EditorDocuments, ARemoteOpeningSaysWhichStepFailedAndACanceledOneSaysNothing) {
    server_->files["/home/ann/a.txt"] = "x";
    const Tab tab = remote_tab();
    const OpenPlan plan = *plan_editor_open(tab, Side::Left, tab.path + "/a.txt");
    server_->connect_error = "connection refused";
    OpenOutcome outcome = open(plan);
    EXPECT_EQ(outcome.error_title, "Cannot connect");
    EXPECT_EQ(outcome.error_text, "connection refused");
    // The connector fails before any read is tried, so a connect error left in place would hide
    // the download error.
    server_->connect_error.reset();
    server_->download_error = "permission denied";
    outcome = open(plan);
    EXPECT_EQ(outcome.error_title, "Cannot download");
    EXPECT_EQ(outcome.error_text, "permission denied");
    server_->download_error.reset();

    // A read from a stalled server stopped by the task's cancel (the window's Cancel), which
    // interrupts its connection.
    server_->hold_downloads = true;
    TaskService tasks;
    // A real task is needed here, because the cancel has to come from this thread while the
    // opening waits in open_read. The loop below holds the cancel back until that read has begun;
    // sent earlier, it could stop the task before it ever reached the server.
    PendingOpen held = start_editor_open(tasks, RepaintHandle{}, services_, plan);
    while (server_->held_reads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tasks.cancel(held.task.id);
    // The hold is never lifted, so only the interrupt can end the read. The time limit turns a
    // cancel that does not get through into an empty result here.
    const std::optional<OpenOutcome> stopped = held.task.receiver.recv_timeout(std::chrono::seconds(10));
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->loaded);
    // The interrupted read itself returns "connection closed"; the empty title shows that a
    // canceled opening does not pass this on as an error.
    EXPECT_TRUE(stopped->error_title.empty());
}

TEST_F(EditorDocuments, AnArchiveEntryIsCopiedIntoAReadOnlyWorkingCopy) {
    services_.archive_reader = archive_reader_of({{"docs/read.me", "inside\n"}});
    const Tab tab = archive_tab();
    const OpenOutcome outcome = open(*plan_editor_open(tab, Side::Left, "ARCHIVE/7/docs/read.me"));
    ASSERT_NE(loaded_of(outcome), nullptr) << outcome.error_text;
    EXPECT_EQ(loaded_of(outcome)->document.text, "inside\n");
    EXPECT_NE(archive_path_of(outcome.loaded->file.path), nullptr);
    EXPECT_EQ(outcome.loaded->read_only_reason, "file opened from an archive: saving is not supported yet for this kind of tab");
    EXPECT_EQ(read_file(work_ / "quennel_edit/read.me"), "inside\n");
    // The working copy itself is writable: the document is read-only for what it is.
    EXPECT_FALSE(is_write_protected(outcome.loaded->path));

    // The fake looks only at its own entries, so a name it was not given stands for an entry that
    // cannot be extracted.
    const OpenOutcome broken = open(*plan_editor_open(tab, Side::Left, "ARCHIVE/7/docs/other"));
    EXPECT_EQ(broken.error_title, "Cannot extract");
    EXPECT_EQ(broken.error_text, "damaged entry");

    // The file-system layer's own reader opens the archive file again: here there is none.
    services_.archive_reader = nullptr;
    const OpenOutcome unread = open(*plan_editor_open(tab, Side::Left, "ARCHIVE/7/docs/read.me"));
    EXPECT_EQ(unread.error_title, "Cannot extract");
    EXPECT_EQ(unread.error_text, "No such file or folder (os error 2)");
}

TEST_F(EditorDocuments, ASaveNoticesAChangeMadeOnDiskAndOverwritesOnlyWhenAsked) {
    const fs::path file = data_ / "doc.txt";
    write_file(file, "loaded");
    const Result<FileStamp> stamp = read_file_stamp(local(file.string()));
    ASSERT_TRUE(stamp.ok());
    // The job starts from the stamp of the loaded file, with overwrite off and no remote file to
    // send back to.
    SaveJob job{local(file.string()), "edited", stamp->size, stamp->modified, false, std::nullopt};

    // Unchanged on disk: written at once, with the new metadata.
    SaveOutcome saved = run_editor_save(services_, job, TaskContext::outside_services());
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::Saved) << saved.error;
    EXPECT_EQ(read_file(file), "edited");
    ASSERT_TRUE(saved.saved);
    EXPECT_EQ(saved.saved->size, 6u);

    // Another program changes the file (same size, another modification time): a conflict, and
    // nothing is written.
    job.expected_size = saved.saved->size;
    job.expected_modified = saved.saved->modified;
    write_file(file, "EDITED");
    // The first entry leaves the access time alone, the second sets the modification time to a
    // fixed second. "edited" and "EDITED" are both 6 bytes, and two quick writes could get the
    // same time, so without this the change might go unnoticed.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    job.bytes = "mine";
    const SaveOutcome conflict = run_editor_save(services_, job, TaskContext::outside_services());
    ASSERT_EQ(conflict.kind, SaveOutcome::Kind::Conflict);
    EXPECT_EQ(conflict.on_disk.size, 6u);
    EXPECT_EQ(conflict.on_disk.modified, file_time_from_unix(1'000'000'000));
    EXPECT_EQ(read_file(file), "EDITED");

    // Overwrite writes whatever the disk holds now.
    job.overwrite = true;
    ASSERT_EQ(run_editor_save(services_, job, TaskContext::outside_services()).kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(read_file(file), "mine");

    // A file deleted since is not made again unless asked.
    fs::remove(file);
    // The job still has overwrite set, which shows that overwriting covers a changed file but not
    // a deleted one.
    const SaveOutcome gone = run_editor_save(services_, job, TaskContext::outside_services());
    EXPECT_EQ(gone.kind, SaveOutcome::Kind::Missing);
    EXPECT_FALSE(fs::exists(file));
    job.recreate = true;
    // Switched off to show that recreate is enough by itself, although the expected stamp still
    // describes the deleted file.
    job.overwrite = false;
    ASSERT_EQ(run_editor_save(services_, job, TaskContext::outside_services()).kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(read_file(file), "mine");
}

TEST_F(EditorDocuments, ARemoteDocumentIsSentBackAfterTheLocalWrite) {
    const fs::path copy = work_ / "copy.txt";
    write_file(copy, "v1");
    const Result<FileStamp> stamp = read_file_stamp(local(copy.string()));
    auto fake = std::make_unique<FakeRemote>();
    fake->folders["/srv"] = {};
    const Tab tab = new_remote_tab(remote_location(std::move(fake), "/srv"), false);
    // The plan is used only for its file, which tells the save where to send the bytes.
    const DocumentFile remote = plan_editor_open(tab, Side::Right, tab.path + "/doc.txt")->file;
    server_->files["/srv/doc.txt"] = "v1";
    SaveJob job{local(copy.string()), "v2", stamp->size, stamp->modified, false, remote};
    const SaveOutcome sent = run_editor_save(services_, job, TaskContext::outside_services());
    ASSERT_EQ(sent.kind, SaveOutcome::Kind::Saved);
    EXPECT_TRUE(sent.sent_back);
    EXPECT_FALSE(sent.send_back_error);
    EXPECT_EQ(server_->files["/srv/doc.txt"], "v2");

    // The server refuses: the local copy is saved all the same, and the error comes back.
    server_->upload_error = "quota exceeded";
    job.bytes = "v3";
    // The first save rewrote the local copy, so the job must expect that stamp, or this save could
    // end as a conflict before it reached the server.
    job.expected_size = sent.saved->size;
    job.expected_modified = sent.saved->modified;
    const SaveOutcome refused = run_editor_save(services_, job, TaskContext::outside_services());
    ASSERT_EQ(refused.kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(refused.send_back_error, "quota exceeded");
    EXPECT_EQ(read_file(copy), "v3");
    // The scripted error comes at the end of the write, before anything is stored, so the server
    // keeps the previous version.
    EXPECT_EQ(server_->files["/srv/doc.txt"], "v2");
    server_->upload_error.reset();
    server_->connect_error = "host unreachable";
    // With overwrite set, the expected size 0 and the absent time do not matter, so these jobs
    // need no stamp from the save before.
    EXPECT_EQ(run_editor_save(services_, SaveJob{local(copy.string()), "v4", 0, std::nullopt, true, remote}, TaskContext::outside_services())
                  .send_back_error,
              "host unreachable");
    // The send-back of a save whose task is canceled (the program ends) fails as its connection
    // is closed: the save is canceled, with no error text for it.
    server_->connect_error.reset();
    server_->upload_error = "connection closed";
    TaskContext canceled = TaskContext::outside_services();
    // Canceled before the save starts, so the upload error scripted above meets a task that is
    // already canceled. The same kind of error was reported as send_back_error when the task was
    // live.
    canceled.control().cancel();
    const SaveOutcome stopped = run_editor_save(services_, SaveJob{local(copy.string()), "v5", 0, std::nullopt, true, remote}, canceled);
    EXPECT_EQ(stopped.kind, SaveOutcome::Kind::Canceled);
    EXPECT_TRUE(stopped.error.empty());
    EXPECT_FALSE(stopped.send_back_error);
}

TEST_F(EditorDocuments, SaveAsWritesTheChosenFileWithoutTouchingAnyOther) {
    const fs::path chosen = data_ / "copy.txt";
    write_file(chosen, "old");
    // Save as takes no stamp and no services: the existing "old" is replaced without a conflict
    // check, and nothing is sent to a server.
    const SaveOutcome saved = run_editor_save_as(local(chosen.string()), "new");
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::Saved);
    EXPECT_EQ(read_file(chosen), "new");
    EXPECT_EQ(saved.bytes_written, 3u);
    const SaveOutcome failed = run_editor_save_as(local((data_ / "missing/x.txt").string()), "x");
    // The parent folder does not exist, and the save fails instead of creating it.
    EXPECT_EQ(failed.kind, SaveOutcome::Kind::Failed);
}

}  // namespace
}  // namespace quennel::test
