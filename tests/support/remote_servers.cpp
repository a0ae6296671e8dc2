/*
 * Runs servers as child processes for the tests, and makes the connection parameters, certificates
 * and contents that go with them. The start functions build a command line and pass it to
 * TestServer::start, which reads the port from the server's output, or to start_listening, which
 * is told the port and tries it until it answers. From then on a thread empties the server's pipes
 * until the child is gone. A failed start is no exception but a TestServer with its error set.
 */
#include "support/remote_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>

#include "support/temp_dir.h"

namespace quennel::test {

namespace {

using Clock = std::chrono::steady_clock;

// The text is all that has come so far, so a line split between two reads matches once its rest is
// there. The line end or slash after the digits is part of the pattern, so a number cut short is
// not taken: "PORT 21" gives nothing yet, "PORT 2121\n" gives 2121.
std::optional<std::uint16_t> port_in(const std::string& out, const std::string& err) {
    static const std::regex port_line(R"(PORT (\d+)\n)");
    static const std::regex started(R"(started on https?://127\.0\.0\.1:(\d+)/)");
    std::smatch m;
    if (std::regex_search(out, m, port_line)) return static_cast<std::uint16_t>(std::stoi(m[1]));
    if (std::regex_search(err, m, started)) return static_cast<std::uint16_t>(std::stoi(m[1]));
    return std::nullopt;
}

// Reads both pipes to their end, so that a server that writes never blocks on a full pipe.
void drain(UniqueFd out, UniqueFd err) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    char buffer[4096];
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) continue;
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                // poll passes over a negative descriptor, so a pipe at its end no longer wakes the
                // loop while the other is still open.
                p.fd = -1;
                --open_count;
            }
        }
    }
}

// Whether 127.0.0.1:port takes a connection now.
bool listens(std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A port of 127.0.0.1 nothing listens on now.
std::uint16_t free_port() {
    // Binding with the port left at 0 makes the kernel choose one, which getsockname then tells.
    // The socket goes away on return, so that a server can take the port; 0 means failure.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

TestServer::~TestServer() {
    // The child must go first: drain() returns only when both pipes end, so joining before that
    // would wait as long as the server runs.
    child_ = ChildProcess();  // killed and reaped
    if (drain_.joinable()) drain_.join();
}

TestServer TestServer::start(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
    TestServer server;
    Result<ChildProcess> child = ChildProcess::start(argv);
    if (!child) {
        server.error_ = "cannot start " + argv[0] + ": " + child.error();
        return server;
    }
    server.child_ = std::move(*child);
    std::string out, err;
    const Clock::time_point deadline = Clock::now() + wait;
    pollfd fds[2] = {{server.child_.stdout_fd(), POLLIN, 0}, {server.child_.stderr_fd(), POLLIN, 0}};
    char buffer[4096];
    while (Clock::now() < deadline) {
        // Tried before each wait, so a port in the text just read is seen without waiting for more
        // output.
        if (std::optional<std::uint16_t> port = port_in(out, err)) {
            server.port_ = *port;
            break;
        }
        // At least 1 ms, since the deadline may pass in between and a negative timeout would make
        // poll wait forever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(fds, 2, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
        bool ended = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                fds[i].fd = -1;
                // With both pipes at their end no port can come any more, so there is no use in
                // waiting for the deadline.
                ended = fds[0].fd < 0 && fds[1].fd < 0;
            }
        }
        if (ended) break;
    }
    // Port 0 stands for none found. The error carries all the server wrote, which mostly holds its
    // reason.
    if (server.port_ == 0) {
        server.error_ = argv[0] + " did not start: " + out + err;
        return server;
    }
    // The pipes are handed over only now: until the port is known this function reads them itself,
    // and a second reader would take part of the text.
    server.drain_ = std::thread(drain, server.child_.take_stdout(), server.child_.take_stderr());
    return server;
}

