// The transfer jobs and the remote file system against the real servers (pyftpdlib, OpenSSH's
// sshd, rclone's WebDAV server) and the scripted hostile ones: an upload canceled midway, an upload
// onto a name the server holds, streamed reads and writes through a temporary name, deletions of
// folders whose listings hold refused names, and a cancel while the server has stalled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/scoped_language.h"
#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"
#include "fs/remote_transfer_jobs.h"
#include "fs/transfer_engine.h"
#include "ops/name_actions.h"
#include "ops/remote_operations.h"
#include "quennelops/checksum.h"
#include "quennelops/copy_temporaries.h"
#include "remote/connect_remote.h"
#include "remote/leftover_temporaries.h"
#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"
#include "support/protocol_servers.h"
#include "support/remote_servers.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace quennel::test {
namespace {

namespace fs = std::filesystem;
using quennelops::OpAnswer;
using quennelops::OpEvent;

// The name becomes the suffix of the test's name, so it must be unique among the cases and made of
// letters, digits or underscores, as GoogleTest requires.
struct ServerCase {
    const char* name;
    Protocol protocol;
};

// What a job sent, answered as it ran.
struct JobRun {
    // Holds the whole sequence, including the events also summed up in the fields below, for tests
    // that count questions or read an error's path.
    std::vector<OpEvent> events;
    std::vector<std::string> errors;
    bool canceled = false;
    std::optional<OpEvent::Finished> finished;
    // Measured only for a cancel that drive makes itself. It stays zero when a hook cancels or
    // when no cancel happened, so a test checks `canceled` beside it, and tests that cancel from a
    // hook keep their own clock.
    std::chrono::steady_clock::duration cancel_to_end{};
};

// What the test does as the queue would: answers on the answers channel, cancels and pauses on
// the job's control.
struct Answers {
    std::vector<OpAnswer> conflicts;  // one per question, in order; Cancel all once they run out
    // Comes before on_progress: the first sample with bytes done cancels the job and is not passed
    // to the hook.
    bool cancel_once_bytes_move = false;
    std::function<void(const OpEvent::Progress&, OperationControl&)> on_progress = {};
    std::function<void(OperationControl&)> on_totals = {};
};

// Runs the worker on a thread of its own under a control of the test's, taking its events until it
// ends.
template <class Job>
JobRun drive(Job job, Channel<OpEvent>& events, Channel<OpAnswer>& answer_channel, std::function<void(Job, const TaskContext&)> work,
             const Answers& answers) {
    JobRun run;
    std::optional<std::chrono::steady_clock::time_point> canceled_at;
    // The worker gets a copy of this context while the loop below cancels through the one kept
    // here; both reach the same control.
    const TaskContext task = TaskContext::outside_services();
    {
        // The inner scope makes the thread join before the run is returned. The lambda is mutable
        // so that the job, which owns its channel ends, can be moved on into the work.
        std::jthread worker([job = std::move(job), work, task]() mutable { work(std::move(job), task); });
        std::size_t asked = 0;
        // Ends when the event channel closes, that is when the job has let go of its sender. The
        // callers moved that sender into the job, so none is left here that would keep the loop
        // waiting.
        while (std::optional<OpEvent> e = events.receiver.recv()) {
            if (e->get_if<OpEvent::Conflict>()) {
                // An unexpected question is answered with Cancel all, so the job ends and the test
                // fails on its checks instead of waiting for an answer that does not come.
                answer_channel.sender.send(asked < answers.conflicts.size() ? answers.conflicts[asked] : OpAnswer{OpAnswer::CancelAll{}});
                ++asked;
            } else if (e->get_if<OpEvent::Totals>() && answers.on_totals) {
                answers.on_totals(task.control());
            } else if (const auto* p = e->get_if<OpEvent::Progress>();
                       p && answers.cancel_once_bytes_move && !canceled_at && p->done_bytes > 0) {
                // The clock is read before the cancel, so the time taken by the cancel call itself
                // counts.
                canceled_at = std::chrono::steady_clock::now();
                task.control().cancel();
            } else if (p && answers.on_progress) {
                answers.on_progress(*p, task.control());
            } else if (const auto* error = e->get_if<OpEvent::Error>()) {
                run.errors.push_back(error->message);
            } else if (e->get_if<OpEvent::Canceled>()) {
                run.canceled = true;
                if (canceled_at) run.cancel_to_end = std::chrono::steady_clock::now() - *canceled_at;
            } else if (const auto* finished = e->get_if<OpEvent::Finished>()) {
                run.finished = *finished;
            }
            // Moved last, because the pointers taken in the branches above point into this event.
            run.events.push_back(std::move(*e));
        }
    }
    return run;
}

// The path must be one LocalPath accepts, as the result is dereferenced unchecked.
LocalPath local_of(const fs::path& path) { return *LocalPath::from_text(path.string()); }

// Runs every test of the suite against a real server whose folder the test also reaches directly
// through the disk. A test acts through the program's own code and then compares the served
// folder, so a wrong report by the program cannot hide what was left there.
class TransfersOnServers : public ::testing::TestWithParam<ServerCase> {
protected:
    // Fills the connection parameters and starts one of the two servers. sshd_ is set for SFTP and
    // server_ otherwise, which is why the tests use a non-null sshd_ as the sign of SFTP.
    void SetUp() override {
        const std::string error = start_protocol_server(GetParam().protocol, served_, dir_.path() / "rclone", server_, sshd_, params_);
        ASSERT_TRUE(error.empty()) << error;
    }

    // A file the server holds, readable and writable by its user.
    void serve(const std::string& name, const std::string& content) {
        // The test writes as its own user, while an SFTP session works as the connection's user;
        // the file is handed over so that the session may read and replace it.
        write_file(served_ / name, content);
        if (sshd_) sshd_->give_to_user(served_ / name);
    }
    // The server folder's path as the connection names it.
    std::string remote(const std::string& name) const { return join_remote_child(remote_root(), name); }
    // SFTP names files from the root of the machine's file system, so its paths carry the served
    // folder's full path. The other servers present that folder as "/".
    std::string remote_root() const { return sshd_ ? served_.string() : "/"; }

    // The names in the served folder, temporaries included.
    std::set<std::string> served_names() const {
        // A set, because a directory is listed in no fixed order. Since temporaries are included,
        // one comparison shows both that the right files are there and that nothing else was left.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(served_)) names.insert(entry.path().filename().string());
        return names;
    }

    // Every process of the server, sshd's sessions too, stopped (SIGSTOP, waited for until each has
    // stopped) or resumed (SIGCONT). The listener goes first, so that no session it starts meanwhile
    // is left out.
    void signal_server(int signal) const {
        // For SFTP this is the listener. The sessions that carry the connections are its
        // descendants, so stopping this process alone would leave a running transfer untouched.
        const pid_t pid = sshd_ ? sshd_->pid() : server_->pid();
        if (signal != SIGSTOP) {
            ::kill(pid, signal);
            for (const pid_t p : descendant_processes(pid)) ::kill(p, signal);
            return;
        }
        EXPECT_TRUE(stop_process(pid)) << "the server did not stop";
        // A session may end meanwhile.
        for (const pid_t p : descendant_processes(pid)) EXPECT_TRUE(stop_process(p) || ::kill(p, 0) != 0) << "session " << p << " did not stop";
    }

    // The served names, at every depth, that are a transfer's temporaries.
    std::vector<std::string> temporaries_served() const {
        std::vector<std::string> found;
        // Goes into subfolders because a folder's upload puts its temporaries beside their
        // targets, inside the uploaded tree.
        for (const auto& entry : fs::recursive_directory_iterator(served_)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".quennel-part-") != std::string::npos) found.push_back(name);
        }
        return found;
    }

    // Runs the worker directly on drive's thread, with no task service. Tests that need work to
    // outlive the job, such as a later removal on the server, go through as_task instead.
    JobRun upload(const fs::path& source, const Answers& answers) {
        auto events = make_channel<OpEvent>();
        auto answer_channel = make_channel<OpAnswer>();
        UploadJob job{std::move(events.sender), std::move(answer_channel.receiver), params_, {local_of(source)}, remote_root()};
        return drive<UploadJob>(
            std::move(job), events, answer_channel, [](UploadJob j, const TaskContext& task) { upload_worker(std::move(j), task); }, answers);
    }

    ScopedLanguage english_{true};
    // Declared before config_ and served_, which are built from its path. Members are destroyed in
    // reverse order, so the servers go before the folder they serve from.
    TempDir dir_;
    // The known hosts of this test's own: the suites beside it write theirs at the same time.
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string().c_str()};
    TempDir local_;
    fs::path served_ = dir_.path() / "served";
    std::unique_ptr<TestServer> server_;
    std::unique_ptr<SshdServer> sshd_;
    ConnectionParams params_;
};

