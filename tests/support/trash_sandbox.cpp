/*
 * Gives trash tests a private home, a separate mounted file system and a way to run programs and
 * capture what they print. The fixtures lean on member order: the temporary folder is built first
 * and destroyed last, so variables are restored and mounts detached before it is removed. A
 * refused mount or a program that can't be started is reported in the object or result, not
 * thrown.
 */
#include "support/trash_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quennel::test {

namespace fs = std::filesystem;

namespace {

fs::path make_work(const TempDir& dir) {
    fs::create_directories(dir.path() / "home/.local/share");
    fs::create_directories(dir.path() / "work");
    return fs::canonical(dir.path() / "work");
}

}  // namespace

// work_ is initialised before the two variables, so the home folders that make_work creates exist
// by the time HOME and XDG_DATA_HOME name them.
TrashSandbox::TrashSandbox()
    : work_(make_work(dir_)),
      home_env_("HOME", (dir_.path() / "home").c_str()),
      data_env_("XDG_DATA_HOME", (dir_.path() / "home/.local/share").c_str()) {}

TmpfsMount::TmpfsMount(const std::string& type, const std::string& options) {
    path_ = dir_.path() / "volume";
    fs::create_directories(path_);
    // Resolved while the folder exists, so that links in the temporary path don't show in path().
    path_ = fs::canonical(path_);
    if (::geteuid() != 0) {
        reason_ = "needs root to mount a " + type;
        return;
    }
    if (::mount(type.c_str(), path_.c_str(), type.c_str(), 0, options.c_str()) != 0) {
        reason_ = "mount of a " + type + " refused: " + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the mount out of the tree even while something still uses it. This runs
    // before dir_ is destroyed, so its clean-up meets the plain folder underneath.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input, const fs::path& cwd) {
    ProgramResult result;
    int in[2], out[2], err[2];
    // With O_CLOEXEC the program keeps only the copies dup2 makes as 0, 1 and 2. If it inherited
    // the write end of its own input, it would never see the end of that input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Exit codes 126 and 127 tell a folder that can't be entered from a program that can't be
        // run, though a program may also return them itself.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    // Both outputs are polled together, because a program blocked on a full error pipe would never
    // finish the output a one-by-one reader waits for.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream drops out while the other
                // goes on. The loop ends once both have closed.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, the same value as one that was never started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool has_trash_cli() {
    // One missing or non-executable tool is enough for false, and only /usr/bin is looked at, not
    // PATH.
    for (const char* tool : {"/usr/bin/trash-put", "/usr/bin/trash-list", "/usr/bin/trash-restore", "/usr/bin/trash-empty"}) {
        if (::access(tool, X_OK) != 0) return false;
    }
    return true;
}

bool entry_exists(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace quennel::test
