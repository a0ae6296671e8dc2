// Child processes: started with an argument vector (never a shell), standard input from /dev/null,
// standard output and error on pipes. A child the program waits for dies with the program: the
// system kills it when the thread that started it ends, so nothing it does outlives a program that
// was killed. A child is signalled only through its process descriptor, so a number the system has
// handed to another process is never signalled; a child is always reaped by its owner.
//
// Index of this file:
// [SECTION] Finding programs
// [SECTION] A running child
// [SECTION] Running a command to its end
// [SECTION] Reading a child's output line by line
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Finding programs
//-----------------------------------------------------------------------------

// A process's start time in clock ticks since boot (field 22 of /proc/PID/stat); none when it is not
// running. With its number, it names one process: a number the system handed on has a later start.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// The folder of the program's own executable; none when it cannot be read.
std::optional<LocalPath> own_executable_folder();

// An executable file named `name` in the program's own folder, else in the folders of `path_list`
// (the PATH variable's form, ":"-separated; none given: the environment's PATH), in that order.
// A folder of that name, or a file without execute permission, is skipped.
std::optional<LocalPath> find_executable(std::string_view name, std::optional<std::string_view> path_list = std::nullopt);

//-----------------------------------------------------------------------------
// [SECTION] A running child
//-----------------------------------------------------------------------------

// Starts argv[0] (a path, or a name looked up in PATH) with the arguments: standard input reads
// /dev/null, standard output and error go to `out_fd` and `err_fd` (-1: the program's own), the
// signal mask is empty and SIGPIPE and SIGCHLD have their default handling. The caller reaps it.
// The child may outlive the program (a program opened for the user).
Result<pid_t> spawn_program(const std::vector<std::string>& argv, int out_fd = -1, int err_fd = -1);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    // Starts argv[0] (a path, or a name looked up in PATH) with the arguments, as spawn_program
    // does, but bound to the calling thread: the system kills the child (SIGKILL) when that thread
    // or the program ends, also when it ended while the child was starting. The thread is to wait
    // for the child. Standard output and error go to pipes whose read ends this object holds.
    static Result<ChildProcess> start(const std::vector<std::string>& argv);

    bool running() const { return pid_ > 0 && !reaped_; }
    pid_t pid() const { return pid_; }
    int stdout_fd() const { return out_.get(); }
    int stderr_fd() const { return err_.get(); }
    // The read ends, for a reader that takes them over.
    UniqueFd take_stdout() { return std::move(out_); }
    UniqueFd take_stderr() { return std::move(err_); }

    // Sends the signal unless the child has been reaped; a child that has ended but is not reaped
    // yet takes no harm.
    void signal(int signal_number);

    // Reaps the child if it has ended; its wait status then.
    std::optional<int> try_wait();
    // The same, telling a failed query apart: its wait status once ended, none while it runs, the
    // system's error when the child cannot be waited for.
    Result<std::optional<int>> check_exit();
    // Waits until the child ends, the deadline passes or `cancel` is set; the wait status, or none.
    std::optional<int> wait(std::optional<std::chrono::steady_clock::time_point> deadline, const CancelToken& cancel);
    // The wait status once reaped.
    std::optional<int> exit_status() const { return reaped_ ? std::optional<int>(status_) : std::nullopt; }
    // Waits at most `timeout` for the child to end, without reaping it: true once it has ended (or
    // was reaped). It reads nothing that try_wait or signal change, so a thread may wait here
    // while another one, holding the owner's lock, signals the child; only try_wait reaps.
    bool wait_until_ended(std::chrono::milliseconds timeout) const;

private:
    void reset();

    pid_t pid_ = -1;
    UniqueFd process_;  // the process descriptor
    UniqueFd out_;
    UniqueFd err_;
    bool reaped_ = false;
    int status_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] Running a command to its end
//-----------------------------------------------------------------------------

struct CommandOutput {
    std::string out;  // the bytes of standard output, as written
    std::string err;  // the bytes of standard error, as written
    int wait_status = 0;
    bool timed_out = false;  // killed after the time limit
    bool canceled = false;   // killed because the task was canceled
    bool out_cut = false;    // standard output passed the output limit: `out` is its start only
    bool err_cut = false;    // the same for standard error
};

struct CommandOptions {
    std::optional<std::chrono::milliseconds> time_limit;  // then the child is killed
    std::size_t output_limit = 64u << 20;                 // bytes kept of each stream; the rest is read and dropped
};

// Runs the command to its end (or its time limit, or the cancel), reading both pipes as it runs;
// blocks the calling thread, which is never the UI thread. The error is a start failure only.
Result<CommandOutput> run_command(const std::vector<std::string>& argv, const CommandOptions& options, const CancelToken& cancel);

// The exit code of a normal end, none after a signal.
std::optional<int> exit_code_of(int wait_status);

//-----------------------------------------------------------------------------
// [SECTION] Reading a child's output line by line
//-----------------------------------------------------------------------------

// One line of a stream: its bytes as written, without the line feed (and a carriage return before
// it).
using LineHandler = std::function<void(std::string_view line)>;

// Reads two descriptors at once to their end (either may be -1: not read), 8 KiB at a time, and
// hands each line to the handler of its stream as soon as its line feed has arrived; the last line
// of a stream without a line feed comes at its end. A line longer than `max_line` bytes is handed
// over in pieces of that size, so a stream without line feeds never grows memory. Bytes are not
// decoded: a line that is not valid UTF-8 is handed over like any other and the reading goes on.
// Returns once both streams are at their end (or failed to read), or when `cancel` is set.
void read_line_streams(int first, const LineHandler& on_first, int second, const LineHandler& on_second, const CancelToken& cancel,
                       std::size_t max_line = std::size_t{1} << 20);

}  // namespace quennel
