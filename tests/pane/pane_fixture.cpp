/*
 * Runs a test callback in a forked child and returns its text through a pipe, or a fixed string on
 * failure.
 */
#include "pane_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace quennel::test {

std::string run_as_ordinary_user(const std::function<std::string()>& f) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(fds[0]);
        // The group goes first: without root's rights, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const std::string text = f();
        [[maybe_unused]] auto n = write(fds[1], text.data(), text.size());
        _exit(0);
    }
    // The parent must drop its own write end, or the read loop would never see end of file.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return text;
}

}  // namespace quennel::test