TestServer TestServer::start_listening(const std::vector<std::string>& argv, std::uint16_t port, std::chrono::milliseconds wait) {
    TestServer server;
    Result<ChildProcess> child = ChildProcess::start(argv);
    if (!child) {
        server.error_ = "cannot start " + argv[0] + ": " + child.error();
        return server;
    }
    server.child_ = std::move(*child);
    // Nothing in the output is needed here, so it is drained from the start; a server with much to
    // say cannot block before it listens.
    server.drain_ = std::thread(drain, server.child_.take_stdout(), server.child_.take_stderr());
    const Clock::time_point deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        if (listens(port)) {
            server.port_ = port;
            return server;
        }
        // A server that has ended will never listen, so the wait is cut short.
        if (server.child_.try_wait()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.error_ = argv[0] + " did not listen on port " + std::to_string(port);
    return server;
}

std::string remote_server_script(const std::string& name) { return std::string(QUENNEL_SOURCE_DIR) + "/tests/remote/servers/" + name; }

TestServer start_ftp_server(const std::filesystem::path& home, const std::string& user, const std::string& password, std::uint16_t port) {
    return TestServer::start({"/usr/bin/python3", remote_server_script("ftp_server.py"), home.string(), user, password, std::to_string(port)});
}

TestServer start_webdav_server(const std::filesystem::path& root, const std::filesystem::path& config_dir, const std::string& user,
                               const std::string& password, const std::optional<std::filesystem::path>& cert,
                               const std::optional<std::filesystem::path>& key, std::uint16_t port) {
    // Settings and cache are kept in `config_dir`, away from those of the user running the tests.
    // With a directory cache time of 0s, a change a test makes straight in `root` shows in the
    // next listing.
    std::vector<std::string> argv = {"rclone", "serve", "webdav", root.string(), "--addr", "127.0.0.1:" + std::to_string(port), "--user", user,
                                     "--pass", password, "--config", (config_dir / "rclone.conf").string(), "--cache-dir",
                                     (config_dir / "cache").string(), "--dir-cache-time", "0s",
                                     // No read-ahead of its own: what the server reads is what a client asked for.
                                     "--buffer-size", "0"};
    // TLS needs both files; with only one of them the server speaks plain HTTP.
    if (cert && key) {
        argv.insert(argv.end(), {"--cert", cert->string(), "--key", key->string()});
    }
    return TestServer::start(argv);
}

TestServer start_nginx_webdav_server(const std::filesystem::path& root, const std::filesystem::path& config_dir, const std::string& user,
                                     const std::string& password) {
    namespace fs = std::filesystem;
    fs::create_directories(config_dir / "temp");
    // nginx does not print its port, so one is chosen beforehand, written into the settings and
    // then tried by start_listening.
    const std::uint16_t port = free_port();
    {
        // The inner block closes the file, so that its content is on its way to disk before nginx
        // starts. {PLAIN} tells nginx that the password follows as it is, not hashed.
        std::ofstream users(config_dir / "users");
        users << user << ":{PLAIN}" << password << "\n";
    }
    const std::string dir = config_dir.string();
    std::ofstream conf(config_dir / "nginx.conf");
    // With no daemon and no master process, nginx stays the one process started here, so ending
    // the child ends the server. Its logs, pid and temporary files all go below `config_dir`. The
    // extra module brings PROPFIND and OPTIONS, which nginx's own WebDAV module lacks; a body size
    // of 0 lifts the limit on uploads.
    conf << "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n"
         << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n  access_log " << dir << "/access.log;\n  client_max_body_size 0;\n"
         << "  client_body_temp_path " << dir << "/temp/body;\n  proxy_temp_path " << dir << "/temp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/temp/fastcgi;\n  uwsgi_temp_path " << dir << "/temp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/temp/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << root.string() << ";\n"
         << "    dav_methods PUT DELETE MKCOL COPY MOVE;\n    dav_ext_methods PROPFIND OPTIONS;\n"
         << "    dav_access user:rw group:r all:r;\n"
         << "    auth_basic \"files\";\n    auth_basic_user_file " << dir << "/users;\n  }\n}\n";
    // Closed by hand because `conf` lives until the function returns, while nginx reads the file
    // during the call below.
    conf.close();
    return TestServer::start_listening({"/usr/sbin/nginx", "-c", (config_dir / "nginx.conf").string(), "-p", dir + "/"}, port);
}

TestServer start_hostile_ftp(const std::string& mode) {
    return TestServer::start({"/usr/bin/python3", remote_server_script("hostile_ftp.py"), mode});
}

TestServer start_hostile_http(const std::string& mode, const std::optional<std::filesystem::path>& cert,
                              const std::optional<std::filesystem::path>& key) {
    std::vector<std::string> argv = {"/usr/bin/python3", remote_server_script("hostile_http.py"), mode};
    // The script gets the two paths as further arguments, and only as a pair.
    if (cert && key) argv.insert(argv.end(), {cert->string(), key->string()});
    return TestServer::start(argv);
}

ConnectionParams ftp_params(std::uint16_t port, const std::string& user, const std::string& password) {
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.port = port;
    p.username = user;
    p.password = password;
    p.root_path = "/";
    p.protocol = Protocol::Ftp;
    return p;
}

ConnectionParams webdav_params(std::uint16_t port, const std::string& user, const std::string& password, bool https) {
    ConnectionParams p;
    p.host = "127.0.0.1";
    p.port = port;
    p.username = user;
    p.password = password;
    p.root_path = "/";
    // Plain HTTP has to be allowed by name, so this is the reverse of `https`.
    p.insecure_http = !https;
    p.protocol = Protocol::WebDav;
    return p;
}

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
    TestCertificates out;
    out.ca_cert = folder / "ca.pem";
    out.server_cert = folder / "server.pem";
    out.server_key = folder / "server.key";
    const std::string ca_key = (folder / "ca.key").string(), csr = (folder / "server.csr").string(), ext = (folder / "ext.cnf").string();
    // Clients check the host they connect to against these names, so the address is listed as an
    // IP entry and localhost as a DNS one.
    write_file(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // The order matters, as each step uses files of those before: a self-signed authority, then
    // the server's key and signing request, then the certificate the authority signs from that
    // request. -nodes leaves the keys without a passphrase, so openssl never stops to ask for one.
    // Both certificates last 2 days, so they are to be made anew for a run, not kept.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         ca_key,
         "-out",
         out.ca_cert.string(),
         "-days",
         "2",
         "-subj",
         "/CN=Quennel Test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", out.server_key.string(), "-out",
         csr, "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", csr, "-CA", out.ca_cert.string(), "-CAkey", ca_key, "-CAcreateserial", "-out",
         out.server_cert.string(), "-days", "2", "-extfile", ext},
    };
    // The first step that fails ends the work; the paths are set even then, so `error` is what
    // tells whether the files can be used.
    for (const auto& argv : steps) {
        Result<CommandOutput> ran = run_command(argv, CommandOptions{std::chrono::seconds(30)}, no_cancel);
        if (!ran) {
            out.error = ran.error();
            return out;
        }
        if (exit_code_of(ran->wait_status) != 0) {
            out.error = "openssl failed: " + ran->err;
            return out;
        }
    }
    return out;
}