// The old file must survive byte for byte even though Replace was answered, which holds only if
// the data goes to a temporary name until the upload is complete.
TEST_P(TransfersOnServers, AnUploadCanceledMidwayLeavesNoPartOfItAndTheOldFileWhole) {
    struct Case {
        const char* name;
        bool existing;
    };
    for (const Case c : {Case{"a new name", false}, Case{"a name the server holds, answered Replace", true}}) {
        SCOPED_TRACE(c.name);
        const std::string old_content = binary_content(4096, 7, "\r\n");
        if (c.existing) serve("big.bin", old_content);
        // Large enough to be midway when the first sample of its progress comes.
        const fs::path source = local_.path() / "big.bin";
        fs::remove(source);
        write_file(source, "");
        // Growing an empty file gives 512 MiB that read as zeros, without the test writing them.
        fs::resize_file(source, std::uintmax_t{512} << 20);
        // With a new name no question comes and the prepared answer stays unused. The last value
        // asks drive to cancel at the first sample with bytes done.
        const JobRun run = upload(source, Answers{{OpAnswer{OpAnswer::Replace{}}}, true});
        EXPECT_TRUE(run.canceled);
        EXPECT_FALSE(run.finished);
        if (c.existing) {
            EXPECT_EQ(served_names(), (std::set<std::string>{"big.bin"}));
            EXPECT_EQ(read_file(served_ / "big.bin"), old_content);
        } else {
            EXPECT_EQ(served_names(), std::set<std::string>{});
        }
    }
}

// The worker as a task of `service` under the drive's control: what must outlive the job (a removal
// on the server) runs beside it under the same service.
template <class Job, class Work>
std::function<void(Job, const TaskContext&)> as_task(TaskService& service, Work work) {
    // The service is captured by reference and must outlive the returned function and the tasks it
    // starts.
    return [&service, work](Job job, const TaskContext& queue) {
        TaskStart start;
        start.name = "job";
        // The task takes over the control drive holds, so a cancel or pause made by drive reaches
        // the job inside the service.
        start.control = queue.shared_control();
        // The job sits behind a shared pointer so that the body can be copied although the job can
        // only be moved. It is moved out when the body runs, so a body is good for one run.
        start.body = [job = std::make_shared<Job>(std::move(job)), work](TaskContext& task) { work(std::move(*job), task); };
        // drive waits for the job's events to close and not for this call to return, so its result
        // is complete even if the service runs the task on another thread.
        service.start(std::move(start));
    };
}

// The time limit covers the job's end with the server still frozen, so the job cannot wait for a
// reply or for a removal on the server. Cleaning up is checked separately, after the server runs
// again.
TEST_P(TransfersOnServers, ACancelWhileTheServerIsStoppedEndsTheJobWithinTwoSecondsAndLeavesNoTemporary) {
    enum class Kind { Upload, UploadOfSeveralFiles, Download };
    for (const Kind kind : {Kind::Upload, Kind::UploadOfSeveralFiles, Kind::Download}) {
        const bool uploading = kind != Kind::Download;
        SCOPED_TRACE(kind == Kind::Upload ? "upload" : uploading ? "several files at once (SFTP's lanes)" : "download");
        // The three kinds share one server and one local folder, so each round clears what the
        // round before left on both sides.
        for (const auto& entry : fs::directory_iterator(served_)) fs::remove_all(entry.path());
        const fs::path down = local_.path() / "down";
        fs::remove_all(down);
        fs::create_directories(down);
        fs::path source = local_.path() / "big512.bin";
        fs::remove_all(local_.path() / "tree");
        fs::remove(source);
        if (kind == Kind::UploadOfSeveralFiles) {
            source = local_.path() / "tree";
            // Four files of 256 MiB, 1 GiB together, so that several lanes have work and are still
            // busy when the first sample comes.
            for (int i = 0; i < 4; ++i) {
                write_file(source / ("part" + std::to_string(i)), "");
                fs::resize_file(source / ("part" + std::to_string(i)), std::uintmax_t{256} << 20);
            }
        } else {
            write_file(uploading ? source : served_ / "big512.bin", "");
            fs::resize_file(uploading ? source : served_ / "big512.bin", std::uintmax_t{512} << 20);
        }
        // Ownership is given after the file has been made and grown, as both are done by the
        // test's own user.
        if (!uploading && sshd_) sshd_->give_to_user(served_ / "big512.bin");

        TaskService service;
        std::optional<std::chrono::steady_clock::time_point> canceled_at;
        bool stopped = false;
        Answers answers;
        if (kind == Kind::UploadOfSeveralFiles && sshd_) {
            // As the files start the listener stops: the lanes' own connections stay mid-handshake.
            answers.on_totals = [&](OperationControl&) { EXPECT_TRUE(stop_process(sshd_->pid())); };
        }
        // A single file must have moved 16 MiB, so that it is well under way. With several files
        // the first byte is enough, since the case of interest is the other lanes still
        // connecting.
        const std::uint64_t stop_after = kind == Kind::UploadOfSeveralFiles ? 1 : std::uint64_t{16} << 20;
        // Runs on drive's thread, between two events. `stopped` makes it act once; later samples
        // are ignored.
        answers.on_progress = [&](const OpEvent::Progress& p, OperationControl& control) {
            if (stopped || p.done_bytes < stop_after) return;
            stopped = true;
            signal_server(SIGSTOP);
            // Gives the job time to run into the silent server, so that the cancel meets a blocked
            // call and not one about to return.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            canceled_at = std::chrono::steady_clock::now();
            control.cancel();
        };
        auto events = make_channel<OpEvent>();
        auto answer_channel = make_channel<OpAnswer>();
        JobRun run;
        if (uploading) {
            UploadJob job{std::move(events.sender), std::move(answer_channel.receiver), params_, {local_of(source)}, remote_root()};
            run = drive<UploadJob>(std::move(job), events, answer_channel,
                                   as_task<UploadJob>(service, [](UploadJob j, TaskContext& task) { upload_worker(std::move(j), task); }),
                                   answers);
        } else {
            // The item carries the remote path, the name to write locally and the size; the target
            // folder comes last.
            DownloadJob job{std::move(events.sender),
                            std::move(answer_channel.receiver),
                            params_,
                            {{remote("big512.bin"), "big512.bin", std::uint64_t{512} << 20, false}},
                            local_of(down)};
            run = drive<DownloadJob>(
                std::move(job), events, answer_channel,
                as_task<DownloadJob>(service, [](DownloadJob j, TaskContext& task) { download_worker(std::move(j), task); }), answers);
        }
        const auto end = std::chrono::steady_clock::now();  // the job's events closed: it is over
        // Comes before the checks, because a failed ASSERT leaves the test at once and the server
        // would otherwise still be stopped at teardown. It also lets a pending removal go through.
        signal_server(SIGCONT);
        ASSERT_TRUE(stopped) << "the transfer ended before it could be stopped";
        EXPECT_TRUE(run.canceled);
        EXPECT_LT(end - *canceled_at, std::chrono::seconds(2));
        std::string said;
        for (const std::string& error : run.errors) said += error + "\n";
        if (uploading) {
            // Removed once the server runs again, or at the next connection as the job said.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The removal may run in the service after the job is over, so the test polls for up
            // to 20 seconds before turning to the second way of cleaning up.
            while (!temporaries_served().empty() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!temporaries_served().empty()) {
                // A temporary still there is accepted only if the job told the user about it.
                EXPECT_NE(said.find("next connection"), std::string::npos) << said;
                // The service is shut down first, so that what disappears next is the work of the
                // new connection. Connecting is all it takes: no file operation follows.
                service.shutdown();
                auto connection = connect_remote(params_, no_cancel);
                ASSERT_TRUE(connection) << connection.error();
            }
            EXPECT_EQ(temporaries_served(), std::vector<std::string>{}) << said;
            // The folder made for the several files stays after a cancel, though no temporary may
            // remain inside it. A single file leaves nothing.
            EXPECT_EQ(served_names(), kind == Kind::Upload ? std::set<std::string>{} : std::set<std::string>{"tree"});
        } else {
            EXPECT_TRUE(fs::is_empty(down)) << "no partial file left";
        }
    }
}

