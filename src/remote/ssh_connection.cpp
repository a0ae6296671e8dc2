#include "remote/ssh_connection.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/local_files.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] TCP
//-----------------------------------------------------------------------------

// One TCP attempt to one address within the time limit: the connected socket, or the errno value
// (ECANCELED once the stop came).
std::variant<UniqueFd, int> connect_address(const addrinfo& address, std::chrono::milliseconds timeout, ConnectStop& stop) {
    UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
    if (!fd.valid()) return errno;
    if (!stop.watch(fd.get())) return ECANCELED;
    if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            pollfd waiting{fd.get(), POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return errno;
            if (ready == 0) return ETIMEDOUT;
            break;
        }
        if (stop.stopped()) return ECANCELED;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        if (error != 0) return error;
    }
    // libssh waits on the socket itself; it expects an ordinary blocking one.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    // A request written right behind a window adjustment goes at once, not after the server's
    // delayed acknowledgement of it.
    const int on = 1;
    (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

Result<UniqueFd> connect_tcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout, ConnectStop& stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (looked_up != 0) {
        if (looked_up == EAI_NONAME || looked_up == EAI_NODATA || looked_up == EAI_ADDRFAMILY) {
            return make_error("could not resolve to any address");
        }
        if (looked_up == EAI_SYSTEM) return make_error(os_error_text(errno));
        return make_error(::gai_strerror(looked_up));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    int last_error = 0;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        std::variant<UniqueFd, int> attempt = connect_address(*address, timeout, stop);
        if (auto* fd = std::get_if<UniqueFd>(&attempt)) return std::move(*fd);
        last_error = std::get<int>(attempt);
        if (last_error == ECANCELED) break;
    }
    if (last_error == 0) return make_error("could not resolve to any address");
    return make_error(os_error_text(last_error));
}

//-----------------------------------------------------------------------------
// [SECTION] The SSH session
//-----------------------------------------------------------------------------

struct SessionDeleter {
    // No disconnect message and no channel close: the socket is closed and nothing is awaited.
    void operator()(ssh_session session) const { ssh_free(session); }
};
using OwnedSession = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionDeleter>;
using SharedSession = std::shared_ptr<std::remove_pointer_t<ssh_session>>;

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};

std::string session_error(ssh_session session) {
    const char* text = ssh_get_error(session);
    return text && *text ? std::string(text) : std::string("SSH error");
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// Opens a session channel carrying the "sftp" subsystem; none with the session's error.
Result<ssh_channel> open_sftp_subsystem(ssh_session session) {
    ssh_channel channel = ssh_channel_new(session);
    if (!channel) return make_error(session_error(session));
    if (ssh_channel_open_session(channel) != SSH_OK) return make_error(session_error(session));
    if (ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) return make_error(session_error(session));
    return channel;
}

// The channel of the "sftp" subsystem as the SFTP session's byte stream. The SSH session is shared
// with the streams of its other channels (open_sibling), all used by one thread at a time, and
// freed with the last of them; channels are never closed one by one, they go with the session.
class LibsshTransport final : public SftpTransport {
public:
    LibsshTransport(SharedSession session, ssh_channel channel) : session_(std::move(session)), channel_(channel) {}
    ~LibsshTransport() override = default;

    void interrupt() override {
        const int fd = ssh_get_fd(session_.get());
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }

    std::unique_ptr<SftpTransport> open_sibling() override {
        if (!ssh_is_connected(session_.get())) return nullptr;
        Result<ssh_channel> channel = open_sftp_subsystem(session_.get());
        if (!channel.ok()) return nullptr;
        return std::make_unique<LibsshTransport>(session_, *channel);
    }

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 1u << 20));
            const int written = ssh_channel_write(channel_, bytes.data(), size);
            if (written == SSH_ERROR) return make_error(std::string(sftp::text_session_closed));
            // A blocking write that sent nothing waited for the server's window until the time limit.
            if (written <= 0) return make_error(std::string(sftp::text_timeout));
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    Result<std::size_t> read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
        if (taken_ == filled_) {
            taken_ = filled_ = 0;
            const int wait = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
            const int available = ssh_channel_poll_timeout(channel_, wait, 0);
            if (available == SSH_ERROR || available == SSH_EOF) return make_error(std::string(sftp::text_session_closed));
            if (available == 0) {
                if (ssh_channel_is_closed(channel_) || !ssh_is_connected(session_.get()))
                    return make_error(std::string(sftp::text_session_closed));
                return std::size_t{0};
            }
            // A read asking for more than has come and the window holds makes libssh open the
            // window to what is asked, with a message to the server. Asking for the whole buffer
            // once a quarter of it has been read since keeps the window near the buffer's size at
            // the cost of one message per quarter; between, a read asks for what has come (an
            // upload's answers, a few dozen bytes each, would otherwise cost a message a read).
            const bool open_window = taken_since_window_ >= receive_buffer_size / 4;
            const std::size_t asked = open_window ? receive_buffer_size : std::min(static_cast<std::size_t>(available), receive_buffer_size);
            const int n = ssh_channel_read_timeout(channel_, received_.get(), static_cast<std::uint32_t>(asked), 0, 0);
            if (n == SSH_ERROR) return make_error(std::string(sftp::text_session_closed));
            if (open_window) taken_since_window_ = 0;
            if (n <= 0) return std::size_t{0};
            filled_ = static_cast<std::size_t>(n);
            taken_since_window_ += filled_;
        }
        const std::size_t n = std::min(size, filled_ - taken_);
        std::memcpy(buffer, received_.get() + taken_, n);
        taken_ += n;
        return n;
    }

