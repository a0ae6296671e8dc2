// A real OpenSSH server for the tests: sshd run as root on 127.0.0.1 at a free port, with its own
// configuration and host keys in a temporary folder, password authentication for a test user made
// for the run (useradd, chpasswd; a name no other run uses) and removed afterwards, the "sftp"
// subsystem served in-process. Stopped by PID, its session processes with it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "remote/remote_file_system.h"
#include "support/temp_dir.h"

namespace quennel::test {

struct SshdOptions {
    std::vector<std::string> host_key_types{"ed25519", "rsa"};  // ssh-keygen -t names, in the order offered
    std::vector<std::string> extra_config;                      // sshd_config lines before the usual ones (they win)
    std::string sftp_subsystem = "internal-sftp";               // the "sftp" subsystem's command (defined once only)
};

class SshdServer {
public:
    explicit SshdServer(SshdOptions options = {});
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // False, with the reason in error(), when the server could not be started (not root, sshd
    // missing, ...).
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    std::uint16_t port() const { return port_; }
    // The listener's process; its sessions are its descendants (descendant_processes).
    pid_t pid() const { return sshd_.pid(); }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The test user's home folder, owned by the user: where its files go.
    const std::filesystem::path& home() const { return home_; }
    // The server's own folder (configuration, host keys, authorized keys).
    const std::filesystem::path& dir() const { return dir_.path(); }

    // SFTP parameters for 127.0.0.1, this port, the test user and its password.
    ConnectionParams params() const;

    // The public key file of a host key type and its fingerprint as ssh-keygen -l gives it.
    std::filesystem::path host_public_key(const std::string& type) const;
    std::string host_key_fingerprint(const std::string& type) const;

    // Stops sshd and its sessions, makes new host keys and starts it again on the same port.
    bool restart_with_new_host_keys();
    // Stops sshd and its sessions and starts it again on the same port with the same keys.
    bool restart();
    // Kills every session process (their connections drop without a word); the listener stays.
    void kill_sessions();
    // Stops everything (also done when the object goes).
    void stop();

    // A file, or a folder with everything in it, given to the test user (links not followed).
    void give_to_user(const std::filesystem::path& path) const;
    // A public key line accepted for the test user.
    void authorize_key(const std::string& public_key_line) const;

    // What sshd has logged so far.
    std::string log() const;

private:
    bool generate_host_keys();
    bool write_config();
    bool start_sshd();
    bool launch();
    void stop_sshd();
    void drain_log(int fd);

    SshdOptions options_;
    TempDir dir_;
    std::filesystem::path home_;
    std::string user_;
    std::string password_;
    std::uint16_t port_ = 0;
    bool user_created_ = false;
    bool ok_ = false;
    std::string error_;
    ChildProcess sshd_;
    std::thread log_reader_;
    mutable std::mutex log_mutex_;
    std::condition_variable log_changed_;
    std::string log_;
    bool log_ended_ = false;
    bool log_stop_ = false;  // sshd is gone: what a leftover session still holds open is not waited for
};

// Runs a program with `input` on its standard input; its exit code (-1 when it could not be run)
// and its standard output and error, merged.
struct ProgramOutput {
    int exit_code = -1;
    std::string output;
};
ProgramOutput run_program(const std::vector<std::string>& argv, const std::string& input = {});

// The process ids of every descendant of a process, from /proc.
std::vector<pid_t> descendant_processes(pid_t parent);

// Sends SIGSTOP and waits until every thread of the process has stopped: kill returns before then,
// and a busy process's threads go on answering until the signal reaches each of them. False when
// the process is gone or did not stop within 10 s.
bool stop_process(pid_t pid);

}  // namespace quennel::test