// A download into a local stream: its temporary is recorded as the stream makes it, before the
// server sends a byte, and the record follows the file as it grows, so that a run killed at any
// instant leaves a record the next start takes as the run left it; a cancel while the server is
// stopped leaves neither.
TEST_P(TransfersOnServers, ADownloadsLocalTemporaryIsRecordedAtOnceAndFollowedAsItGrows) {
    const fs::path records = dir_.path() / "records";
    // The setting is not tied to an object, so it is put back to none at the end of the test.
    quennelops::set_copy_temporary_records(records.string());
    { std::ofstream big(served_ / "big.bin"); }
    // 8 GiB, so that the download is still running after a wait of at least a second and a half; a
    // later check confirms that it was.
    fs::resize_file(served_ / "big.bin", std::uintmax_t{8} << 30);
    if (sshd_) sshd_->give_to_user(served_ / "big.bin");
    const fs::path down = dir_.path() / "down";
    fs::create_directories(down);
    // Reads the records from the disk, as a new start of the program would. A file that does not
    // parse as a record is passed over.
    const auto recorded = [&] {
        std::vector<quennelops::CopyTemporaryRecordFields> found;
        for (const fs::directory_entry& e : fs::directory_iterator(records)) {
            if (auto fields = quennelops::parse_copy_temporary_record(read_file(e.path()))) found.push_back(*fields);
        }
        return found;
    };

    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    // Built from a plain pointer, the file system only borrows the connection, so `connection`
    // must stay alive as long as `files`. Tests that move the pointer in hand over the ownership
    // instead.
    RemoteConnectionFileSystem files(connection->get());
    Result<std::unique_ptr<OutputStream>> out = local_file_system().open_write(LocationPath(local_of(down / "big.bin")), WriteOptions{});
    ASSERT_TRUE(out) << out.error();
    // Opening alone must have made the temporary, before the copy starts. With exactly one name in
    // the folder, the first entry can be taken as that file.
    ASSERT_EQ(std::distance(fs::directory_iterator(down), fs::directory_iterator()), 1);
    const fs::path temporary = fs::directory_iterator(down)->path();
    std::vector<quennelops::CopyTemporaryRecordFields> at_first = recorded();
    ASSERT_EQ(at_first.size(), 1u) << "not recorded as it was made";
    EXPECT_EQ(at_first[0].temporary, temporary.string());

    const TaskContext task = TaskContext::outside_services();
    ProgressCounter progress;
    std::optional<TransferResult> result;
    // The wait ends when the file has reached 1 MiB and 1.5 seconds have passed, both together,
    // and is given up after 30 seconds.
    const auto started = std::chrono::steady_clock::now();
    // The copy blocks, so it has its own thread. `result` is written there and read after the
    // join, which is what makes the unguarded access sound.
    std::thread worker([&] { result = files.copy(LocationPath(*RemotePath::from_text(remote("big.bin"))), **out, progress, task); });
    // Long enough for the record to be brought up to date as the file grows.
    while (
        std::chrono::steady_clock::now() < started + std::chrono::seconds(30) &&
        (fs::file_size(temporary) < (std::uintmax_t{1} << 20) || std::chrono::steady_clock::now() < started + std::chrono::milliseconds(1500))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    signal_server(SIGSTOP);
    // What the connection still held is written; then the file stands still.
    for (std::uintmax_t last = 0; fs::file_size(temporary) != last;) {
        // Two equal sizes 300 ms apart count as standing still. If the file goes from 50 to 52 MiB
        // and is 52 MiB at the next look, the loop ends.
        last = fs::file_size(temporary);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Record and file are read while both stand still and before the cancel, which makes the
    // stream's end remove them.
    const std::vector<quennelops::CopyTemporaryRecordFields> grown = recorded();
    struct stat file {};
    ASSERT_EQ(::stat(temporary.c_str(), &file), 0);
    struct stat record {};
    for (const fs::directory_entry& e : fs::directory_iterator(records)) ASSERT_EQ(::stat(e.path().c_str(), &record), 0);
    task.control().cancel();
    // The cancel alone marks the task; the interrupt is aimed at the connection, where the copy
    // may be blocked in a call. The join comes before the server is resumed, so the copy has to
    // end while the server is still silent.
    files.interrupt();
    worker.join();
    signal_server(SIGCONT);

    EXPECT_LT(file.st_size, std::int64_t{8} << 30) << "the download ended before it was stopped";
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].temporary, temporary.string());
    // The inode ties the record to this very file, so another file that later has the same name
    // would not match.
    EXPECT_EQ(grown[0].inode, static_cast<std::uint64_t>(file.st_ino));
    EXPECT_GT(grown[0].size, 0u) << "the record was not brought up to date as the file grew";
    // As the next start judges it: written since by data alone, no later than the record's last
    // sign of life and its grace.
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    // Times are compared as whole nanoseconds. A file changed later than the record's own time
    // plus the grace would look as if someone else had written to it.
    EXPECT_LE(ns(file.st_mtim), ns(record.st_mtim) + std::chrono::nanoseconds(quennelops::copy_temporary_grace).count());
    ASSERT_TRUE(result);
    EXPECT_NE(result->outcome, TransferOutcome::Completed);
    // Dropping the uncommitted stream is what removes the temporary and its record; the ended copy
    // does not do so by itself here.
    out->reset();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_empty(records));
    quennelops::set_copy_temporary_records(std::nullopt);
}

