/*
 * Starts a desktop opener program for a local path or a web address and reports later whether it
 * failed. The calling thread only spawns the child; a background task then waits for it, watching
 * both the child and the cancel token, and sends a failure through a channel shared by all tasks
 * of one opener. The owner drains that channel with take_failures, prompted by the repaint request
 * that follows a successful send. Success sends nothing, so silence means either a clean end or a
 * wait that was given up.
 */
#include "platform/opener.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stop_token>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/local_files.h"
#include "platform/platform_texts.h"
#include "platform/process.h"

namespace quennel {

namespace {

// Waits until the child has ended or the task is canceled; false when canceled. Without a process
// descriptor (an old kernel) the wait is a plain waitpid that cancel does not reach.
bool wait_for_end(pid_t pid, const CancelToken& cancel) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // True sends the caller on to waitpid, which then does the blocking itself.
    if (process < 0) return true;
    // The eventfd counter starts at 0 and turns readable once something is written, which lets a
    // cancel wake the poll below.
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        ::close(process);
        return true;
    }
    {
        // Its destructor waits for a callback running on another thread, so this block must end
        // before wake is closed; otherwise the write could reach a closed or reused descriptor. If
        // cancel came earlier, the callback runs right here in the constructor.
        std::stop_callback on_cancel(cancel, [wake] {
            // An eventfd takes writes of exactly 8 bytes, hence the fixed-width type.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
        });
        pollfd fds[2] = {{process, POLLIN, 0}, {wake, POLLIN, 0}};
        // When only wake fires, fds[0].revents stays 0 and this condition ends the loop; an
        // interrupted poll simply goes round again.
        while (!cancel.stop_requested()) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) break;
        }
    }
    ::close(wake);
    ::close(process);
    // Cancel wins even if the child ended at the same moment, and then the child is not reaped.
    return !cancel.stop_requested();
}

// Waits for the opener to end; reports a failure unless it ended with status 0.
void reap_opener(pid_t pid, const PathString& path, const Sender<OpenerFailure>& sender, const RepaintHandle& repaint,
                 const CancelToken& cancel) {
    if (!wait_for_end(pid, cancel)) return;
    int status = 0;
    pid_t ended = -1;
    do {
        ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // Without a status there is nothing to judge, so no failure is reported.
    if (ended < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (sender.send(OpenerFailure{path, opener_exit_text(status)})) repaint.now();
}

}  // namespace

SystemOpener::SystemOpener(std::string program) : program_(std::move(program)) {
    auto channel = make_channel<OpenerFailure>();
    sender_ = std::move(channel.sender);
    receiver_ = std::move(channel.receiver);
}

Status SystemOpener::open(TaskService& tasks, const LocalPath& path, const RepaintHandle& repaint) { return start(tasks, path.str(), repaint); }

Status SystemOpener::open_address(TaskService& tasks, std::string_view address, const RepaintHandle& repaint) {
    constexpr std::string_view scheme = "https://";
    const bool printable = std::all_of(address.begin(), address.end(), [](char c) { return c > ' ' && c != '\x7F'; });
    if (!address.starts_with(scheme) || address.size() == scheme.size() || !printable) return make_error(os_error_text(EINVAL));
    return start(tasks, std::string(address), repaint);
}

Status SystemOpener::start(TaskService& tasks, std::string argument, const RepaintHandle& repaint) {
    Result<pid_t> spawned = spawn_program({program_, argument});
    if (!spawned) return make_error(spawned.error());
    const pid_t pid = *spawned;
    TaskStart reaper;
    reaper.name = "opener";
    // This capture copies argument; the move into not_started has to come after it, or the body
    // would carry an empty path.
    reaper.body = [pid, path = argument, sender = sender_, repaint](TaskContext& task) {
        reap_opener(pid, path, sender, repaint, task.cancel_token());
    };
    // The opener runs on; only whether it failed is lost.
    reaper.not_started = [path = std::move(argument), sender = sender_, repaint](const Error& error) {
        if (sender.send(OpenerFailure{path, error.message})) repaint.now();
    };
    tasks.start(std::move(reaper));
    return {};
}

// Takes what is queued now without waiting; an empty result is the normal case.
std::vector<OpenerFailure> SystemOpener::take_failures() {
    std::vector<OpenerFailure> out;
    while (auto failure = receiver_.try_recv()) out.push_back(std::move(*failure));
    return out;
}

// Takes the raw status from waitpid, not an exit code: a child that exited with 3 selects
// opener_code_3, and one killed by signal 9 gives the signal text with 9. A status that is neither
// an exit nor a signal is shown as code -1.
std::string opener_exit_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return fill(tr(platform_texts::opener_signal), {std::to_string(WTERMSIG(wait_status))});
    }
    const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    switch (code) {
        case 1: return platform_texts::opener_code_1.str();
        case 2: return platform_texts::opener_code_2.str();
        case 3: return platform_texts::opener_code_3.str();
        case 4: return platform_texts::opener_code_4.str();
        default: return fill(tr(platform_texts::opener_other_code), {std::to_string(code)});
    }
}

}  // namespace quennel