private:
    // The channel's window: what the server may send ahead of the reads.
    static constexpr std::size_t receive_buffer_size = 2097152;

    SharedSession session_;
    ssh_channel channel_;
    std::unique_ptr<char[]> received_ = std::make_unique_for_overwrite<char[]>(receive_buffer_size);
    std::size_t taken_ = 0;
    std::size_t filled_ = 0;
    // Bytes read since the window was last opened to the buffer's size (the first read opens it).
    std::size_t taken_since_window_ = receive_buffer_size;
};

template <class T>
bool set_option(ssh_session session, enum ssh_options_e option, const T* value) {
    return ssh_options_set(session, option, value) == SSH_OK;
}

Status apply_options(ssh_session session, int fd, const std::string& host, const SshConnectSettings& settings) {
    const long seconds = static_cast<long>(settings.timeout.count() / 1000);
    const long microseconds = static_cast<long>(settings.timeout.count() % 1000) * 1000;
    const bool no = false;
    const std::uint64_t rekey_bytes = ssh_rekey_bytes;
    const std::uint32_t rekey_time = ssh_rekey_seconds;
    socket_t socket = fd;
    // Nothing of the user's own OpenSSH configuration or known-hosts files takes part.
    const bool ok = set_option(session, SSH_OPTIONS_PROCESS_CONFIG, &no) && set_option(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") &&
                    set_option(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") && set_option(session, SSH_OPTIONS_TIMEOUT, &seconds) &&
                    set_option(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds) &&
                    set_option(session, SSH_OPTIONS_KEY_EXCHANGE, ssh_key_exchange_algorithms) &&
                    set_option(session, SSH_OPTIONS_HOSTKEYS, ssh_host_key_algorithms) &&
                    set_option(session, SSH_OPTIONS_CIPHERS_C_S, ssh_cipher_algorithms) &&
                    set_option(session, SSH_OPTIONS_CIPHERS_S_C, ssh_cipher_algorithms) &&
                    set_option(session, SSH_OPTIONS_HMAC_C_S, ssh_mac_algorithms) &&
                    set_option(session, SSH_OPTIONS_HMAC_S_C, ssh_mac_algorithms) && set_option(session, SSH_OPTIONS_COMPRESSION, "no") &&
                    set_option(session, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) && set_option(session, SSH_OPTIONS_REKEY_TIME, &rekey_time) &&
                    set_option(session, SSH_OPTIONS_FD, &socket);
    if (!ok) return make_error(session_error(session));
    // Only for libssh's own texts ("Timeout connecting to {host}"): the socket is connected already.
    (void)ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
    return {};
}

Result<SshPublicKey> server_key_of(ssh_session session) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK || raw == nullptr) return make_error(session_error(session));
    std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter> key(raw);
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &text) != SSH_OK || text == nullptr) return make_error(session_error(session));
    std::optional<std::string> blob = ssh_base64_decode(text);
    ssh_string_free_char(text);
    if (!blob) return make_error("invalid server key");
    return ssh_key_from_blob(*blob);
}

}  // namespace

ConnectStop::ConnectStop(CancelToken stop) : callback_(std::move(stop), Shutdown{this}) {}

void ConnectStop::Shutdown::operator()() const {
    std::lock_guard lock(self->mutex_);
    self->stopped_ = true;
    if (self->socket_.valid()) ::shutdown(self->socket_.get(), SHUT_RDWR);
}

bool ConnectStop::watch(int fd) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    socket_.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return true;
}

bool ConnectStop::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

Result<SshSftpChannel> open_ssh_sftp_channel(const SshLogin& login, const HostKeyCheck& check, const SshConnectSettings& settings) {
    auto stop = std::make_unique<ConnectStop>(settings.stop);
    const auto failed = [&stop](std::string text) -> Error { return make_error(stop->stopped() ? os_error_text(ECANCELED) : std::move(text)); };
    Result<UniqueFd> socket = connect_tcp(login.host, login.port, settings.timeout, *stop);
    if (!socket.ok()) return make_error(socket.error());

    OwnedSession session(ssh_new());
    if (!session) return make_error("SSH session could not be made");
    if (Status applied = apply_options(session.get(), socket->get(), login.host, settings); !applied.ok()) return make_error(applied.error());
    socket->release();  // the session owns the socket now and closes it when freed

    // Identification and key exchange: the server proves it holds the key, then the key is checked.
    if (ssh_connect(session.get()) != SSH_OK) return failed(session_error(session.get()));
    Result<SshPublicKey> key = server_key_of(session.get());
    if (!key.ok()) return failed(key.error());
    if (!check_ssh_host_key(check, *key)) return make_error(std::string(ssh_unknown_server_key_text));

    SshAlgorithms algorithms{text_or_empty(ssh_get_kex_algo(session.get())), key->type, text_or_empty(ssh_get_cipher_out(session.get())),
                             text_or_empty(ssh_get_hmac_out(session.get()))};

    const int authenticated = ssh_userauth_password(session.get(), login.username.c_str(), login.password.c_str());
    if (stop->stopped()) return failed({});
    if (authenticated == SSH_AUTH_AGAIN) return make_error(std::string(sftp::text_timeout));
    if (authenticated == SSH_AUTH_DENIED || authenticated == SSH_AUTH_PARTIAL ||
        (authenticated == SSH_AUTH_ERROR && !ssh_is_connected(session.get()))) {
        return make_error(remote_texts::authentication_refused.str());
    }
    if (authenticated != SSH_AUTH_SUCCESS) return make_error(session_error(session.get()));

    Result<ssh_channel> channel = open_sftp_subsystem(session.get());
    if (!channel.ok()) return failed(channel.error());
    SharedSession shared(session.release(), SessionDeleter{});
    return SshSftpChannel{std::make_unique<LibsshTransport>(std::move(shared), *channel), std::move(algorithms), std::move(stop)};
}

}  // namespace quennel