TEST_P(TransfersOnServers, ACancelWhileTheServerIsStoppedEndsADeleteWithinTwoSeconds) {
    // One small folder, whose removal is the first progress; a large one, whose removal is under way
    // when the server stops; a third that is never reached.
    const std::vector<std::pair<std::string, int>> folders{{"first", 1}, {"large", 4000}, {"last", 3}};
    std::vector<LocationPath> items;
    for (const auto& [name, files] : folders) {
        fs::create_directories(served_ / name);
        for (int i = 0; i < files; ++i) write_file(served_ / name / ("f" + std::to_string(i)), "x");
        if (sshd_) sshd_->give_to_user(served_ / name);
        items.emplace_back(*RemotePath::from_text(remote(name)));
    }
    TaskService service;
    std::optional<std::chrono::steady_clock::time_point> canceled_at;
    Answers answers;
    answers.on_progress = [&](const OpEvent::Progress&, OperationControl& control) {
        // Acts on the first sample alone; samples still in the channel after the cancel change
        // nothing.
        if (canceled_at) return;
        signal_server(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        canceled_at = std::chrono::steady_clock::now();
        control.cancel();
    };
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    // The job gets a maker and not an open file system, so it connects by itself inside the
    // worker.
    RemoveTreesJob job{std::move(events.sender), std::move(answer_channel.receiver), remote_file_system_maker(params_), std::move(items)};
    const JobRun run = drive<RemoveTreesJob>(
        std::move(job), events, answer_channel,
        as_task<RemoveTreesJob>(service, [](RemoveTreesJob j, TaskContext& task) { remove_trees_worker(std::move(j), task); }), answers);
    const auto end = std::chrono::steady_clock::now();  // the job's events closed: it is over
    signal_server(SIGCONT);
    ASSERT_TRUE(canceled_at) << "the deletion ended before it could be stopped";
    EXPECT_TRUE(run.canceled);
    EXPECT_FALSE(run.finished);
    EXPECT_LT(end - *canceled_at, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(served_ / "first"));
    EXPECT_TRUE(fs::exists(served_ / "large")) << "the server was stopped before the large folder was gone";
    // All three files of the last folder must remain, not just the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(served_ / "last"), fs::directory_iterator()), 3);
}

// Each row gives one answer for one expected question and then compares the folder as a whole.
// Rename must leave the old file alone and put the new content under the other name; Cancel all is
// the one row that ends as canceled.
TEST_P(TransfersOnServers, AnUploadOntoANameTheServerHoldsAsksAndFollowsTheAnswer) {
    struct Case {
        const char* name;
        std::vector<OpAnswer> answers;
        std::string left_in_a;  // "a.txt" on the server afterwards
        std::set<std::string> names;
        bool canceled;
    };
    const std::string old_content = binary_content(1000, 3, "\r\n\n");
    const std::vector<Case> cases{
        {"Skip leaves the server's file byte for byte", {OpAnswer{OpAnswer::Skip{}}}, old_content, {"a.txt"}, false},
        {"Replace", {OpAnswer{OpAnswer::Replace{}}}, "new", {"a.txt"}, false},
        {"Rename to a free name", {OpAnswer{OpAnswer::Rename{"b.txt"}}}, old_content, {"a.txt", "b.txt"}, false},
        {"Cancel all", {OpAnswer{OpAnswer::CancelAll{}}}, old_content, {"a.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(served_)) fs::remove_all(entry.path());
        serve("a.txt", old_content);
        write_file(local_.path() / "a.txt", "new");
        const JobRun run = upload(local_.path() / "a.txt", Answers{c.answers, false});
        std::size_t questions = 0;
        for (const OpEvent& e : run.events) questions += e.get_if<OpEvent::Conflict>() ? 1 : 0;
        EXPECT_EQ(questions, 1u);
        EXPECT_EQ(run.canceled, c.canceled);
        // The text after << is built only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        EXPECT_EQ(read_file(served_ / "a.txt"), c.left_in_a);
        EXPECT_EQ(served_names(), c.names);
        if (c.names.count("b.txt") > 0) {
            EXPECT_EQ(read_file(served_ / "b.txt"), "new");
        }
    }
}

TEST_P(TransfersOnServers, ADownloadWritesOneTemporaryBesideItsTarget) {
    write_file(served_ / "big.bin", "");
    fs::resize_file(served_ / "big.bin", std::uintmax_t{512} << 20);
    if (sshd_) sshd_->give_to_user(served_ / "big.bin");
    const fs::path down = local_.path() / "down";
    fs::create_directories(down);
    std::vector<std::string> seen;  // the names beside the target while the file is paused midway
    // Pausing holds the transfer midway, so the listing is not a race with the rename at the end.
    // If the folder is still empty the next sample tries again, and the resume is needed for the
    // job to go on at all.
    const auto look = [&](const OpEvent::Progress& p, OperationControl& control) {
        if (!seen.empty() || p.done_bytes == 0) return;
        control.pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& entry : fs::directory_iterator(down)) seen.push_back(entry.path().filename().string());
        control.resume();
    };
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    DownloadJob job{std::move(events.sender),
                    std::move(answer_channel.receiver),
                    params_,
                    {{remote("big.bin"), "big.bin", 512 << 20, false}},
                    local_of(down)};
    const JobRun run = drive<DownloadJob>(
        std::move(job), events, answer_channel, [](DownloadJob j, const TaskContext& task) { download_worker(std::move(j), task); },
        Answers{{}, false, look});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.finished->errors, 0u);
    ASSERT_EQ(seen.size(), 1u);
    // The temporary's name is a dot, the target's name, the marker and a suffix. The leading dot
    // hides it on Unix-like systems.
    EXPECT_TRUE(seen[0].starts_with(".big.bin.quennel-part-")) << seen[0];
    // The first and the last place of the marker are the same only if it occurs once. A temporary
    // made for another temporary would carry it twice.
    EXPECT_EQ(seen[0].find(".quennel-part-"), seen[0].rfind(".quennel-part-")) << "one temporary name, not two";
    EXPECT_EQ(fs::file_size(down / "big.bin"), std::uintmax_t{512} << 20);
}

// Walks one connection through writing, reading and removing in turn, so each step also shows that
// the step before left the connection usable.
TEST_P(TransfersOnServers, TheFileSystemStreamsThroughATemporaryNameAndRemovesTrees) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem files(connection->get());
    const auto at = [&](const std::string& name) { return LocationPath(*RemotePath::from_text(remote(name))); };

    // A write abandoned before its commit and discarded by its owner leaves nothing.
    {
        Result<std::unique_ptr<OutputStream>> out = files.open_write(at("w.txt"), WriteOptions{});
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE((*out)->write("part"));
        // The stream names its temporary while it is uncommitted; an owner needs that name to
        // clean up after a stream that was lost.
        ASSERT_TRUE((*out)->temporary_path());
        EXPECT_TRUE((*out)->discard());
    }
    EXPECT_EQ(served_names(), std::set<std::string>{});

    const std::string content = binary_content(300000, 11, "\r\n");
    ASSERT_TRUE(files.write_file(at("w.txt"), content));
    EXPECT_EQ(read_file(served_ / "w.txt"), content);
    // Never over a name without Replace; over it with.
    {
        // Without Replace the name taken does not stop the opening or the writing, as both go to
        // the temporary. The refusal comes at the commit, and the discard then removes the
        // temporary.
        Result<std::unique_ptr<OutputStream>> out = files.open_write(at("w.txt"), WriteOptions{});
        ASSERT_TRUE(out) << out.error();
        ASSERT_TRUE((*out)->write("other"));
        EXPECT_FALSE((*out)->commit());
        EXPECT_TRUE((*out)->discard());
    }
    EXPECT_EQ(read_file(served_ / "w.txt"), content);
    EXPECT_EQ(served_names(), std::set<std::string>{"w.txt"});
    // In contrast to a plain open_write, the whole-file write replaces an existing file.
    // create_file below refuses one.
    ASSERT_TRUE(files.write_file(at("w.txt"), "short"));
    EXPECT_EQ(read_file(served_ / "w.txt"), "short");
    EXPECT_FALSE(files.create_file(at("w.txt")));
    ASSERT_TRUE(files.create_file(at("empty")));

    serve("r.bin", content);
    Result<ItemInfo> info = files.stat(at("r.bin"));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->size, content.size());
    EXPECT_EQ(info->type, ItemType::File);
    EXPECT_FALSE(files.stat(at("absent")));
    Result<std::unique_ptr<InputStream>> in = files.open_read(at("r.bin"));
    ASSERT_TRUE(in) << in.error();
    std::string got;
    char buffer[65536];
    // A read may return less than the buffer holds, so the pieces are joined until a read gives
    // zero, the end of the file.
    for (;;) {
        Result<std::size_t> n = (*in)->read(buffer);
        ASSERT_TRUE(n) << n.error();
        if (*n == 0) break;
        got.append(buffer, *n);
    }
    EXPECT_EQ(got, content);
    // The reading stream is dropped first, so the calls that follow have the connection to
    // themselves.
    in->reset();

    ASSERT_TRUE(files.make_dir(at("tree")));
    ASSERT_TRUE(files.make_dir(at("tree/sub")));
    ASSERT_TRUE(files.write_file(at("tree/sub/x"), "x"));
    ASSERT_TRUE(files.write_file(at("tree/y"), "y"));
    std::vector<std::string> failures;
    EXPECT_TRUE(files.remove_tree(
        at("tree"), [&](const LocationPath&, std::string message) { failures.push_back(message); }, TaskContext::outside_services()));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(served_names(), (std::set<std::string>{"w.txt", "empty", "r.bin"}));
}

// Bytes the server's processes have read so far (their files and sockets), from /proc.
std::uint64_t bytes_read_by(pid_t server) {
    // The descendants are counted with the server itself, because an SFTP transfer is read by a
    // session process and not by the listener.
    std::vector<pid_t> processes = descendant_processes(server);
    processes.push_back(server);
    std::uint64_t total = 0;
    for (pid_t pid : processes) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        std::string key;
        std::uint64_t value = 0;
        // The file is made of "name: value" pairs. rchar counts the bytes returned by read calls,
        // including those served from the page cache, so a file just written is counted too. A
        // process that has ended has no such file and adds nothing.
        while (io >> key >> value) {
            if (key == "rchar:") total += value;
        }
    }
    return total;
}