// The work runs in a forked child with mounts of its own, where the bundle covers the system's
// list of authorities; the rest of the system keeps its list. The child reports through a pipe,
// one letter ahead of the text: 'S' and the result, or 'E' and why the setup failed. So "Sdone"
// returns "done", and a lone "S" is an empty result, distinct from no report at all.
std::optional<std::string> run_trusting_bundle(const std::filesystem::path& bundle, const std::function<std::string()>& work, std::string& why) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why = "pipe failed";
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Does not return, so each failed step below ends the child there. _exit skips the exit
        // handlers and buffered output copied from the parent, which would otherwise run or appear
        // twice.
        auto report = [&](char kind, const std::string& text) {
            std::string message(1, kind);
            message += text;
            write_all(fds[1], message);
            ::_exit(0);
        };
        if (::unshare(CLONE_NEWNS) != 0) report('E', std::string("unshare: ") + std::strerror(errno));
        // Mounts are often shared between namespaces; without this step the bind mount below could
        // spread to the whole system.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            report('E', std::string("private mounts: ") + std::strerror(errno));
        // Lasts only as long as the child, whose mount namespace goes away with it.
        if (::mount(bundle.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) != 0) {
            report('E', std::string("bind mount: ") + std::strerror(errno));
        }
        report('S', work());
    }
    ::close(fds[1]);
    // The parent has closed its own writing end by now; while it was open, the read below would
    // never see the end of the pipe.
    std::string message;
    char buffer[4096];
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    pollfd p{fds[0], POLLIN, 0};
    while (Clock::now() < deadline) {
        // Waits a second at most, so that the deadline is looked at even when the child stays
        // silent.
        if (::poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // A child still at work after the deadline is killed, or the waitpid below would block on it.
    if (Clock::now() >= deadline) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Even an empty result has its letter, so no bytes at all means that the child died before
    // reporting.
    if (message.empty()) {
        why = "the child ended without a report";
        return std::nullopt;
    }
    if (message[0] == 'E') {
        why = message.substr(1);
        return std::nullopt;
    }
    return message.substr(1);
}

// Holds every byte value once, then the line ends 100 times, then random bytes, so a transfer that
// alters text or stops at a zero byte shows up. With "\r\n" and 1000 random bytes that is 256 +
// 200 + 1000 = 1456 bytes. The standard fixes the output of mt19937, so a seed gives the same
// content everywhere.
std::string binary_content(std::size_t random_bytes, std::uint32_t seed, std::string_view line_ends) {
    std::string data;
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
    for (int i = 0; i < 100; ++i) data += line_ends;
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < random_bytes; ++i) data.push_back(static_cast<char>(rng()));
    return data;
}

std::vector<std::string> entry_names(const std::vector<RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const RemoteEntry& e : entries) out.push_back(e.name);
    // Sorted, so that a test can compare the names whatever order the server lists them in.
    std::sort(out.begin(), out.end());
    return out;
}

MidwayCancel::MidwayCancel() {
    using namespace std::chrono_literals;
    // Waits for the first progress, so the cancel falls in the middle of the work and not before
    // it. The pause comes first, and the 20 ms give the work time to come to rest in it. A stop
    // asked for earlier ends only the waiting: the task is still paused and cancelled.
    watcher = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested() && progress.value() == 0) std::this_thread::yield();
        task.control().pause();
        std::this_thread::sleep_for(20ms);
        task.control().cancel();
    });
}

}  // namespace quennel::test
