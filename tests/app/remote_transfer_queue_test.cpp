// Uploads and downloads through the operations queue against the real servers (pyftpdlib, rclone's
// WebDAV server, OpenSSH's sshd): F5 each way between a local and a remote tab, a server killed in
// the middle of a download, and a download over an existing local file answered Skip.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/copy_move_request.h"
#include "app/modal_dialog.h"
#include "app/remote_tab_requests.h"
#include "app/scoped_language.h"
#include "ops/ops_texts.h"
#include "pane/listing.h"
#include "remote/connect_remote.h"
#include "remote/sftp_backend.h"
#include "support/remote_servers.h"
#include "support/sshd_server.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;

// One parameter of the suite: protocol picks the branch in SetUp, and name ends up as the last
// part of each generated test name.
struct ServerCase {
    const char* name;
    Protocol protocol;
};

// SetUp starts one server and fills params_. A test then puts its files in place with serve(),
// calls open(), and works through the App's own requests. Files that a test wants to find in the
// remote tab must be served before open(), because open() returns once both listings are done.
class RemoteTransferQueue : public AppFixture, public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "rclone");
        switch (GetParam().protocol) {
            case Protocol::Ftp:
                fs::create_directories(served_);
                server_ = std::make_unique<TestServer>(start_ftp_server(served_));
                ASSERT_TRUE(server_->ok()) << server_->error();
                params_ = ftp_params(server_->port());
                break;
            case Protocol::Sftp: {
                sshd_ = std::make_unique<SshdServer>();
                ASSERT_TRUE(sshd_->ok()) << sshd_->error();
                // The SSH server works in its own home folder, so served_ is redirected there. The
                // tests can then check served_ without knowing the protocol.
                served_ = sshd_->home();
                params_ = sshd_->params();
                // The host key is accepted once, as the connection dialog would; jobs then connect
                // without a question.
                auto accept = std::make_shared<const HostKeyPrompt>([](HostKeyQuestion) { return HostKeyAnswer::Accept; });
                ASSERT_TRUE(sftp_connect(params_, accept, SftpConnectSettings{.stop = no_cancel}).ok());
                break;
            }
            // The suite is instantiated with Ftp, WebDav and Sftp only, so this branch is the
            // WebDAV one.
            default:
                fs::create_directories(served_);
                server_ = std::make_unique<TestServer>(start_webdav_server(served_, dir_ / "rclone", "dav-user", "dav-pass"));
                ASSERT_TRUE(server_->ok()) << server_->error();
                params_ = webdav_params(server_->port(), "dav-user", "dav-pass", false);
                break;
        }
    }

    // Writes the file straight to the served folder's disk path, not through the protocol. For
    // sshd the file is also handed over to the login user, since the test process created it.
    void serve(const std::string& name, const std::string& content) {
        write_file(served_ / name, content);
        if (sshd_) sshd_->give_to_user(served_ / name);
    }

    Tab& left() { return active_tab(app().left_pane); }
    Tab& right() { return active_tab(app().right_pane); }

    // The App with the home folder on the left and the server on the right.
    void open() {
        start(base_config(), std::nullopt, 2);
        // A separate connection is made here for the tab, and its ownership moves into the tab.
        // The queue's jobs are not given it.
        Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
        ASSERT_TRUE(connection) << connection.error();
        open_remote_tab(app(), Side::Right, params_, std::move(*connection));
        settle();
    }
    void settle() {
        // Both panes must be idle: put_cursor_on searches tab.entries, and a listing still in
        // progress may not hold the wanted name yet.
        ASSERT_TRUE(frames_until([&] { return !listing_in_progress(left()) && !listing_in_progress(right()); }));
    }
    // False, with a failure, when the side lists no such entry.
    bool put_cursor_on(Side side, const std::string& name) {
        // The copy request takes no side as an argument, so the active side set here is what
        // decides the direction of the transfer.
        app().active_side = side;
        Tab& tab = side == Side::Left ? left() : right();
        // An earlier selection must not linger, so that the cursor row alone says what is to be
        // copied.
        tab.selection.clear();
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].name == name) {
                tab.cursor = i;
                return true;
            }
        }
        // ADD_FAILURE records the failure without returning, which a bool function needs: the
        // ASSERT macros work only in functions returning void.
        ADD_FAILURE() << "no entry " << name;
        return false;
    }
    // F5 from the side's entry; the operation it queued.
    Operation& copy_from(Side side, const std::string& name) {
        put_cursor_on(side, name);
        // The count taken before the request shows that exactly one operation was added, which is
        // what makes back() the operation of this call.
        const std::size_t before = app().operations.operations.size();
        request_copy_move_to_other_pane(app(), false);
        EXPECT_FALSE(app().modal) << "a message box";
        EXPECT_EQ(app().operations.operations.size(), before + 1);
        // The reference is for checks made at once. Callers copy the id before they run frames and
        // look the operation up again with find(), because the list can change meanwhile.
        return app().operations.operations.back();
    }
    bool wait_finished(std::uint64_t id) {
        return frames_until([&] {
            const Operation* op = find(id);
            // An operation that has left the list also counts as finished, so a true result says
            // nothing about success. The caller has to look at errors, canceled and done_files for
            // that.
            return op == nullptr || op->finished;
        });
    }
    Operation* find(std::uint64_t id) {
        for (Operation& op : app().operations.operations) {
            if (op.id == id) return &op;
        }
        return nullptr;
    }
    // The temporary files a download writes beside its target.
    std::vector<fs::path> partial_files() const {
        std::vector<fs::path> found;
        // Looks at the names directly in the home folder, not in subfolders, which is enough
        // because the downloads here go to that folder itself.
        for (const auto& entry : fs::directory_iterator(home_)) {
            if (entry.path().filename().string().find(".quennel-part-") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    }

    // The tests compare label prefixes such as "Send to " word for word, so the language has to
    // stay fixed for the fixture's whole life.
    ScopedLanguage english_{true};
    // dir_ belongs to the base class and is therefore already set when this initializer runs.
    // SetUp replaces the value for SFTP.
    fs::path served_ = dir_ / "served";
    // After a successful SetUp exactly one of server_ and sshd_ is set. The tests use sshd_ being
    // non-null as the sign that they run over SFTP.
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

TEST_P(RemoteTransferQueue, F5UploadsThenDownloadsThroughTheQueue) {
    // Mixed CR and LF sequences go into the contents, so a transfer that converted line endings
    // would fail the byte comparison below.
    const std::string up = binary_content(300000, 7, "\r\n\r\n\n\r");
    const std::string down = binary_content(200000, 9, "\n\r\n");
    write_file(fs::path(home_) / "up.bin", up);
    serve("down.bin", down);
    open();

    const Operation& upload = copy_from(Side::Left, "up.bin");
    EXPECT_EQ(upload.kind, OperationKind::Upload);
    EXPECT_TRUE(upload.disk_keys.empty());
    // rfind with position 0 can match only at the very start, so this is a prefix test. The rest
    // of the label varies with the server.
    EXPECT_EQ(upload.label.rfind("Send to ", 0), 0u) << upload.label;
    const std::uint64_t up_id = upload.id;
    ASSERT_TRUE(wait_finished(up_id));
    ASSERT_TRUE(find(up_id));
    // The streamed part is evaluated only when the check fails, that is, when errors has an entry.
    // That is why front() can be used here.
    EXPECT_TRUE(find(up_id)->errors.empty()) << find(up_id)->errors.front().second;
    EXPECT_EQ(find(up_id)->done_files, 1u);
    ASSERT_TRUE(fs::exists(served_ / "up.bin"));
    EXPECT_EQ(read_file(served_ / "up.bin"), up);

    // The finished upload may have set off a new listing, and the next copy needs complete entries
    // to find its row.
    settle();
    const Operation& download = copy_from(Side::Right, "down.bin");
    EXPECT_EQ(download.kind, OperationKind::Download);
    EXPECT_EQ(download.label.rfind("Receive from ", 0), 0u) << download.label;
    const std::uint64_t down_id = download.id;
    ASSERT_TRUE(wait_finished(down_id));
    EXPECT_TRUE(find(down_id)->errors.empty()) << find(down_id)->errors.front().second;
    EXPECT_FALSE(find(down_id)->canceled);
    EXPECT_EQ(read_file(fs::path(home_) / "down.bin"), down);
    EXPECT_TRUE(partial_files().empty());
}

TEST_P(RemoteTransferQueue, AServerKilledDuringADownloadGivesFailedAndNoFile) {
    {
        // Large enough that the transfer is still running when the test has seen its first bytes.
        std::string big(64u << 20, '\0');
        // Writes one byte in every 4096: the block number cut to a char. Offset 4096 gets 1,
        // offset 8192 gets 2, and at 1 MiB (block 256) the value is back to 0. The size is 64 MiB,
        // and the enclosing block frees the string before the transfer starts.
        for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
        serve("big.bin", big);
    }
    open();
    const std::uint64_t id = copy_from(Side::Right, "big.bin").id;
    // As soon as data arrives the job is paused, inside the transfer, and the server dies.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    // No frames are drawn in this loop, so the transfer has to advance without the UI. The short
    // sleep keeps the time between the first bytes and the pause small.
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const fs::path& part : partial_files()) {
            std::error_code ec;
            // On an error file_size returns the largest unsigned value, which is also greater than
            // 0, so ec must be checked too. An error is possible when the file vanishes between
            // the directory scan and this call.
            if (fs::file_size(part, ec) > 0 && !ec) seen = true;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_TRUE(seen);
    toggle_operation_pause(app().operations, id);
    // The pause is a request to a running job, so the job gets a moment to reach it before the
    // server goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (sshd_) {
        // The transfer runs in an sshd session, so the sessions are what has to end here. The
        // other servers are killed as one process.
        sshd_->kill_sessions();
    } else {
        ::kill(server_->pid(), SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    toggle_operation_pause(app().operations, id);
    ASSERT_TRUE(wait_finished(id));
    const Operation* op = find(id);
    ASSERT_TRUE(op);
    // Failed and canceled are separate outcomes: a lost server must leave error lines and canceled
    // false.
    EXPECT_FALSE(op->canceled);
    EXPECT_EQ(op->done_files, 0u);
    EXPECT_FALSE(op->errors.empty());
    EXPECT_FALSE(fs::exists(fs::path(home_) / "big.bin"));
    EXPECT_TRUE(partial_files().empty());
}

TEST_P(RemoteTransferQueue, ADownloadOverAnExistingFileAsksAndSkipLeavesItByteForByte) {
    const std::string mine = binary_content(5000, 3, "\r\n");
    write_file(fs::path(home_) / "same.bin", mine);
    // These 20 bytes differ in length and content from the 5000 local ones, so even a partial
    // overwrite would show.
    serve("same.bin", "the server's version");
    open();
    const std::uint64_t id = copy_from(Side::Right, "same.bin").id;
    // The job stops at the conflict and waits for an answer, so the test waits for the question
    // rather than for the end. The question names the local target, not the remote source.
    ASSERT_TRUE(frames_until([&] { return find(id) && find(id)->pending_conflict; }));
    EXPECT_EQ(*find(id)->pending_conflict, (fs::path(home_) / "same.bin").string());
    answer_operation_conflict(app().operations, id, OpAnswer{OpAnswer::Skip{}});
    ASSERT_TRUE(wait_finished(id));
    // Skipping is a regular end of the job and leaves no error line.
    EXPECT_TRUE(find(id)->errors.empty());
    EXPECT_EQ(read_file(fs::path(home_) / "same.bin"), mine);
    EXPECT_TRUE(partial_files().empty());
}

TEST_P(RemoteTransferQueue, FilesDroppedOnTheRemoteTabGoUpAndDeleteThereIsQueuedToo) {
    write_file(fs::path(home_) / "dropped.txt", "dropped here");
    serve("doomed.txt", "to go");
    fs::create_directories(served_ / "inner");
    // The folder needs the handover as well, since the upload has to create a file inside it as
    // the login user.
    if (sshd_) sshd_->give_to_user(served_ / "inner");
    open();

    // Onto the folder row "inner" of the remote tab: an upload into that folder.
    PathString inner;
    // The drop target is taken from the tab's own entry, because the remote path need not equal
    // the path on the server's disk. An empty value afterwards means the row was not listed.
    for (const FileEntry& entry : right().entries) {
        if (entry.name == "inner") inner = entry.path();
    }
    ASSERT_FALSE(inner.empty());
    drop_files_onto_panes(app(), {(fs::path(home_) / "dropped.txt").string()}, FileDropPlace{Side::Right, inner});
    EXPECT_FALSE(app().modal);
    ASSERT_FALSE(app().operations.operations.empty());
    const Operation& upload = app().operations.operations.back();
    EXPECT_EQ(upload.kind, OperationKind::Upload);
    const std::uint64_t up_id = upload.id;
    ASSERT_TRUE(wait_finished(up_id));
    EXPECT_TRUE(find(up_id)->errors.empty());
    EXPECT_EQ(read_file(served_ / "inner" / "dropped.txt"), "dropped here");

    // Delete in the remote tab: a queued remote deletion, not journaled.
    settle();
    ASSERT_TRUE(put_cursor_on(Side::Right, "doomed.txt"));
    const std::size_t journal_before = app().journal.size();
    // Applies the outcome of the delete dialog directly, so no dialog has to be opened and
    // confirmed.
    apply_dialog_outcome(app(), DialogOutcome::Delete{{right().entries[right().cursor].path()}, Side::Right, true});
    ASSERT_FALSE(app().operations.operations.empty());
    const Operation& deletion = app().operations.operations.back();
    EXPECT_EQ(deletion.kind, OperationKind::Delete);
    EXPECT_EQ(deletion.label.rfind("Delete on ", 0), 0u) << deletion.label;
    EXPECT_TRUE(deletion.disk_keys.empty());
    const std::uint64_t delete_id = deletion.id;
    ASSERT_TRUE(wait_finished(delete_id));
    EXPECT_TRUE(find(delete_id)->errors.empty());
    EXPECT_FALSE(fs::exists(served_ / "doomed.txt"));
    EXPECT_EQ(app().journal.size(), journal_before);
}

// The server stops before the job starts (sshd's listener only: the kernel takes the connection and
// nothing answers; the tab's own session runs on); the job's Cancel, clicked 2 s later, ends it as
// canceled within 2 s, with no error line, whichever step of its connecting it waits on.
TEST_P(RemoteTransferQueue, ACancelWhileTheJobConnectsToAStoppedServerEndsItCanceledWithinTwoSeconds) {
    write_file(fs::path(home_) / "up.bin", "up");
    serve("down.bin", "down");
    serve("doomed.txt", "doomed");
    open();
    press(ImGuiKey_F10);  // the operations panel, where each job has its Cancel
    ASSERT_TRUE(app().operations_visible);
    enum class Job { Upload, Download, Deletion };
    for (const Job job : {Job::Upload, Job::Download, Job::Deletion}) {
        SCOPED_TRACE(job == Job::Upload ? "upload" : job == Job::Download ? "download" : "remote deletion");
        // The panel holds this job alone.
        if (!app().operations.operations.empty()) {
            // On the first pass the list is empty and there is nothing to clear. Later passes
            // remove the canceled job of the pass before.
            ASSERT_TRUE(click_item(ItemQuery(std::string(tr(ops_texts::clear_finished)))));
        }
        EXPECT_TRUE(app().operations.operations.empty());
        // Any running listing must end while the server still answers. Once it is stopped, a
        // listing over FTP or WebDAV could not complete.
        settle();
        const pid_t stopped = sshd_ ? sshd_->pid() : server_->pid();
        ASSERT_TRUE(stop_process(stopped));
        std::uint64_t id = 0;
        if (job == Job::Deletion) {
            ASSERT_TRUE(put_cursor_on(Side::Right, "doomed.txt"));
            apply_dialog_outcome(app(), DialogOutcome::Delete{{right().entries[right().cursor].path()}, Side::Right, true});
            ASSERT_FALSE(app().operations.operations.empty());
            id = app().operations.operations.back().id;
        } else {
            // Queuing works with the server stopped, because the cursor is placed on entries that
            // were already listed.
            id = copy_from(job == Job::Upload ? Side::Left : Side::Right, job == Job::Upload ? "up.bin" : "down.bin").id;
        }
        // Frames keep being drawn for the two seconds, so the panel stays live while the job gets
        // into its connecting. A job that ended by itself in this time would make the cancel
        // meaningless, hence the check on finished.
        const auto asked = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(2)) frames(1);
        ASSERT_TRUE(find(id));
        ASSERT_FALSE(find(id)->finished) << "ended before the cancel: " << (find(id)->errors.empty() ? "" : find(id)->errors.front().second);
        // The operation's id is part of the item path, for example "$$3/##cancel" for id 3, so the
        // click reaches this job's button.
        const ItemQuery cancel("$$" + std::to_string(id) + "/##cancel");
        ASSERT_TRUE(find_item(cancel)) << "no Cancel drawn";
        // The clock starts before the click, so the frames that the click itself needs count
        // towards the limit.
        const auto clicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(click_item(cancel));
        const bool ended = wait_finished(id);
        // Measured while the server is still stopped, so its answer cannot be what ended the job.
        // The process is resumed before the next ASSERT, so a failed wait does not leave it
        // stopped.
        const auto took = std::chrono::steady_clock::now() - clicked;
        ::kill(stopped, SIGCONT);
        ASSERT_TRUE(ended);
        const Operation* op = find(id);
        ASSERT_TRUE(op);
        EXPECT_TRUE(op->canceled);
        EXPECT_TRUE(op->errors.empty()) << op->errors.front().second;
        EXPECT_LT(took, std::chrono::seconds(2));
    }
    // Nothing of the canceled jobs reached the server.
    EXPECT_FALSE(fs::exists(served_ / "up.bin"));
    EXPECT_TRUE(fs::exists(served_ / "doomed.txt"));
    EXPECT_FALSE(fs::exists(fs::path(home_) / "down.bin"));
}

// The last argument turns the parameter's name into the test name suffix, as in Ftp. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteTransferQueue,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quennel::test