// Guards against fetching the whole file for a small read. 1 MiB is asked of a 96 MiB file and the
// server may have read less than 24 MiB, which leaves room for read-ahead and socket buffers.
TEST_P(TransfersOnServers, AStreamedReadTakesFromTheServerAboutWhatItIsAskedFor) {
    constexpr std::uint64_t file_size = std::uint64_t{96} << 20;
    constexpr std::size_t asked = 1 << 20;
    write_file(served_ / "large.bin", "");
    fs::resize_file(served_ / "large.bin", file_size);
    if (sshd_) sshd_->give_to_user(served_ / "large.bin");
    const pid_t server = sshd_ ? sshd_->pid() : server_->pid();
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    // The connection is moved in, so the file system owns it here.
    RemoteConnectionFileSystem files(std::move(*connection));
    const LocationPath path(*RemotePath::from_text(remote("large.bin")));

    const std::uint64_t before = bytes_read_by(server);
    {
        Result<std::unique_ptr<InputStream>> in = files.open_read(path);
        ASSERT_TRUE(in) << in.error();
        std::vector<char> buffer(64 * 1024);
        std::size_t got = 0;
        while (got < asked) {
            Result<std::size_t> n = (*in)->read(buffer);
            ASSERT_TRUE(n) << n.error();
            // An early end of the file would return zero again and again, and the loop would not
            // finish without this check.
            ASSERT_GT(*n, 0u);
            got += *n;
        }
        // What the server sends ahead of the reads fills the connection's buffers, then stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_LT(bytes_read_by(server) - before, file_size / 4);
    }
    // The stream dropped midway, the connection goes on.
    Result<ItemInfo> info = files.stat(path);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->size, file_size);
}

// The first look at each target finds it free, then the test takes the name while the data is on
// its way. The upload has to notice this when it puts the file in place, and ask instead of
// overwriting.
TEST_P(TransfersOnServers, ANameTakenOnTheServerWhileSeveralFilesGoUpIsAskedAboutAgain) {
    // The files are seen under way through the progress samples, 150 ms apart.
    if (GetParam().protocol == Protocol::Ftp) GTEST_SKIP() << "a file goes up over FTP before a sample comes";
    struct Case {
        const char* name;
        OpAnswer answer;
        bool theirs_kept;
    };
    for (const Case& c : {Case{"Skip keeps the server's file", OpAnswer{OpAnswer::Skip{}}, true},
                          Case{"Replace puts the file sent in its place", OpAnswer{OpAnswer::Replace{}}, false}}) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(served_)) fs::remove_all(entry.path());
        // The folder is there already: each file's target is looked at, and is free at that look.
        fs::create_directories(served_ / "tree");
        if (sshd_) sshd_->give_to_user(served_ / "tree");
        const fs::path tree = local_.path() / "tree";
        fs::remove_all(tree);
        std::vector<std::string> ours;
        for (int i = 0; i < 4; ++i) {
            // 48 MiB of one letter per file, "a" to "d", kept in memory to compare with the
            // server's files at the end.
            ours.push_back(std::string(std::size_t{48} << 20, static_cast<char>('a' + i)));
            write_file(tree / ("p" + std::to_string(i)), ours.back());
        }
        // Once bytes move, each file under way (its temporary on the server) gets its name taken.
        std::set<std::string> taken;
        // A part of `taken`: the names whose temporary was still there after the test's write, for
        // which a question is certain. For the other names taken both outcomes are correct.
        std::set<std::string> surely_asked;
        // Four equal answers, one for each file that might be asked about, so that the fallback of
        // Cancel all is not reached.
        Answers answers{std::vector<OpAnswer>(4, c.answer), false};
        // Where the server takes several files at once, that is waited for.
        const std::size_t under_way = sshd_ ? 2 : 1;
        // Takes the target out of the temporary's name: in ".p0.quennel-part-X" the marker starts
        // at 3, and the two characters from position 1 give "p0".
        const auto under_way_now = [&] {
            std::set<std::string> running;
            for (const auto& entry : fs::directory_iterator(served_ / "tree")) {
                const std::string name = entry.path().filename().string();
                const std::size_t part = name.find(".quennel-part-");
                if (part != std::string::npos && name[0] == '.') running.insert(name.substr(1, part - 1));
            }
            return running;
        };
        // Takes the name of a file under way. A temporary still there after the write is put in
        // place after it: that file must be asked about. One gone may have been put in place before
        // the write took its name.
        const auto take = [&](const std::string& target) {
            // The write comes before the look at the temporaries. In the other order the file
            // could be put in place between the two, and the test would wrongly insist on a
            // question.
            write_file(served_ / "tree" / target, "theirs");
            if (sshd_) sshd_->give_to_user(served_ / "tree" / target);
            bool still_running = false;
            for (const auto& entry : fs::directory_iterator(served_ / "tree")) {
                const std::string name = entry.path().filename().string();
                still_running = still_running || name.starts_with("." + target + ".quennel-part-");
            }
            if (still_running) surely_asked.insert(target);
            taken.insert(target);
        };
        answers.on_progress = [&](const OpEvent::Progress&, OperationControl&) {
            // The whole taking of names happens within one sample. While this hook loops, drive
            // reads no further events, but the job goes on sending the files.
            if (!taken.empty()) return;
            const std::set<std::string> running = under_way_now();
            if (running.empty()) return;
            for (const std::string& target : running) take(target);
            // The lanes beyond the first connect while the first files go up (slowly on a loaded
            // machine): while one taken is still under way, the files that come up are taken too.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (;;) {
                const std::set<std::string> now = under_way_now();
                const bool taken_running = std::any_of(now.begin(), now.end(), [&](const std::string& n) { return taken.count(n) > 0; });
                // Ends when enough names are taken, when none of the files taken is still under
                // way, or after 20 seconds. The second condition stops a wait for a lane that
                // would come too late to overlap.
                if (taken.size() >= under_way || !taken_running || std::chrono::steady_clock::now() >= deadline) break;
                for (const std::string& target : now) {
                    if (taken.count(target) == 0) take(target);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        const JobRun run = upload(tree, answers);
        ASSERT_FALSE(taken.empty()) << "no file was seen under way";
        std::set<std::string> asked;
        for (const OpEvent& e : run.events) {
            if (const auto* conflict = e.get_if<OpEvent::Conflict>()) asked.insert(fs::path(conflict->path).filename().string());
        }
        EXPECT_FALSE(asked.empty());
        EXPECT_TRUE(std::includes(taken.begin(), taken.end(), asked.begin(), asked.end()));
        // With the check before it, this fixes the questions from both sides: every name surely
        // taken in time was asked about, and no name was asked about that the test had not taken.
        // std::includes needs sorted ranges, which sets are.
        EXPECT_TRUE(std::includes(asked.begin(), asked.end(), surely_asked.begin(), surely_asked.end()));
        EXPECT_TRUE(run.errors.empty()) << run.errors.front();
        ASSERT_TRUE(run.finished);
        // A skipped file counts as done, so the number is four for both answers.
        EXPECT_EQ(run.finished->done, 4u);
        for (int i = 0; i < 4; ++i) {
            const std::string name = "p" + std::to_string(i);
            // A name taken after its file was put in place holds the other file.
            const bool theirs = taken.count(name) > 0 && (c.theirs_kept || asked.count(name) == 0);
            // Compared inside EXPECT_TRUE so that a failure prints the name and not 48 MiB of
            // content.
            EXPECT_TRUE(read_file(served_ / "tree" / name) == (theirs ? "theirs" : ours[i])) << name;
        }
        EXPECT_EQ(temporaries_served(), std::vector<std::string>{});
    }
}

