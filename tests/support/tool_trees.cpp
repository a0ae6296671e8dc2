/*
 * Builds and removes very deep folder chains, measures trees with du, and runs test bodies in
 * forked children. The chain functions walk by descriptor, one name at a time, so no path grows
 * with the depth. A child's text travels back through a pipe, and its exit status decides whether
 * that text counts. Dropping root is a step put in front of the body inside such a child.
 */
#include "support/tool_trees.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace quennel::test {

void make_folder_chain(const std::filesystem::path& root, int depth, const std::string& name, const std::string& file_name,
                       const std::string& content) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + root.string());
    for (int i = 0; i < depth; ++i) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
        // The next folder is opened before its parent is closed, so at most two descriptors of the
        // chain are open at any depth.
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (next < 0) throw std::runtime_error("openat failed");
        fd = next;
    }
    // O_EXCL makes a file that already exists an error instead of overwriting it.
    const int file = ::openat(fd, file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) throw std::runtime_error("cannot make " + file_name);
    const bool written = ::write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(file);
    if (!written) throw std::runtime_error("cannot write " + file_name);
}

void remove_folder_chain(const std::filesystem::path& root, int depth, const std::string& name, const std::string& file_name) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int reached = 0;
    for (; fd >= 0 && reached < depth; ++reached) {
        // O_NOFOLLOW keeps the walk from leaving the tree through a link that bears the folder's
        // name.
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A shorter chain is still removed: with depth 5 and only 3 folders present, reached stays
        // 3, the file step is skipped and three folders are tried on the way up.
        if (next < 0) break;
        ::close(fd);
        fd = next;
    }
    if (fd < 0) return;
    if (reached == depth) ::unlinkat(fd, file_name.c_str(), 0);
    for (; reached > 0; --reached) {
        // A folder can't be removed through its own descriptor, so the walk steps to the parent
        // and removes the child by name there.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (up < 0) return;
        fd = up;
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::close(fd);
}

std::optional<std::uint64_t> du_bytes(const std::filesystem::path& path, bool apparent) {
    const std::string command = std::string("du -s -x ") + (apparent ? "-b" : "-B1") + " '" + path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    unsigned long long bytes = 0;
    const int read = std::fscanf(pipe, "%llu", &bytes);
    // pclose waits for du and gives its exit status, so a total that was printed is still dropped
    // when du reports an error.
    if (::pclose(pipe) != 0 || read != 1) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::optional<std::string> run_in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_fds[0]);
        const std::string out = body();
        // _exit skips the exit handlers and the stdio buffers inherited from the test process,
        // which would otherwise run or be flushed twice.
        const bool written = ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    // Reads to the end before waiting: a child with more text than the pipe holds would block in
    // write and never exit. The end comes only because the parent has closed its own write end.
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

std::optional<std::string> run_without_root(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return run_in_child([&] {
        // Groups go first, since giving up the user id also gives up the right to change them. If
        // a step fails, exit code 3 makes the caller get no value, and the body never runs with
        // root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        return body();
    });
}

}  // namespace quennel::test
