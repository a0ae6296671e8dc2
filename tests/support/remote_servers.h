// Servers the remote tests talk to: real ones (pyftpdlib, rclone's WebDAV server) and the scripted
// hostile ones of tests/remote/servers, each started on 127.0.0.1 at a free port and stopped by its
// process when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/task_service.h"
#include "platform/process.h"
#include "remote/remote_file_system.h"

namespace quennel {

// How the test framework shows a transfer's result.
inline void PrintTo(const TransferResult& r, std::ostream* os) {
    *os << (r.outcome == TransferOutcome::Completed ? "completed" : r.outcome == TransferOutcome::Canceled ? "canceled" : "failed: ") << r.error;
}

}  // namespace quennel

namespace quennel::test {

class TestServer {
public:
    TestServer() = default;
    TestServer(TestServer&&) = default;
    TestServer& operator=(TestServer&&) = delete;
    ~TestServer();

    // Starts the program and waits (at most `wait`) for the line that names its port: "PORT <n>" on
    // standard output, or rclone's "... started on http(s)://127.0.0.1:<n>/" on standard error.
    // Empty `error()` when it listens.
    static TestServer start(const std::vector<std::string>& argv, std::chrono::milliseconds wait = std::chrono::seconds(20));
    // Starts the program and waits (at most `wait`) until 127.0.0.1:`port` takes a connection.
    static TestServer start_listening(const std::vector<std::string>& argv, std::uint16_t port,
                                      std::chrono::milliseconds wait = std::chrono::seconds(20));

    bool ok() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return child_.pid(); }

private:
    ChildProcess child_;
    std::thread drain_;  // reads the server's output once it listens
    std::uint16_t port_ = 0;
    std::string error_;
};

// Every byte value, `line_ends` a hundred times (CR LF pairs, lone CRs and LFs: altered by any text
// transfer), then `random_bytes` bytes drawn from `seed`.
std::string binary_content(std::size_t random_bytes, std::uint32_t seed, std::string_view line_ends);

// The names of `entries`, sorted.
std::vector<std::string> entry_names(const std::vector<RemoteEntry>& entries);

// A transfer outside any job: its counter, and a task context whose control only the test cancels.
struct Unwatched {
    ProgressCounter progress;
    TaskContext task = TaskContext::outside_services();
};

// Pauses the transfer as soon as bytes have moved, then cancels it: a stop in the middle.
struct MidwayCancel {
    TaskContext task = TaskContext::outside_services();
    ProgressCounter progress;
    std::jthread watcher;

    MidwayCancel();
};

// The path of a script of tests/remote/servers.
std::string remote_server_script(const std::string& name);

// pyftpdlib with one user (password "secret-pw") whose home is `home`; at `port`, or a free one.
TestServer start_ftp_server(const std::filesystem::path& home, const std::string& user = "tester", const std::string& password = "secret-pw",
                            std::uint16_t port = 0);
// rclone serve webdav of `root` with a user and password, over https when a certificate is given;
// at `port`, or a free one.
TestServer start_webdav_server(const std::filesystem::path& root, const std::filesystem::path& config_dir, const std::string& user,
                               const std::string& password, const std::optional<std::filesystem::path>& cert = std::nullopt,
                               const std::optional<std::filesystem::path>& key = std::nullopt, std::uint16_t port = 0);
// nginx with its dav modules serving `root` to one user (Basic authentication), in one process of
// its own run in the foreground from `config_dir`; it refuses a folder's URL without its final "/"
// (MKCOL 409, MOVE 400, DELETE 409); each request is a line of `config_dir`/access.log.
TestServer start_nginx_webdav_server(const std::filesystem::path& root, const std::filesystem::path& config_dir, const std::string& user,
                                     const std::string& password);
TestServer start_hostile_ftp(const std::string& mode);
TestServer start_hostile_http(const std::string& mode, const std::optional<std::filesystem::path>& cert = std::nullopt,
                              const std::optional<std::filesystem::path>& key = std::nullopt);

ConnectionParams ftp_params(std::uint16_t port, const std::string& user = "tester", const std::string& password = "secret-pw");
ConnectionParams webdav_params(std::uint16_t port, const std::string& user, const std::string& password, bool https);

// A test certificate authority and a server certificate it signed for 127.0.0.1 and localhost, made
// with openssl in `folder`.
struct TestCertificates {
    std::filesystem::path ca_cert;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
    std::string error;  // empty when made
};
TestCertificates make_test_certificates(const std::filesystem::path& folder);

// Runs `work` in a child process whose private mount namespace shows `bundle` in place of the
// system's CA bundle, so that the test CA is trusted by that process only; the machine's own trust
// store is not changed. The text `work` returns, or none with `why` set when the namespace could not
// be made (not root, no mount namespaces), or the child failed.
std::optional<std::string> run_trusting_bundle(const std::filesystem::path& bundle, const std::function<std::string()>& work, std::string& why);

}  // namespace quennel::test