TEST_P(TransfersOnServers, AVerifiedUploadOfSeveralFilesChecksEachAgainstItsSidecar) {
    const fs::path tree = local_.path() / "tree";
    std::map<std::string, std::string> content;
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        // The first letter of the name is passed as the seed, so each file has its own content.
        content[name] = binary_content(1 << 20, static_cast<std::uint32_t>(name[0]), "\n");
        write_file(tree / name, content[name]);
    }
    const auto hex = [](const std::string& data) {
        quennelops::Sha256 sha;
        sha.update(data.data(), data.size());
        return quennelops::sha256_hex(sha.finish());
    };
    // A sidecar holds the digest in hex, two spaces and the file name. The one for "a.bin" is
    // right, the one for "b.bin" belongs to other data, and the last two files have none.
    write_file(tree / "a.bin.sha256", hex(content["a.bin"]) + "  a.bin\n");
    write_file(tree / "b.bin.sha256", hex("not b") + "  b.bin\n");

    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem server(std::move(*connection));
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    // Atomic, because the hook that counts may be called from several lanes at once.
    std::atomic<int> lanes_opened{0};
    TransferJob job{std::move(events.sender),   std::move(answer_channel.receiver),
                    &local_file_system(),       &server,
                    {{local_of(tree), "tree"}}, LocationPath(*RemotePath::from_text(remote_root()))};
    job.verify = true;
    job.open_destination = remote_file_system_maker(params_);
    // Stands between the job and the real connect to count the extra connections. The connection
    // in `server` was made before and is not counted.
    job.services.connect = [&](const ConnectionParams& params, const CancelToken& stop) {
        ++lanes_opened;
        return connect_remote(params, stop);
    };
    const JobRun run = drive<TransferJob>(std::move(job), events, answer_channel,
                                          [](TransferJob j, const TaskContext& task) { run_transfer(std::move(j), task); }, {});
    // The lanes where the server takes several files at once (SFTP), one file at a time elsewhere.
    EXPECT_EQ(lanes_opened > 0, sshd_ != nullptr);
    ASSERT_TRUE(run.finished);
    // Six files are sent, four of data and two sidecars. "b.bin" is reported as an error, which
    // leaves five.
    EXPECT_EQ(run.finished->done, 5u);  // the mismatch is an error, not also a done file
    std::vector<std::string> mismatches;
    for (const OpEvent& e : run.events) {
        if (const auto* error = e.get_if<OpEvent::Error>()) mismatches.push_back(error->path + ": " + error->message);
    }
    EXPECT_EQ(mismatches, std::vector<std::string>{remote("tree/b.bin") + ": " + std::string(tr(remote_texts::sidecar_mismatch))});
    // The mismatched file stays on the server with the content that was sent; the check reports it
    // and does not remove it.
    for (const auto& [name, data] : content) EXPECT_TRUE(read_file(served_ / "tree" / name) == data) << name;
    // The sidecars sent stay as they were; the others are made from the digest.
    EXPECT_EQ(read_file(served_ / "tree" / "b.bin.sha256"), hex("not b") + "  b.bin\n");
    EXPECT_EQ(read_file(served_ / "tree" / "c.bin.sha256"), hex(content["c.bin"]) + "  c.bin\n");
    EXPECT_EQ(read_file(served_ / "tree" / "d.bin.sha256"), hex(content["d.bin"]) + "  d.bin\n");
    EXPECT_EQ(temporaries_served(), std::vector<std::string>{});
}

// A TCP forwarder on 127.0.0.1 in front of a server: cut() closes every connection it carries, as
// a server that ends them, and refuses new ones until restore().
class CuttingForwarder {
public:
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back. If
    // a step fails the port stays 0, which the test checks before using it. The thread is started
    // last, once the listener is ready.
    explicit CuttingForwarder(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    // The order matters. The flag and the cut make the loops end, and the acceptor is joined
    // before the pumps because it is the thread that adds to pumps_. The listener is closed when
    // no thread polls it any more.
    ~CuttingForwarder() {
        ending_ = true;
        cut();
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& pump : pumps_) pump.join();
        if (listener_ >= 0) ::close(listener_);
    }
    CuttingForwarder(const CuttingForwarder&) = delete;
    CuttingForwarder& operator=(const CuttingForwarder&) = delete;

