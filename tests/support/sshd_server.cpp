/*
 * Makes a system user, keys and configuration, then runs sshd on them as a child process and takes
 * it all down again. The constructor goes through these steps in order and stops at the first
 * failure, leaving the reason in error_. While sshd runs, a reader thread copies its standard
 * error into log_ under log_mutex_, and launch() waits on that text to learn that the port is
 * open. Stopping freezes the listener, kills its descendants found through /proc, ends the
 * listener and joins the reader; this has to come before any launch after the first. The free
 * functions run programs and read process states for these steps.
 */
#include "support/sshd_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// Handed to posix_spawnp, so that the programs run here inherit the test's own environment.
extern char** environ;

namespace quennel::test {

namespace {

// An absolute path, because sshd executes itself again for its connections and refuses to start
// when called by a relative one.
constexpr const char* sshd_program = "/usr/sbin/sshd";

// The generator is seeded once, on the first call, and shared by later ones. The alphabet must not
// be empty, since its size is the divisor.
std::string random_text(std::size_t length, std::string_view alphabet) {
    static std::mt19937_64 random(std::random_device{}());
    std::string out(length, ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
}

// A port nobody listens on right now.
std::uint16_t free_port() {
    // Binding to port 0 makes the kernel choose a free port, which getsockname then reports. The
    // socket is closed before the return, so the port is not reserved: start_sshd tries again when
    // it is lost. Returns 0 when a call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // The port comes in network byte order: on a little-endian machine a raw 0x901F stands for
        // 0x1F90, port 8080.
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// A user name no one has: "qt" and the process id, a counter and a random part.
std::string unique_user_name() {
    // In process 4321 the first name is "qt4321x0" and four random letters. The counter keeps
    // names apart within a process, the process id between processes, and the loop goes on while
    // the user database knows the name.
    static std::atomic<int> counter{0};
    for (;;) {
        std::string name = "qt" + std::to_string(::getpid()) + "x" + std::to_string(counter++) + random_text(4, "abcdefghijklmnopqrstuvwxyz");
        if (::getpwnam(name.c_str()) == nullptr) return name;
    }
}

// The text of a /proc file, or what was read before an error: the process may end while it is
// read, and the read then fails (ESRCH), which a stream turns into an exception.
std::string read_proc_text(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Whether a process has ended (gone, or a zombie its parent has not reaped yet).
bool process_ended(pid_t pid) {
    const std::string text = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
    // The line reads "42 (name) S 1 ...", and the name may itself hold spaces and parentheses.
    // Only the last ')' is sure to end it, and the state letter stands two characters further on.
    const std::size_t close = text.rfind(')');
    // An empty text means that the process is gone. A zombie counts as ended too: stop_sshd kills
    // sessions while their parent is itself stopped and cannot reap them, and waiting for them to
    // vanish would use up the whole limit.
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// A killed process leaves within a moment; this waits for that, not for a condition of the test.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_ended(pid)) return true;
        ::usleep(1000);
    }
    return false;
}

}  // namespace

// Needs at least the program's name in `argv`. The exit code stays -1 when a pipe or the process
// cannot be made, and also when a signal ended the program.
ProgramOutput run_program(const std::vector<std::string>& argv, const std::string& input) {
    ProgramOutput result;
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, while the original pipe ends keep it
    // and vanish in the program. Standard output and error share one pipe, which merges them in
    // the order written.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent gives up the child's ends of both pipes: as long as it held the writing end of
    // the output pipe, the read loop below would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (spawned != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        result.output = "cannot run " + argv[0];
        return result;
    }
    // The inputs given here are small: they fit in the pipe before the program reads them.
    std::size_t sent = 0;
    while (sent < input.size()) {
        const ssize_t n = ::write(in_pipe[1], input.data() + sent, input.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(in_pipe[1]);
    char buffer[4096];
    // Reads until each holder of the writing end has closed it, and only then reaps the program,
    // so a long output cannot block it against a full pipe.
    for (;;) {
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Works on one snapshot of /proc, so a process forked during the scan may be missed; stop_sshd
// freezes the listener first for that reason. `parent` itself is not in the result.
std::vector<pid_t> descendant_processes(pid_t parent) {
    // Parent of every process, then the tree below `parent`.
    std::vector<std::pair<pid_t, pid_t>> links;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Skips what is not a process folder: "self" gives 0, and a name with anything after
            // its digits leaves `end` short of the terminator.
            if (pid <= 0 || *end != '\0') continue;
            const std::string text = read_proc_text("/proc/" + std::string(entry->d_name) + "/stat");
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            char state = 0;
            long ppid = 0;
            fields >> state >> ppid;
            links.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(ppid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> frontier{parent};
    // With the pairs (20, 10) and (30, 20) and parent 10, the first round finds 20 and the second,
    // looking for children of 20, finds 30.
    while (!frontier.empty()) {
        const pid_t current = frontier.back();
        frontier.pop_back();
        for (const auto& [pid, ppid] : links) {
            if (ppid == current) {
                found.push_back(pid);
                frontier.push_back(pid);
            }
        }
    }
    return found;
}

bool stop_process(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        bool all_stopped = true;
        DIR* dir = ::opendir(tasks.c_str());
        // Without its task folder the process has gone since the signal was sent.
        if (dir == nullptr) return false;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string text = read_proc_text(tasks + "/" + entry->d_name + "/stat");
            const std::size_t close = text.rfind(')');
            // A thread that ended meanwhile has no state left to wait for.
            if (close == std::string::npos || close + 2 >= text.size()) continue;
            const char state = text[close + 2];
            // T is stopped, t is stopped by a tracer, Z and X are ended; a thread in another state
            // may still run, so the whole list is read again after a millisecond.
            if (state != 'T' && state != 't' && state != 'Z' && state != 'X') all_stopped = false;
        }
        ::closedir(dir);
        if (all_stopped) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SshdServer::SshdServer(SshdOptions options) : options_(std::move(options)) {
    if (::geteuid() != 0) {
        error_ = "sshd tests run as root";
        return;
    }
    if (::access(sshd_program, X_OK) != 0) {
        error_ = std::string(sshd_program) + " is missing";
        return;
    }
    // These results are ignored because a real problem shows up in a later step. /run/sshd is the
    // privilege separation folder that common builds of sshd insist on; mkdir changes nothing when
    // it exists.
    std::error_code ignored;
    // sshd and the test user both reach into this folder.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755), ignored);
    ::mkdir("/run/sshd", 0755);
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(home_, ignored);

    user_ = unique_user_name();
    // Letters and digits only, so that the password cannot break the "user:password" line given to
    // chpasswd. The look-alikes l, I, O, 0 and 1 are left out.
    password_ = random_text(20, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    ProgramOutput added;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // useradd takes the password file's lock; another test may be holding it.
        added = run_program({"useradd", "-M", "-U", "-d", home_.string(), "-s", "/bin/sh", user_});
        if (added.exit_code == 0 || added.exit_code != 1) break;
        ::usleep(50000);
    }
    if (added.exit_code != 0) {
        error_ = "useradd failed: " + added.output;
        return;
    }
    // Set before the steps that can still fail, so that the destructor removes the user even when
    // the server never starts.
    user_created_ = true;
    ProgramOutput password_set;
    for (int attempt = 0; attempt < 20; ++attempt) {
        password_set = run_program({"chpasswd"}, user_ + ":" + password_ + "\n");
        if (password_set.exit_code == 0) break;
        ::usleep(50000);
    }
    if (password_set.exit_code != 0) {
        error_ = "chpasswd failed: " + password_set.output;
        return;
    }
    // The folder was made by root; without this the test user could not write in its own home.
    give_to_user(home_);
    if (!generate_host_keys() || !write_config() || !start_sshd()) return;
    ok_ = true;
}

SshdServer::~SshdServer() {
    // The sessions go first, so that none still runs as the user when userdel removes it.
    stop();
    if (user_created_) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (run_program({"userdel", "-f", user_}).exit_code == 0) break;
            ::usleep(50000);
        }
    }
}

ConnectionParams SshdServer::params() const {
    ConnectionParams params;
    params.host = "127.0.0.1";
    params.port = port_;
    params.username = user_;
    params.password = password_;
    params.root_path = home_.string();
    params.protocol = Protocol::Sftp;
    return params;
}

std::filesystem::path SshdServer::host_public_key(const std::string& type) const { return dir_.path() / ("ssh_host_" + type + "_key.pub"); }

std::string SshdServer::host_key_fingerprint(const std::string& type) const {
    const ProgramOutput listed = run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", host_public_key(type).string()});
    // ssh-keygen prints "256 SHA256:... comment (ED25519)": the second field is the fingerprint,
    // with its "SHA256:" prefix.
    std::istringstream fields(listed.output);
    std::string bits, fingerprint;
    fields >> bits >> fingerprint;
    return fingerprint;
}

bool SshdServer::generate_host_keys() {
    for (const std::string& type : options_.host_key_types) {
        const std::filesystem::path key = dir_.path() / ("ssh_host_" + type + "_key");
        std::error_code ignored;
        // An old key is removed first, since ssh-keygen asks before it overwrites a file; this
        // matters when restart_with_new_host_keys comes back here.
        std::filesystem::remove(key, ignored);
        std::filesystem::remove(key.string() + ".pub", ignored);
        std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", key.string()};
        if (type == "rsa") argv.insert(argv.end(), {"-b", "2048"});
        const ProgramOutput made = run_program(argv);
        if (made.exit_code != 0) {
            error_ = "ssh-keygen failed: " + made.output;
            return false;
        }
    }
    return true;
}

bool SshdServer::write_config() {
    // Each call picks a new port. The restart methods do not call this, which is how they keep
    // theirs.
    port_ = free_port();
    std::ofstream config(dir_.path() / "sshd_config", std::ios::trunc);
    // sshd takes the first value of a keyword: the test's own lines come first.
    for (const std::string& line : options_.extra_config) config << line << "\n";
    config << "Port " << port_ << "\n"
           << "ListenAddress 127.0.0.1\n";
    for (const std::string& type : options_.host_key_types)
        config << "HostKey " << (dir_.path() / ("ssh_host_" + type + "_key")).string() << "\n";
    // StrictModes is off so that sshd does not refuse authorized_keys over the owner or mode of
    // the folders around it. The raised MaxStartups keeps it from dropping connections when many
    // tests log in at once. LogLevel INFO includes the listening line that launch() waits for.
    config << "PidFile none\n"
           << "UsePAM no\n"
           << "PasswordAuthentication yes\n"
           << "KbdInteractiveAuthentication no\n"
           << "PubkeyAuthentication yes\n"
           << "AuthorizedKeysFile " << (dir_.path() / "authorized_keys").string() << "\n"
           << "PermitRootLogin no\n"
           << "AllowUsers " << user_ << "\n"
           << "StrictModes no\n"
           << "UseDNS no\n"
           << "MaxStartups 100\n"
           << "MaxSessions 100\n"
           << "LogLevel INFO\n"
           << "Subsystem sftp " << options_.sftp_subsystem << "\n";
    // Closing flushes the buffer, so that a failed write shows in the stream's state tested next.
    config.close();
    if (!config) {
        error_ = "cannot write sshd_config";
        return false;
    }
    return true;
}

// Runs on log_reader_ for the life of one sshd. It must keep reading: a full pipe would block sshd
// in its logging. Every way out sets log_ended_ and wakes launch().
void SshdServer::drain_log(int fd) {
    char buffer[4096];
    for (;;) {
        // A session forked as sshd went may outlive it with the log open: once sshd is reaped the
        // reader ends when the log goes quiet, instead of waiting for that session's end.
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            std::lock_guard lock(log_mutex_);
            if (!log_stop_) continue;
            log_ended_ = true;
            log_changed_.notify_all();
            return;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard lock(log_mutex_);
        // Zero bytes means that sshd and all its sessions have closed the log.
        if (n <= 0) {
            log_ended_ = true;
            log_changed_.notify_all();
            return;
        }
        log_.append(buffer, static_cast<std::size_t>(n));
        log_changed_.notify_all();
    }
}

bool SshdServer::launch() {
    // -D keeps sshd in the foreground, so the child's pid stays the listener's; -e sends the log
    // to standard error, where the reader takes it.
    Result<ChildProcess> started = ChildProcess::start({sshd_program, "-D", "-e", "-f", (dir_.path() / "sshd_config").string()});
    if (!started.ok()) {
        error_ = "sshd: " + started.error();
        return false;
    }
    sshd_ = std::move(started.value());
    {
        std::lock_guard lock(log_mutex_);
        // Cleared before the reader starts: a listening line left from the run before would make
        // launch() report success too early.
        log_.clear();
        log_ended_ = false;
        log_stop_ = false;
    }
    // The thread must not be joinable here, as assigning over a running one ends the program;
    // stop_sshd has joined the last one. The lambda holds the descriptor for as long as drain_log
    // reads it.
    log_reader_ = std::thread([this, fd = sshd_.take_stderr()] { drain_log(fd.get()); });
    const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port_);
    std::unique_lock lock(log_mutex_);
    // log_ended_ ends the wait early when sshd exits at once, for instance because its port was
    // taken, instead of after the full 20 seconds.
    log_changed_.wait_for(lock, std::chrono::seconds(20), [&] { return log_.find(ready) != std::string::npos || log_ended_; });
    if (log_.find(ready) != std::string::npos) return true;
    error_ = "sshd did not start: " + log_;
    return false;
}

bool SshdServer::start_sshd() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Another program may take the free port before sshd does: then another one.
        if (!write_config()) return false;
        if (launch()) return true;
        // Joins the failed attempt's reader, without which the next launch() could not start its
        // own.
        stop_sshd();
    }
    return false;
}

void SshdServer::kill_sessions() {
    if (!sshd_.running()) return;
    const std::vector<pid_t> sessions = descendant_processes(sshd_.pid());
    for (pid_t pid : sessions) ::kill(pid, SIGKILL);
    // kill returns before a process is gone, so each one is given up to 5 seconds to end.
    for (pid_t pid : sessions) wait_for_exit(pid, std::chrono::seconds(5));
}

void SshdServer::stop_sshd() {
    if (sshd_.running()) {
        // Stopped first, so that no session starts between the listing of its sessions and its end
        // (one that did would outlive it, holding its log open).
        sshd_.signal(SIGSTOP);
        kill_sessions();
        // A stopped process keeps SIGTERM pending until it continues. Sent before SIGCONT, it is
        // already waiting when the listener wakes, which leaves no time to take new connections.
        sshd_.signal(SIGTERM);
        sshd_.signal(SIGCONT);
        if (!sshd_.wait(std::chrono::steady_clock::now() + std::chrono::seconds(5), no_cancel)) {
            sshd_.signal(SIGKILL);
            sshd_.wait(std::nullopt, no_cancel);
        }
    }
    {
        std::lock_guard lock(log_mutex_);
        // Set only once sshd has ended, so that the reader does not leave while the listener can
        // still log. The lock is released before the join, because drain_log needs it to see the
        // flag.
        log_stop_ = true;
    }
    if (log_reader_.joinable()) log_reader_.join();
}

void SshdServer::stop() { stop_sshd(); }

bool SshdServer::restart() {
    stop_sshd();
    // One attempt only: the configuration is not written again, so another port is not an option.
    return launch();
}

bool SshdServer::restart_with_new_host_keys() {
    stop_sshd();
    // The same port, so that the server keeps its name in the known-hosts file.
    return generate_host_keys() && launch();
}

void SshdServer::give_to_user(const std::filesystem::path& path) const {
    const passwd* entry = ::getpwnam(user_.c_str());
    if (!entry) return;
    (void)::lchown(path.c_str(), entry->pw_uid, entry->pw_gid);
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder is changed but not entered;
    // the recursive iterator does not follow folder links either.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return;
    for (auto it = std::filesystem::recursive_directory_iterator(path, error); !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        (void)::lchown(it->path().c_str(), entry->pw_uid, entry->pw_gid);
    }
}

void SshdServer::authorize_key(const std::string& public_key_line) const {
    // Appends, so keys given earlier stay valid, and adds a line end only when it is missing, so
    // that the next key starts on its own line. sshd reads the file at each login and needs no
    // restart.
    std::ofstream(dir_.path() / "authorized_keys", std::ios::app) << public_key_line << (public_key_line.ends_with('\n') ? "" : "\n");
}

std::string SshdServer::log() const {
    // Returns a copy made under the lock, as the reader thread may be appending at that moment.
    std::lock_guard lock(log_mutex_);
    return log_;
}

}  // namespace quennel::test
