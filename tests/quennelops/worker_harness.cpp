/*
 * Gives worker tests their common tools: copy or move runs on a separate thread, file system calls
 * that fail, alter or log on purpose, a small tmpfs, and looks at what a run left on disk. A test
 * prepares a FaultyCalls or RecordingCalls, passes its table by pointer to a WorkerRun and reads
 * the events as text until the worker closes its channel. The table must outlive the run, whose
 * destructor joins the thread. Several replaced calls hold the address of the object they belong
 * to, so that object has to stay where it is while they are in use.
 */
#include "worker_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include "support/local_paths.h"

namespace quennelops::test {

namespace fs = std::filesystem;

// Paths are given in full and Progress shows files before bytes, as in "Progress /t/a 1/2 10/20".
// A kind of event without a branch here becomes "Other".
std::string describe(const OpEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, OpEvent::Totals>) {
                return "Totals " + std::to_string(e.files) + " " + std::to_string(e.bytes);
            } else if constexpr (std::is_same_v<T, OpEvent::Progress>) {
                return "Progress " + e.current + " " + std::to_string(e.done_files) + "/" + std::to_string(e.total_files) + " " +
                       std::to_string(e.done_bytes) + "/" + std::to_string(e.total_bytes);
            } else if constexpr (std::is_same_v<T, OpEvent::Conflict>) {
                // The reason appears in brackets when there is one, so a plain conflict ends with
                // its path.
                return "Conflict " + e.path + (e.reason.empty() ? "" : " (" + e.reason + ")");
            } else if constexpr (std::is_same_v<T, OpEvent::Error>) {
                return "Error " + e.path + ": " + e.message;
            } else if constexpr (std::is_same_v<T, OpEvent::Finished>) {
                return "Finished " + std::to_string(e.done) + " " + std::to_string(e.errors);
            } else if constexpr (std::is_same_v<T, OpEvent::Canceled>) {
                return "Canceled";
            } else if constexpr (std::is_same_v<T, OpEvent::Placed>) {
                return "Placed " + e.source + " -> " + e.target;
            } else {
                return "Other";
            }
        },
        event.value);
}

// Returns while the worker is still running; its events collect in the channel until events()
// reads them. `fs` is kept as a plain pointer by the job.
WorkerRun::WorkerRun(std::vector<PathString> sources, PathString destination, bool is_move, bool verify, const FileSystemCalls* fs) {
    auto events = quennel::make_channel<OpEvent>();
    auto answers = quennel::make_channel<OpAnswer>();
    events_ = std::move(events.receiver);
    answers_ = std::move(answers.sender);
    CopyMoveJob job{std::move(events.sender),
                    std::move(answers.receiver),
                    quennel::test::local_paths(sources),
                    quennel::test::local(destination),
                    is_move,
                    verify,
                    fs};
    // Started last, when the test's ends of both channels are already in their members.
    thread_ = std::thread(copy_move_worker, std::move(job), quennel::TaskContext(control_));
}

WorkerRun::~WorkerRun() {
    answers_.reset();  // a worker still waiting sees the closed channel and ends
    // Destroying a std::thread that is still joinable ends the whole program, so the join is also
    // needed when a test returns early.
    if (thread_.joinable()) thread_.join();
}

// `respond` sees each event after it is noted and can send the answer a worker waits for. A
// question left open ends in the 20 s timeout, which fails the test but still returns the lines so
// far.
std::vector<std::string> WorkerRun::events(const Responder& respond) {
    std::vector<std::string> lines;
    for (;;) {
        std::optional<OpEvent> event = events_.recv_timeout(std::chrono::seconds(20));
        if (!event) {
            if (!events_.disconnected()) ADD_FAILURE() << "worker silent for 20 s";
            break;
        }
        lines.push_back(describe(*event));
        if (respond) respond(*event, answers_);
    }
    return lines;
}

// Passes no responder, so it suits runs in which the worker asks nothing.
std::vector<std::string> run_copy_move(std::vector<PathString> sources, PathString destination, bool is_move, bool verify,
                                       const FileSystemCalls* fs) {
    WorkerRun run(std::move(sources), std::move(destination), is_move, verify, fs);
    return run.events();
}

// Plain writes and kernel copies share one counter that starts at 1: with n = 2, one
// copy_file_range followed by one write fails the write. Just the nth call fails; later ones go
// through again.
void FaultyCalls::fail_write_at(int n, int error) {
    // Copied out before the members are replaced, as the new functions would otherwise call
    // themselves.
    auto real_write = calls.write;
    auto real_range = calls.copy_file_range;
    calls.write = [this, n, error, real_write](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++writes == n) {
            errno = error;
            return -1;
        }
        return real_write(fd, data, size);
    };
    calls.copy_file_range = [this, n, error, real_range](int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size) -> ssize_t {
        if (++writes == n) {
            errno = error;
            return -1;
        }
        return real_range(in, in_offset, out, out_offset, size);
    };
}

// The hook runs once, on the thread that writes, and the nth write then goes ahead. It counts with
// the same `writes` as fail_write_at, so using both on one object adds 2 for each write.
void FaultyCalls::before_write(int n, std::function<void()> hook) {
    auto real_write = calls.write;
    auto real_range = calls.copy_file_range;
    calls.write = [this, n, hook, real_write](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++writes == n) hook();
        return real_write(fd, data, size);
    };
    calls.copy_file_range = [this, n, hook, real_range](int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size) -> ssize_t {
        if (++writes == n) hook();
        return real_range(in, in_offset, out, out_offset, size);
    };
}