    std::uint16_t port() const { return port_; }
    // Shuts the sockets down without closing them. The pump that owns a pair closes it, so a
    // descriptor number is not freed while a pump still uses it.
    void cut() {
        refusing_ = true;
        std::lock_guard lock(mutex_);
        for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    // Concerns new connections alone; those already cut stay closed.
    void restore() { refusing_ = false; }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void accept_loop() {
        while (!ending_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The wait is limited to 50 ms so that the loop sees the ending flag even when no
            // client comes.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // While refusing, a client is still accepted and then closed at once. It sees a
            // connection that ends, not a port where nobody listens.
            const int server = refusing_ ? -1 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(target_);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (server >= 0) ::close(server);
                ::close(client);
                continue;
            }
            // Both ends and their thread are entered under one lock, so a cut does not find half a
            // connection.
            std::lock_guard lock(mutex_);
            open_.insert(client);
            open_.insert(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    // Carries the bytes of both directions on one thread. When either side closes or fails, both
    // ends are closed, so a half-closed connection is not kept.
    void pump(int a, int b) {
        std::vector<char> buffer(1 << 16);
        pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        for (bool open = true; open && !ending_;) {
            if (::poll(ends, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (ends[i].revents == 0) continue;
                const ssize_t n = ::recv(ends[i].fd, buffer.data(), buffer.size(), 0);
                // A closed peer must give an error here and not a SIGPIPE that would end the test
                // program. A send that takes only part of the data also ends the connection.
                open = n > 0 && ::send(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
        }
        // Closing and erasing are one step under the lock. Otherwise a cut could shut down a
        // number that the system had already given to another socket.
        std::lock_guard lock(mutex_);
        for (const int fd : {a, b}) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
            open_.erase(fd);
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::atomic<bool> refusing_{false};
    std::atomic<bool> ending_{false};
    std::mutex mutex_;
    std::set<int> open_;
    // Threads that have ended stay in the list until the destructor joins them.
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

// The records of leftover temporaries this test's configuration folder holds.
std::vector<LeftoverTemporary> leftover_records(const fs::path& config) {
    // Looks for the file by its name at any depth, so the test does not depend on where below the
    // configuration folder it is kept. No such file means no records.
    for (const auto& entry : fs::recursive_directory_iterator(config)) {
        if (entry.path().filename() == "leftover-temporaries") return parse_leftover_temporaries(read_file(entry.path()));
    }
    return {};
}

// The job has no connection left to clean up with, so it must write down what it left. The test
// then follows the record through to the connection that deals with it.
TEST_P(TransfersOnServers, AnUploadWhoseConnectionTheServerClosesRecordsItsPartialFileAndTheNextConnectionRemovesIt) {
    CuttingForwarder forwarder(params_.port);
    ASSERT_NE(forwarder.port(), 0);
    // From here the program reaches the server only through the forwarder.
    params_.port = forwarder.port();
    if (sshd_) {
        // The forwarder's port is new to the known hosts, so the server's key is accepted once
        // through a prompt. The connections made later have no prompt that could answer the
        // question.
        auto accept = std::make_shared<const HostKeyPrompt>([](HostKeyQuestion) { return HostKeyAnswer::Accept; });
        auto connected = sftp_connect(params_, accept, SftpConnectSettings{.stop = no_cancel});
        ASSERT_TRUE(connected.ok()) << connected.error();
    }
    const fs::path source = local_.path() / "up.bin";
    write_file(source, "");
    fs::resize_file(source, std::uintmax_t{512} << 20);

    TaskService service;
    bool cut = false;
    Answers answers;
    answers.on_progress = [&](const OpEvent::Progress& p, OperationControl&) {
        // At 16 MiB of 512 the temporary surely exists on the server and the upload is far from
        // its end.
        if (cut || p.done_bytes < (std::uint64_t{16} << 20)) return;
        cut = true;
        forwarder.cut();
    };
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    UploadJob job{std::move(events.sender), std::move(answer_channel.receiver), params_, {local_of(source)}, remote_root()};
    const JobRun run =
        drive<UploadJob>(std::move(job), events, answer_channel,
                         as_task<UploadJob>(service, [](UploadJob j, TaskContext& task) { upload_worker(std::move(j), task); }), answers);
    // Waits out what the service still runs for the job, so that the folder and the records are
    // looked at in their final state.
    service.shutdown();
    ASSERT_TRUE(cut) << "the upload ended before its connection could be closed";
    // A lost connection is an error and not a cancel: the job still sends Finished, and its errors
    // carry the explanation.
    EXPECT_FALSE(run.canceled);
    ASSERT_TRUE(run.finished);
    std::string said;
    for (const std::string& error : run.errors) said += error + "\n";

    // The partial file stays on the server, recorded and named by the job's lines.
    const std::vector<std::string> left = temporaries_served();
    ASSERT_EQ(left.size(), 1u) << said;
    const std::vector<LeftoverTemporary> records = leftover_records(dir_.path() / "config");
    ASSERT_EQ(records.size(), 1u) << said;
    // The record holds the path on the server, while the folder's listing gives bare names, so the
    // last parts are compared.
    EXPECT_EQ(fs::path(records[0].path).filename().string(), left[0]);
    EXPECT_NE(said.find("The partial file " + left[0] + " could not be removed yet; it will be removed at the next connection."),
              std::string::npos)
        << said;

    // A next connection removes it and its record. A server may still be ending the cut request
    // (WebDAV's keeps the file busy until then): the record stays for a connection after that one.
    forwarder.restore();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Each round opens a new connection and does nothing else with it, since the connecting
        // itself clears the recorded files. The file and its record must both be gone before the
        // loop ends early.
        auto connection = connect_remote(params_, no_cancel);
        ASSERT_TRUE(connection) << connection.error();
        const bool gone = temporaries_served().empty() && leftover_records(dir_.path() / "config").empty();
        if (gone || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(temporaries_served(), std::vector<std::string>{});
    EXPECT_EQ(leftover_records(dir_.path() / "config"), std::vector<LeftoverTemporary>{});
}

// Applies to the whole suite, including the TEST_P tests that are defined further down.
INSTANTIATE_TEST_SUITE_P(Servers, TransfersOnServers,
                         ::testing::Values(ServerCase{"Ftp", Protocol::Ftp}, ServerCase{"WebDav", Protocol::WebDav},
                                           ServerCase{"Sftp", Protocol::Sftp}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

// The requests of nginx's access log naming a method, as "METHOD /path".
std::vector<std::string> logged_requests(const fs::path& log, const std::string& method) {
    std::vector<std::string> found;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        // The request is the quoted part of a log line. For "MOVE /old/ HTTP/1.1" the search finds
        // the opening quote, the next space after the path ends the cut, and "MOVE /old/" is kept.
        const std::size_t at = line.find("\"" + method + " ");
        if (at == std::string::npos) continue;
        const std::size_t end = line.find(' ', at + method.size() + 2);
        found.push_back(line.substr(at + 1, end - at - 1));
    }
    return found;
}

// nginx refuses a folder's URL without its final "/": a folder the program listed or walked goes
// with it from its first request, one request each.
TEST(TransfersOnNginx, AListedFolderIsDeletedAndRenamedByOneRequestWithItsSlash) {
    ScopedLanguage english(true);
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "tree/sub");
    write_file(root / "tree/sub/x", "x");
    write_file(root / "tree/y", "y");
    fs::create_directories(root / "old");
    write_file(root / "old/z", "z");
    // A real nginx is needed for this one, as the suite's WebDAV server would not show the
    // difference the slash makes. The requests are checked in its log, not through the client.
    TestServer server = start_nginx_webdav_server(root, dir.path() / "nginx", "dav-user", "dav-pass");
    ASSERT_TRUE(server.ok()) << server.error();
    Result<std::unique_ptr<RemoteFileSystem>> connection =
        connect_remote(webdav_params(server.port(), "dav-user", "dav-pass", false), no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem files(std::move(*connection));
    const auto at = [](const std::string& path) { return LocationPath(*RemotePath::from_text(path)); };

    std::vector<std::string> failures;
    EXPECT_TRUE(files.remove_tree(
        at("/tree"), [&](const LocationPath&, std::string message) { failures.push_back(message); }, TaskContext::outside_services()));
    EXPECT_TRUE(failures.empty());
    // The last argument tells that the item is a folder, which is how the request gets its slash
    // without another look at the server.
    Result<LocationPath> renamed = rename_entry(files, at("/old"), "new", true);
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_EQ(read_file(root / "new/z"), "z");

    const fs::path log = dir.path() / "nginx/access.log";
    // nginx logs a request after its answer: the last one, the MOVE, may not be written yet.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         logged_requests(log, "MOVE").empty() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> deletes = logged_requests(log, "DELETE");
    // Sorted because the test is about which requests were made, one for each item, and not about
    // their order.
    std::sort(deletes.begin(), deletes.end());
    EXPECT_EQ(deletes, (std::vector<std::string>{"DELETE /tree/", "DELETE /tree/sub/", "DELETE /tree/sub/x", "DELETE /tree/y"}));
    EXPECT_EQ(logged_requests(log, "MOVE"), std::vector<std::string>{"MOVE /old/"});
    // The folders walked are listed by their folder's URL; only the first look at the item, of a
    // kind not known yet, goes without.
    std::vector<std::string> looks = logged_requests(log, "PROPFIND");
    std::sort(looks.begin(), looks.end());
    EXPECT_EQ(looks, (std::vector<std::string>{"PROPFIND /", "PROPFIND /tree", "PROPFIND /tree/", "PROPFIND /tree/sub/"}));
    // None refused and asked again.
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) {
        // Skips the opening quote and finds the closing one. The three digits after the quote and
        // a space are the status, so `" 204 ` gives 204. A redirect or a refusal would be 300 or
        // more.
        const std::size_t request_end = line.find("\" ", line.find('"') + 1);
        ASSERT_NE(request_end, std::string::npos) << line;
        EXPECT_LT(std::stoi(line.substr(request_end + 2, 3)), 300) << line;
    }
}

// The listing of "/d" holds names that lead out of the folder. They must be reported one by one,
// and the folder must not count as deleted while they remain in it.
TEST(TransfersOnHostileServers, AFolderDeleteReportsEveryNameItsListingRefuses) {
    ScopedLanguage english(true);
    TestServer server = start_hostile_ftp("names_in_folder");
    ASSERT_TRUE(server.ok()) << server.error();
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    RemoveTreesJob job{std::move(events.sender),
                       std::move(answer_channel.receiver),
                       remote_file_system_maker(ftp_params(server.port())),
                       {LocationPath(*RemotePath::from_text("/d"))}};
    const JobRun run = drive<RemoveTreesJob>(std::move(job), events, answer_channel,
                                             [](RemoveTreesJob j, const TaskContext& task) { remove_trees_worker(std::move(j), task); }, {});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.finished->done, 0u);
    // The number in the final event has to agree with the error events sent before it.
    EXPECT_EQ(run.finished->errors, run.errors.size());
    // The quotes are part of the text looked for, so the message must show the name exactly as the
    // server gave it.
    for (const char* refused : {"\"../x\"", "\"a/b\""}) {
        EXPECT_TRUE(std::any_of(run.errors.begin(), run.errors.end(), [&](const std::string& e) {
            return e.find(refused) != std::string::npos;
        })) << refused;
    }
}

// Unlike a process stopped by a signal, this server goes silent by its own script after some data.
// drive makes the cancel itself here, so the time it measured can be used.
TEST(TransfersOnHostileServers, ACancelWhileTheServerHasStalledEndsTheDownloadWithinTwoSeconds) {
    ScopedLanguage english(true);
    TestServer server = start_hostile_ftp("stall");
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir down;
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    DownloadJob job{std::move(events.sender),
                    std::move(answer_channel.receiver),
                    ftp_params(server.port()),
                    {{"/big", "big", 1 << 20, false}},
                    local_of(down.path())};
    const JobRun run = drive<DownloadJob>(
        std::move(job), events, answer_channel, [](DownloadJob j, const TaskContext& task) { download_worker(std::move(j), task); },
        Answers{{}, true});
    // Checked beside the time, because a run that was not canceled leaves a time of zero, which
    // would pass the limit.
    EXPECT_TRUE(run.canceled);
    EXPECT_LT(run.cancel_to_end, std::chrono::seconds(2));
    EXPECT_TRUE(fs::is_empty(down.path())) << "no partial file left";
}

TEST(TransfersOnHostileServers, ACancelWhileTheServerHasStoppedReadingEndsTheUploadWithinTwoSeconds) {
    ScopedLanguage english(true);
    TestServer server = start_hostile_ftp("stall");
    ASSERT_TRUE(server.ok()) << server.error();
    TempDir up;
    // Far more than the sockets' buffers hold once the server stops reading.
    write_file(up.path() / "big", std::string(64 << 20, 'u'));
    auto events = make_channel<OpEvent>();
    auto answer_channel = make_channel<OpAnswer>();
    // The file is read from the local folder and sent to the server's root "/". The job's thread
    // is then held in sending, where the test above holds it in receiving.
    UploadJob job{std::move(events.sender), std::move(answer_channel.receiver), ftp_params(server.port()), {local_of(up.path() / "big")}, "/"};
    const JobRun run = drive<UploadJob>(
        std::move(job), events, answer_channel, [](UploadJob j, const TaskContext& task) { upload_worker(std::move(j), task); },
        Answers{{}, true});
    EXPECT_TRUE(run.canceled);
    EXPECT_LT(run.cancel_to_end, std::chrono::seconds(2));
}

// The size of the transfer temporary in the served folder; none while there is none.
std::optional<std::uintmax_t> served_temporary_size(const fs::path& served) {
    for (const auto& entry : fs::directory_iterator(served)) {
        if (entry.path().filename().string().find(".quennel-part-") == std::string::npos) continue;
        std::error_code error;
        // The error code form does not throw: the file may be renamed or removed between the
        // listing and this call, and the search then goes on.
        const std::uintmax_t size = fs::file_size(entry.path(), error);
        if (!error) return size;
    }
    return std::nullopt;
}

// Proves that a streamed write does not collect the file first. The size of the temporary on the
// server is compared with what was written while the stream is still open.
TEST_P(TransfersOnServers, AStreamedWriteReachesTheServerAsItGoesAndIsPutInPlaceOrRemovedAtItsEnd) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem files(connection->get());
    const LocationPath target(*RemotePath::from_text(remote("s.bin")));
    const std::string content = binary_content(std::size_t{40} << 20, 5, "\r\n");
    // What the writer and the connection may hold between the caller and the server's file: the
    // sockets' buffers and a little more, never the whole file.
    constexpr std::uintmax_t held_at_most = std::uintmax_t{16} << 20;
    struct Case {
        const char* name;
        bool committed;
    };
    for (const Case c : {Case{"committed", true}, Case{"discarded", false}}) {
        SCOPED_TRACE(c.name);
        Result<std::unique_ptr<OutputStream>> out = files.open_write(target, WriteOptions{});
        ASSERT_TRUE(out) << out.error();
        // Pieces of uneven sizes; the last 4 MiB wait until the server holds the rest.
        const std::size_t before_check = content.size() - (std::size_t{4} << 20);
        std::size_t written = 0;
        // The steps run 1, 4, 13, 40 and so on, and seven times that is written: 7, 28, 91, 280
        // bytes. The modulus keeps a piece near 7 MB at most, and the minimum makes the sum end
        // exactly at the limit.
        for (std::size_t piece = 1; written < before_check; piece = piece * 3 % 1000003 + 1) {
            const std::size_t n = std::min(piece * 7, before_check - written);
            ASSERT_TRUE((*out)->write(std::string_view(content).substr(written, n)));
            written += n;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::optional<std::uintmax_t> on_server = served_temporary_size(served_);
        // Polls for up to 10 seconds, since the server writes the data some time after the call
        // has returned.
        while ((!on_server || *on_server + held_at_most < written) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            on_server = served_temporary_size(served_);
        }
        ASSERT_TRUE(on_server) << "nothing reached the server before the end of the writes";
        EXPECT_GE(*on_server + held_at_most, written) << "the writer holds more than its buffers";
        ASSERT_TRUE((*out)->write(std::string_view(content).substr(written)));
        if (c.committed) {
            ASSERT_TRUE((*out)->commit());
            EXPECT_EQ(served_names(), std::set<std::string>{"s.bin"});
            EXPECT_TRUE(read_file(served_ / "s.bin") == content) << "the file on the server differs from what was written";
        } else {
            // Relies on the order of the cases: the file committed in the first round is the one
            // that must survive the discard in the second.
            EXPECT_TRUE((*out)->discard());
            EXPECT_EQ(served_names(), std::set<std::string>{"s.bin"}) << "the temporary is gone, the committed file stays";
        }
    }
}

TEST_P(TransfersOnServers, AStreamedWriteToAStoppedServerFailsSoonAfterTheInterrupt) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem files(std::move(*connection));
    const LocationPath target(*RemotePath::from_text(remote("stalled.bin")));
    const std::string piece(std::size_t{1} << 20, 's');
    Result<std::unique_ptr<OutputStream>> out = files.open_write(target, WriteOptions{});
    ASSERT_TRUE(out) << out.error();
    // 8 MiB go through while the server runs, so the stream is surely under way when it is
    // stopped.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE((*out)->write(piece));

    signal_server(SIGSTOP);
    std::atomic<bool> interrupted = false;
    std::chrono::steady_clock::time_point interrupted_at;
    std::jthread canceler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Written before the flag is set and read after the thread has been joined, so the plain
        // time needs no lock.
        interrupted_at = std::chrono::steady_clock::now();
        interrupted = true;
        files.interrupt();
    });
    // Far more than the sockets hold: the writes wait for the stopped server until the interrupt.
    bool write_failed = false;
    // Up to 512 MiB are offered. The loop ends at the first write that fails, which should be the
    // one blocked when the interrupt comes.
    for (int i = 0; i < 512 && !write_failed; ++i) write_failed = !(*out)->write(piece);
    // After a failed write the commit is not called, and the failure stands for both.
    const bool commit_failed = write_failed || !(*out)->commit();
    out->reset();
    // Taken before the join and before the server is resumed, so the time includes dropping the
    // stream while the server is still stopped.
    const auto ended = std::chrono::steady_clock::now();
    canceler.join();
    signal_server(SIGCONT);
    EXPECT_TRUE(write_failed) << "every write was taken while the server was stopped";
    EXPECT_TRUE(commit_failed);
    ASSERT_TRUE(interrupted.load());
    EXPECT_LT(ended - interrupted_at, std::chrono::seconds(2));
}

// A stream dropped uncommitted makes no call on its connection, so a stopped server never holds the
// thread that drops it: the owner removes the temporary afterwards.
TEST_P(TransfersOnServers, AStreamDroppedWhileTheServerIsStoppedGoesAtOnce) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = connect_remote(params_, no_cancel);
    ASSERT_TRUE(connection) << connection.error();
    RemoteConnectionFileSystem files(std::move(*connection));
    Result<std::unique_ptr<OutputStream>> out = files.open_write(LocationPath(*RemotePath::from_text(remote("dropped.bin"))), WriteOptions{});
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE((*out)->write(std::string(std::size_t{64} << 10, 'd')));
    // Asked for while the stream exists; afterwards nobody else could name the file to remove.
    const std::optional<LocationPath> temporary = (*out)->temporary_path();
    ASSERT_TRUE(temporary);
    signal_server(SIGSTOP);
    const auto dropped_at = std::chrono::steady_clock::now();
    out->reset();
    const auto took = std::chrono::steady_clock::now() - dropped_at;
    // The server is resumed before the time is checked, so that a failure does not leave it
    // stopped.
    signal_server(SIGCONT);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // The connection still serves its owner, who removes what the stream left.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A removal may be refused while the server is still ending the broken write, so it is
    // repeated until the name is gone or 5 seconds have passed.
    while (files.stat(*temporary) && std::chrono::steady_clock::now() < until) {
        (void)files.remove(*temporary);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(temporaries_served(), std::vector<std::string>{});
    // The connection must still answer an ordinary request after the dropped stream.
    EXPECT_TRUE(files.stat(LocationPath(*RemotePath::from_text(remote_root()))));
}

}  // namespace
}  // namespace quennel::test
