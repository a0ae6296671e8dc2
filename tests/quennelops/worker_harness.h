// Runs a copy-move worker on a thread of the test and records its events as short text lines.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quennelops/copy_move_worker.h"
#include "quennelops/file_copy.h"
#include "support/temp_dir.h"

namespace quennelops::test {

// One event as a line: "Totals 2 10", "Progress <current> 1/2 5/10", "Conflict <path>" (followed by
// " (<reason>)" when the question is asked again),
// "Error <path>: <message>", "Finished 2 0", "Canceled", "Placed <source> -> <target>".
std::string describe(const OpEvent& event);

class WorkerRun {
public:
    // Answers an event (on the worker's answers channel) before the next one is read.
    using Responder = std::function<void(const OpEvent&, quennel::Sender<OpAnswer>&)>;

    WorkerRun(std::vector<PathString> sources, PathString destination, bool is_move, bool verify, const FileSystemCalls* fs = nullptr);
    ~WorkerRun();

    quennel::Sender<OpAnswer>& answers() { return answers_; }
    // The control the worker's task runs under, as the queue holds it: cancel, pause, resume.
    quennel::OperationControl& control() { return *control_; }

    // Reads every event until the worker's channel closes (fails the test after 20 s of silence).
    std::vector<std::string> events(const Responder& respond = {});

private:
    quennel::Receiver<OpEvent> events_;
    quennel::Sender<OpAnswer> answers_;
    std::shared_ptr<quennel::OperationControl> control_ = std::make_shared<quennel::OperationControl>();
    std::thread thread_;
};

// The events of a whole run without answers.
std::vector<std::string> run_copy_move(std::vector<PathString> sources, PathString destination, bool is_move, bool verify = false,
                                       const FileSystemCalls* fs = nullptr);

// The real calls with one of them made to fail: `fail_write_at` fails the n-th data write (write
// or copy_file_range, counting from 1) with `error`.
struct FaultyCalls {
    FileSystemCalls calls = real_file_system_calls();
    std::atomic<int> writes{0};

    FaultyCalls() = default;
    FaultyCalls(const FaultyCalls&) = delete;
    void fail_write_at(int n, int error);
    void fail_fsync(int error);  // fsync, fdatasync and syncfs
    void fail_rename(int error);
    void fail_link(int error);  // the naming of an unnamed copy
    // A file system that makes no unnamed files; `unnamed_tries` counts the attempts.
    void no_unnamed_files();
    std::atomic<int> unnamed_tries{0};
    void corrupt_writes();  // flips the first byte of every buffered write
    // Runs `hook` before the n-th data write, then writes normally.
    void before_write(int n, std::function<void()> hook);
};

// The real calls, logging in order every flush ("flush", for fsync, fdatasync and syncfs), rename
// ("rename <to>"), naming of an unnamed copy ("link <to>") and removal ("unlink <path>") they pass
// on.
class RecordingCalls {
public:
    RecordingCalls();
    RecordingCalls(const RecordingCalls&) = delete;
    const FileSystemCalls& calls() const { return calls_; }
    std::vector<std::string> log() const;

private:
    void add(std::string entry);
    FileSystemCalls calls_ = real_file_system_calls();
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

// A tmpfs of the given size mounted on a fresh folder, unmounted at the end. `mounted()` is false
// when the test does not run as root or the mount is refused; `reason()` says why.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& size);
    ~SmallTmpfs();
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::string str() const { return dir_.str(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    quennel::test::TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Every name below a folder (recursively, links not followed), relative, sorted; temporary copy
// files show up here too.
std::vector<std::string> tree_of(const std::filesystem::path& root);

bool any_temporary_file(const std::filesystem::path& root);

ino_t inode_of(const std::filesystem::path& path);

}  // namespace quennelops::test
