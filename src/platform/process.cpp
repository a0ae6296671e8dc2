/*
 * Starts programs, follows them to their end and reads what they write. spawn_program hands its
 * child to the caller as a bare process number, while ChildProcess::start clones a child that dies
 * with the starting thread and keeps its number, process descriptor and pipe ends together.
 * run_command builds on that class: it drains both pipes first and reaps afterwards, within one
 * deadline and one cancel token. read_line_streams works on plain descriptors and cuts their bytes
 * into lines. The loops that poll turn a cancel into a readable eventfd, so a blocked poll wakes
 * for it.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/local_files.h"

// POSIX leaves this declaration to the user of the variable; both ways of starting a program pass
// it on as the child's environment.
extern char** environ;
// glibc's own entry behind clone(), which no sanitizer intercepts: their clone interceptors take a
// clone for a fork, and with CLONE_VM the child's half of that rewrites the parent's sanitizer state
// (ThreadSanitizer then misses every lock the parent takes afterwards).
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Finding programs
//-----------------------------------------------------------------------------

std::optional<std::uint64_t> process_start_time(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    char buffer[1024];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    // The command name in parentheses may hold spaces: the fields are counted after its end.
    std::size_t at = text.rfind(')');
    if (at == std::string_view::npos) return std::nullopt;
    // The last parenthesis is taken because the name may hold one itself; it ends field 2. Each
    // turn moves to the space before the next field: the turn with field = 2 stops before field 3,
    // the one with field = 21 before field 22, whose digits start one byte later.
    for (int field = 2; field < 22; ++field) {
        at = text.find(' ', at + 1);
        if (at == std::string_view::npos) return std::nullopt;
    }
    std::uint64_t value = 0;
    const char* start = text.data() + at + 1;
    // Parsing stops at the first byte that is no digit, so the fields that follow do no harm.
    if (std::from_chars(start, text.data() + text.size(), value).ec != std::errc{}) return std::nullopt;
    return value;
}

namespace {

// stat follows links, so a link to a program counts. The regular-file test is needed because
// access also grants X_OK for a folder that may be entered.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<LocalPath> own_executable_folder() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink cuts a long path without an error and adds no terminator. A result that fills all
    // 4095 bytes may therefore be cut, and is refused.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer - 1) return std::nullopt;
    std::optional<LocalPath> exe = LocalPath::from_text(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (!exe) return std::nullopt;
    return exe->parent();
}

std::optional<LocalPath> find_executable(std::string_view name, std::optional<std::string_view> path_list) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    if (std::optional<LocalPath> own = own_executable_folder()) {
        const LocalPath candidate = own->join(name);
        if (is_executable_file(candidate.str())) return candidate;
    }
    std::string_view list;
    // A list that is given but empty searches no folder and does not fall back to the environment;
    // with PATH unset the list stays empty too.
    if (path_list) {
        list = *path_list;
    } else if (const char* env = std::getenv("PATH")) {
        list = env;
    }
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        // For "/a:/b" the first turn takes "/a" and leaves "/b"; the second finds no colon, takes
        // the rest and leaves an empty list, which ends the loop.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // Relative entries (the empty one means the current folder) are not searched.
        std::optional<LocalPath> base = LocalPath::from_text(folder);
        if (!base) continue;
        const LocalPath candidate = base->join(name);
        if (is_executable_file(candidate.str())) return candidate;
    }
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] A running child
//-----------------------------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::move(other.process_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      reaped_(std::exchange(other.reaped_, false)),
      status_(other.status_) {}

// The child held so far is killed and reaped first, so an assignment can block. Without the self
// check, assigning an object to itself would kill its own child. The source is left with pid -1,
// so its destructor neither signals nor waits.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, -1);
        process_ = std::move(other.process_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { reset(); }

Result<pid_t> spawn_program(const std::vector<std::string>& argv, int out_fd, int err_fd) {
    if (argv.empty()) return make_error(os_error_text(ENOENT));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return make_error(os_error_text(ENOMEM));
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return make_error(os_error_text(ENOMEM));
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicate made by dup2 is not close-on-exec, so a caller may pass a close-on-exec
    // descriptor and the program still gets it as its output.
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    // Blocked and ignored signals survive exec, whereas caught ones fall back to default by
    // themselves. Without these settings a program would inherit, for example, an ignored SIGPIPE
    // and go on writing to a closed pipe.
    sigset_t empty_mask, default_signals;
    sigemptyset(&empty_mask);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &empty_mask);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The argument array wants writable char pointers, so they point into a private copy. Nothing
    // may change args once the pointers are taken.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // A slash anywhere makes the name a path: "./tool" is started as it stands, "tool" is looked
    // up in PATH.
    const bool by_path = args[0].find('/') != std::string::npos;
    const int error = by_path ? posix_spawn(&pid, args[0].c_str(), &actions, &attributes, pointers.data(), environ)
                              : posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number, so errno is not consulted here.
    if (error != 0) return make_error(argv[0] + ": " + os_error_text(error));
    return pid;
}

namespace {

// A program name looked up in PATH (unset: the system's default folders), as execvp would; none
// when no folder holds an executable file of that name.
std::optional<std::string> program_in_path(const std::string& name) {
    // A path is passed on unchecked; if no such file exists, execve reports it later.
    if (name.find('/') != std::string::npos) return name;
    const char* env = std::getenv("PATH");
    std::string_view list = env != nullptr ? env : "/bin:/usr/bin";
    while (true) {
        const std::size_t colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        // An empty entry means the current folder here, unlike in find_executable, which skips it.
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate.append("/").append(name);
        if (is_executable_file(candidate)) return candidate;
        // Tested after the entry has been tried, so the last one counts even when it is empty:
        // "/bin:" tries "/bin/name", then "./name".
        if (colon == std::string_view::npos) return std::nullopt;
        list.remove_prefix(colon + 1);
    }
}

// What the child does between its start and exec; it shares the parent's memory (the parent
// waits), so it only makes system calls directly (no library wrapper, nothing a sanitizer sees)
// and writes nothing but `error`.
struct BoundStart {
    // These pointers lead into locals of spawn_bound_program. They stay valid because that thread
    // is halted until the child has called exec or ended.
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int fds[3] = {-1, -1, -1};  // standard input, output, error (-1: the program's own)
    pid_t parent = 0;
    int error = 0;  // exec's error, or the setup's
};

// The kernel's signal action: the handler first on every architecture; all zero is SIG_DFL.
struct KernelSigaction {
    unsigned long words[4];
};
// The raw signal calls want the size of the kernel's own set, 64 signals in 8 bytes, not that of
// the larger sigset_t; another size is refused.
constexpr long kernel_sigset_size = 8;

// A negative result leaves its errno in the shared struct for the parent; 0 ends the child without
// an error. The direct exit call skips exit handlers and stream flushing, which would act on the
// parent's memory. The loop keeps the promise not to return.
[[noreturn]] __attribute__((no_sanitize("address", "thread", "undefined"))) void bound_exit(BoundStart* start, long result) {
    if (result < 0) start->error = errno;
    for (;;) ::syscall(SYS_exit, 127);
}

__attribute__((no_sanitize("address", "thread", "undefined"))) int bound_child(void* data) {
    auto* start = static_cast<BoundStart*>(data);
    // The program's handlers must not run in the child: every caught signal goes back to default.
    for (int sig = 1; sig <= 64; ++sig) {
        // The system lets nobody change the handling of these two.
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction action{};
        // With no new action given, the call only reads the current one. The child has its own
        // copy of the signal table, since CLONE_SIGHAND is not set, so the changes below do not
        // reach the parent.
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &action, kernel_sigset_size) != 0) continue;
        const unsigned long handler = action.words[0];
        // An ignored signal stays ignored for the new program, except SIGPIPE and SIGCHLD, which
        // go back to default as in spawn_program. An ignored SIGHUP is thus passed on, an ignored
        // SIGPIPE is not.
        if (handler == 0 || (handler == 1 && sig != SIGPIPE && sig != SIGCHLD)) continue;  // SIG_DFL, SIG_IGN
        const KernelSigaction default_action{};
        ::syscall(SYS_rt_sigaction, sig, &default_action, nullptr, kernel_sigset_size);
    }
    // Must come before the parent check: a parent that dies earlier is found by the check, one
    // that dies later triggers the signal. In the other order a death between the two steps would
    // go unnoticed.
    if (const long done = ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); done != 0) bound_exit(start, done);
    // The parent ended before the request took effect: nothing will kill this child later.
    if (::syscall(SYS_getppid) != start->parent) bound_exit(start, 0);
    for (int target = 0; target < 3; ++target) {
        const int fd = start->fds[target];
        if (fd < 0) continue;
        // dup3 refuses equal descriptors, so one that already has the right number only loses its
        // close-on-exec flag. Otherwise the copy is made without that flag. The descriptor table
        // is the child's own, so the parent's descriptors stay as they are.
        const long done = fd == target ? ::syscall(SYS_fcntl, fd, F_SETFD, 0) : ::syscall(SYS_dup3, fd, target, 0);
        if (done < 0) bound_exit(start, done);
    }
    // Signals are let in only now, with the handlers gone: one that was held back acts by its
    // default instead of running the parent's code.
    const unsigned long empty = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &empty, nullptr, kernel_sigset_size);
    // execve returns only when it fails, so bound_exit is reached with an error to record.
    bound_exit(start, ::syscall(SYS_execve, start->path, start->argv, start->envp));
}

// Starts the program bound to the calling thread (see ChildProcess::start).
Result<pid_t> spawn_bound_program(const std::vector<std::string>& argv, int out_fd, int err_fd) {
    if (argv.empty()) return make_error(os_error_text(ENOENT));
    // The lookup happens in the parent because it reads the environment and allocates strings,
    // which the child must not do in shared memory.
    const std::optional<std::string> path = program_in_path(argv[0]);
    if (!path) return make_error(argv[0] + ": " + os_error_text(ENOENT));
    const UniqueFd null_input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null_input.valid()) return make_error(os_error_text(errno));
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    pointers.reserve(args.size() + 1);
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    BoundStart start;
    start.path = path->c_str();
    start.argv = pointers.data();
    start.fds[0] = null_input.get();
    start.fds[1] = out_fd;
    start.fds[2] = err_fd;
    start.envp = environ;
    // The child compares this number with its getppid; a difference means the parent is gone and
    // the child has been handed to another process.
    start.parent = ::getpid();

    // The child needs a stack of its own, as it would otherwise overwrite the frames of the halted
    // caller. Stacks grow downwards here, so clone is given the end of the block.
    constexpr std::size_t stack_size = 64 * 1024;
    void* stack = ::mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return make_error(os_error_text(errno));
    // No handler of the program runs in the child before it has put them back to default.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // The parent waits until the child has called exec or ended (CLONE_VFORK).
    const pid_t pid = __clone(bound_child, static_cast<char*>(stack) + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    // Kept at once, since the cleanup calls that follow may change errno.
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, stack_size);
    if (pid < 0) return make_error(argv[0] + ": " + os_error_text(clone_error));
    // The child has called exec or ended by now, so the field is final. A failed exec leaves an
    // ended child that nobody else knows of: it is reaped here, and its exit code 127 is dropped
    // in favour of the real error.
    if (start.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return make_error(argv[0] + ": " + os_error_text(start.error));
    }
    return pid;
}

}  // namespace

// Kill and wait need the number and the process descriptor, so these are cleared last. With no
// child, or one already reaped, only descriptors are closed. Blocks until a killed child is
// reaped.
void ChildProcess::reset() {
    if (running()) {
        signal(SIGKILL);
        wait(std::nullopt, no_cancel);  // killed: reaped whatever the caller's cancel
    }
    out_.reset();
    err_.reset();
    process_.reset();
    pid_ = -1;
    reaped_ = false;
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return make_error(os_error_text(ENOENT));
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
    // Owned at once, so a failure of the second pipe closes the first. The write ends close when
    // this function returns; if the parent kept them, the readers would not see the end of the
    // streams.
    UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return make_error(os_error_text(errno));
    UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

    Result<pid_t> pid = spawn_bound_program(argv, out_write.get(), err_write.get());
    if (!pid) return make_error(pid.error());

    ChildProcess child;
    child.pid_ = *pid;
    // The child is not reaped yet, so its number cannot have passed to another process. If the
    // system offers no such descriptor, the object stays usable through the fallbacks in signal,
    // wait and wait_until_ended.
    child.process_.reset(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
    child.out_ = std::move(out_read);
    child.err_ = std::move(err_read);
    return child;
}

void ChildProcess::signal(int signal_number) {
    if (!running()) return;
    if (process_.valid()) {
        ::syscall(SYS_pidfd_send_signal, process_.get(), signal_number, nullptr, 0);
    } else {
        // Without a process descriptor the pid is still ours: the child is not reaped yet.
        ::kill(pid_, signal_number);
    }
}

// A child can be reaped only once, so its status is kept and later calls answer from it. No result
// can mean that the child still runs or that the query failed; check_exit tells these apart.
std::optional<int> ChildProcess::try_wait() {
    if (reaped_) return status_;
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
        reaped_ = true;
        status_ = status;
        return status_;
    }
    return std::nullopt;
}

Result<std::optional<int>> ChildProcess::check_exit() {
    if (reaped_) return std::optional<int>(status_);
    if (pid_ <= 0) return make_error(os_error_text(ECHILD));
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid_, &status, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) return make_error(os_error_text(errno));
    // waitpid gives 0 while the child runs: a success that holds no status.
    if (ended != pid_) return std::optional<int>();
    reaped_ = true;
    status_ = status;
    return std::optional<int>(status_);
}

std::optional<int> ChildProcess::wait(std::optional<std::chrono::steady_clock::time_point> deadline, const CancelToken& cancel) {
    if (reaped_) return status_;
    if (pid_ <= 0) return std::nullopt;
    // With nothing that could cut the wait short, a blocking waitpid is enough. reset and the
    // final wait in run_command take this path.
    if (!deadline && !cancel.stop_possible()) {
        int status = 0;
        pid_t ended = -1;
        do {
            ended = ::waitpid(pid_, &status, 0);
        } while (ended < 0 && errno == EINTR);
        if (ended != pid_) return std::nullopt;
        reaped_ = true;
        status_ = status;
        return status_;
    }
    // Declared before the callback, so it is destroyed after it: the callback's destructor waits
    // for a call running on another thread, and the descriptor is not closed under its write.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    std::stop_callback on_cancel(cancel, [fd = wake.get()] {
        const std::uint64_t one = 1;
        if (fd >= 0) [[maybe_unused]]
            const ssize_t written = ::write(fd, &one, sizeof one);
    });
    for (;;) {
        // Asked before cancel and deadline, so a child that has already ended yields its status
        // even when either has come.
        if (std::optional<int> status = try_wait()) return status;
        if (cancel.stop_requested()) return std::nullopt;
        int timeout = 50;  // without a process descriptor the end is polled
        if (deadline) {
            // Whole milliseconds, rounded down: with 0.9 ms left this is 0 and the deadline counts
            // as passed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            // The cap, about 12 days, keeps the value within int. A longer wait goes round the
            // loop and works out the rest again.
            if (process_.valid()) timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
            else timeout = static_cast<int>(std::min<long long>(left, 50));
        } else if (process_.valid()) {
            timeout = -1;
        }
        // poll passes over negative descriptors, so a missing process descriptor just leaves its
        // slot silent.
        pollfd fds[2] = {{process_.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return std::nullopt;
    }
}

bool ChildProcess::wait_until_ended(std::chrono::milliseconds timeout) const {
    if (reaped_ || pid_ <= 0) return true;
    if (!process_.valid()) {
        // Without a process descriptor the end is seen by the next try_wait.
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(10)));
        return false;
    }
    pollfd fd{process_.get(), POLLIN, 0};
    // A negative timeout becomes 0, since poll would take it as no limit. An interrupted poll
    // gives false like a timeout, so false means only that no end was seen and the caller has to
    // ask again.
    const int ready = ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(timeout.count(), 0, 1 << 30)));
    return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Running a command to its end
//-----------------------------------------------------------------------------

Result<CommandOutput> run_command(const std::vector<std::string>& argv, const CommandOptions& options, const CancelToken& cancel) {
    Result<ChildProcess> started = ChildProcess::start(argv);
    if (!started.ok()) return make_error(started.error());
    ChildProcess child = std::move(started.value());
    // Taken out of the child so that each stream can be closed at its own end, which is what
    // finishes the loop below.
    UniqueFd out = child.take_stdout();
    UniqueFd err = child.take_stderr();
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    std::stop_callback on_cancel(cancel, [fd = wake.get()] {
        const std::uint64_t one = 1;
        if (fd >= 0) [[maybe_unused]]
            const ssize_t written = ::write(fd, &one, sizeof one);
    });
    const auto deadline = options.time_limit ? std::optional(std::chrono::steady_clock::now() + *options.time_limit) : std::nullopt;

    CommandOutput result;
    char buffer[65536];
    bool stopped = false;
    // Both pipes are read side by side: a child blocked on one full pipe would otherwise never
    // finish the other. A stream ends when its last writer closes it, so a process the child
    // started and left behind can keep this loop going after the child's end.
    while (out.valid() || err.valid()) {
        if (cancel.stop_requested()) {
            result.canceled = true;
            stopped = true;
            break;
        }
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) {
                result.timed_out = true;
                stopped = true;
                break;
            }
            timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd fds[3] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up may come alone, and the read
            // then returns 0 and closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            UniqueFd& fd = i == 0 ? out : err;
            std::string& text = i == 0 ? result.out : result.err;
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                // With a limit of 100, 90 bytes kept and 30 read, the room is 10: ten bytes are
                // added, twenty dropped and the cut flag set. Reading goes on past the limit so
                // the child does not block on a full pipe.
                const std::size_t room = options.output_limit > text.size() ? options.output_limit - text.size() : 0;
                if (room < static_cast<std::size_t>(n)) (i == 0 ? result.out_cut : result.err_cut) = true;
                text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        }
    }
    if (!stopped) {
        // Both pipes are at their end; a child that closed them early still has its limit.
        if (std::optional<int> status = child.wait(deadline, cancel)) {
            result.wait_status = *status;
            return result;
        }
        // The wait gave no status; the token tells a cancel from a passed deadline.
        if (cancel.stop_requested()) {
            result.canceled = true;
        } else {
            result.timed_out = true;
        }
    }
    // Only the child itself gets the signal, not processes it started. The wait ignores the
    // caller's token, which may be set already and would end it before the child is reaped. A
    // child that ended just before the signal keeps its own status.
    child.signal(SIGKILL);
    if (std::optional<int> status = child.wait(std::nullopt, no_cancel)) result.wait_status = *status;
    return result;
}

// On Linux a status of 256 is a normal end with code 1, while 9 is a death by SIGKILL and gives
// none.
std::optional<int> exit_code_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    return std::nullopt;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading a child's output line by line
//-----------------------------------------------------------------------------

namespace {

// The bytes of one stream not yet handed over as lines.
struct LineSplitter {
    // Borrowed from the caller and not closed here; -1 marks a stream that is finished or was not
    // asked for.
    int fd = -1;
    const LineHandler* handler = nullptr;
    // Between calls of take this holds no line feed and at most max_line bytes.
    std::string pending;

    // Given "ab\ncd", it hands over "ab" and keeps "cd" until a later call brings the line feed or
    // finish is called.
    void take(const char* data, std::size_t size, std::size_t max_line) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] != '\n') continue;
            pending.append(data + start, i - start);
            split_long(max_line);
            hand_over();
            start = i + 1;
        }
        pending.append(data + start, size - start);
        split_long(max_line);
    }

    // Hands over pieces of max_line bytes while more than that is pending; a piece never ends in a
    // carriage return that a line feed could still follow.
    void split_long(std::size_t max_line) {
        std::size_t start = 0;
        // Exactly max_line bytes are left pending, not split off. The pieces are cut by moving an
        // offset and erased together at the end, which spares shifting the rest for each piece.
        while (pending.size() - start > max_line) {
            std::size_t cut = max_line;
            // With max_line 4 and "abc\rd" pending, the piece is "abc" and "\rd" stays behind.
            if (pending[start + cut - 1] == '\r') --cut;
            (*handler)(std::string_view(pending).substr(start, cut));
            start += cut;
        }
        pending.erase(0, start);
    }

    void hand_over() {
        // The view points into pending, which is cleared right after the call, so a handler that
        // wants to keep the line has to copy it.
        std::string_view line = pending;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        (*handler)(line);
        pending.clear();
    }

    void finish() {
        // Text that ended in a line feed has left nothing pending, so no extra empty line is
        // reported.
        if (!pending.empty()) hand_over();
        fd = -1;
    }
};

}  // namespace

void read_line_streams(int first, const LineHandler& on_first, int second, const LineHandler& on_second, const CancelToken& cancel,
                       std::size_t max_line) {
    // With a limit of 1, a carriage return would shrink the piece to 0 bytes and split_long would
    // loop forever.
    max_line = std::max<std::size_t>(max_line, 2);
    LineSplitter streams[2] = {{first, &on_first, {}}, {second, &on_second, {}}};
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    std::stop_callback on_cancel(cancel, [fd = wake.get()] {
        const std::uint64_t one = 1;
        if (fd >= 0) [[maybe_unused]]
            const ssize_t written = ::write(fd, &one, sizeof one);
    });
    char buffer[8192];
    // A cancel leaves the loop without calling finish, so an incomplete last line is not handed
    // over.
    while ((streams[0].fd >= 0 || streams[1].fd >= 0) && !cancel.stop_requested()) {
        // No time limit: quiet streams can block this poll for long, and only the eventfd lets a
        // cancel end it.
        pollfd fds[3] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            LineSplitter& stream = streams[i];
            if (stream.fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n > 0) {
                // The handlers run here on the calling thread, so a slow one holds up both
                // streams.
                stream.take(buffer, static_cast<std::size_t>(n), max_line);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // A failed read counts as the end of its stream, and the rest is still handed
                // over; the other stream goes on.
                stream.finish();
            }
        }
    }
}

}  // namespace quennel