// All three ways to flush fail alike, so a test need not know which one the worker picks.
void FaultyCalls::fail_fsync(int error) {
    auto fail = [error](int) {
        errno = error;
        return -1;
    };
    calls.fsync = fail;
    calls.syncfs = fail;
    calls.fdatasync = fail;
}

// Fails every rename, whether or not it may replace a target, and leaves the disk untouched.
void FaultyCalls::fail_rename(int error) {
    calls.rename = [error](int, const char*, int, const char*, bool) {
        errno = error;
        return -1;
    };
}

// Opening and writing an unnamed file still work, so the failure comes when the finished content
// is to get its name.
void FaultyCalls::fail_link(int error) {
    calls.link_unnamed = [error](int, int, const char*) {
        errno = error;
        return -1;
    };
}

// Refuses as a file system without unnamed files does, and counts the tries so that a test can
// tell whether they were made.
void FaultyCalls::no_unnamed_files() {
    calls.open_unnamed = [this](int, const char*, mode_t) {
        ++unnamed_tries;
        errno = EOPNOTSUPP;
        return -1;
    };
}

// Flips bits in the first byte of each write, so 'A' (0x41) becomes 0x1B, and still reports
// success: reading the file back is what shows the damage. The change is made in a copy, because
// the caller's buffer must keep the right content to compare with.
void FaultyCalls::corrupt_writes() {
    auto real_write = calls.write;
    calls.write = [real_write](int fd, const void* data, std::size_t size) -> ssize_t {
        std::string copy(static_cast<const char*>(data), size);
        if (!copy.empty()) copy[0] = static_cast<char>(copy[0] ^ 0x5A);
        return real_write(fd, copy.data(), copy.size());
    };
    // Kernel copies would bypass the corruption.
    calls.copy_file_range = [](int, off_t*, int, off_t*, std::size_t) -> ssize_t {
        // The error for a copy between two file systems, which tells the caller to go on with
        // plain writes.
        errno = EXDEV;
        return -1;
    };
}

namespace {

// The path that a name in an open folder stands for.
std::string path_at(int folder, const char* name) {
    // A name relative to the working folder is returned as given. Otherwise the folder's path is
    // read from its descriptor's link in /proc; if that fails, `dir` is empty and the name alone
    // remains.
    if (folder == AT_FDCWD) return name;
    std::error_code ec;
    const fs::path dir = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
    return (dir / name).string();
}

}  // namespace

// Each entry is added before the real call is made, so the log shows the order of attempts and
// includes calls that then fail.
RecordingCalls::RecordingCalls() {
    const FileSystemCalls& real = real_file_system_calls();
    calls_.fsync = [this, &real](int fd) {
        // The three kinds of flush share one word: the log tells when data was flushed, not by
        // which call.
        add("flush");
        return real.fsync(fd);
    };
    calls_.syncfs = [this, &real](int fd) {
        add("flush");
        return real.syncfs(fd);
    };
    calls_.fdatasync = [this, &real](int fd) {
        add("flush");
        return real.fdatasync(fd);
    };
    calls_.rename = [this, &real](int from_folder, const char* from, int to_folder, const char* to, bool replace) {
        // The full target path is logged, because the call may name it relative to an open folder.
        add("rename " + path_at(to_folder, to));
        return real.rename(from_folder, from, to_folder, to, replace);
    };
    calls_.link_unnamed = [this, &real](int fd, int folder, const char* name) {
        add("link " + path_at(folder, name));
        return real.link_unnamed(fd, folder, name);
    };
    calls_.unlink = [this, &real](const char* path) {
        add(std::string("unlink ") + path);
        return real.unlink(path);
    };
}

// Locked because a copy may make its calls from several threads.
void RecordingCalls::add(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so the caller can read it while a worker still adds entries.
std::vector<std::string> RecordingCalls::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// A refusal does not throw: `reason_` then says why there is no mount, for the test to give when
// it skips.
SmallTmpfs::SmallTmpfs(const std::string& size) {
    if (::geteuid() != 0) {
        reason_ = "needs root to mount a size-limited tmpfs";
        return;
    }
    const std::string options = "size=" + size;
    if (::mount("tmpfs", dir_.str().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        reason_ = std::string("mount of a tmpfs refused: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    // A detached mount leaves the tree at once even if a file in it is still open, where a plain
    // unmount would fail as busy. It happens before `dir_` is destroyed, since members go after
    // this body.
    if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
}

// Sorted because the order of a directory walk is unspecified. Errors do not throw: a missing root
// gives an empty list, and an error on the way ends the walk with the names found so far.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool any_temporary_file(const fs::path& root) {
    for (const std::string& name : tree_of(root)) {
        // The search covers the whole path below `root`, so a file inside a folder with this mark
        // counts as well.
        if (name.find(".quennel-tmp-") != std::string::npos) return true;
    }
    return false;
}

// lstat gives the inode of a link itself, not of what it points to. A path that cannot be read
// gives 0, so two missing paths compare as equal.
ino_t inode_of(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace quennelops::test
