/*
 * Resolves host names and moves bytes over TCP sockets that are created non-blocking, so the
 * waiting is done by poll with a time limit. An address from resolve_tcp goes to connect, which
 * hands the open socket to a TcpConnection that owns it. receive and send_all try the system call
 * first and poll when it would block, then try again. Failures come back as error results with the
 * system's or the resolver's text.
 */
#include "remote/ftp_connection.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "remote/remote_texts.h"

namespace quennel {

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0, so poll still looks once without blocking. The cap of
// 1,000,000 keeps the cast to int in range.
int poll_millis(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

// Waits until the descriptor is ready for `events` or the deadline passes: 0, or the errno value
// (ETIMEDOUT at the deadline).
int wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, poll_millis(deadline));
        // Ready also covers an error or a hang-up, which poll reports unasked. The caller learns
        // which by repeating its call or, in connect, by reading SO_ERROR.
        if (n > 0) return 0;
        if (n == 0) return ETIMEDOUT;
        // After a signal the remaining time is worked out again from the fixed deadline, so
        // repeated signals can't stretch the wait.
        if (errno != EINTR) return errno;
    }
}

}  // namespace

SocketAddress SocketAddress::with_port(std::uint16_t port) const {
    SocketAddress copy = *this;
    // The port lies in a different structure for each family and is stored in network byte order.
    // An address of another family comes back unchanged.
    if (copy.storage.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&copy.storage)->sin_port = htons(port);
    } else if (copy.storage.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&copy.storage)->sin6_port = htons(port);
    }
    return copy;
}

Result<std::vector<SocketAddress>> resolve_tcp(std::string_view host, std::uint16_t port) {
    std::string name(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // c_str() would end at the NUL, and a shorter name than the one given would be looked up.
    if (name.find('\0') != std::string::npos) return make_error(std::string(remote_texts::ftp_no_address));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The service is the port in digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM means that the reason is in errno; the other codes have their own text.
        if (rc == EAI_SYSTEM) return make_error(os_error_text(errno));
        return make_error(std::string(::gai_strerror(rc)));
    }
    std::vector<SocketAddress> out;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // Keeps the copy below within sockaddr_storage.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    ::freeaddrinfo(list);
    if (out.empty()) return make_error(std::string(remote_texts::ftp_no_address));
    return out;
}

Result<TcpConnection> TcpConnection::connect(const SocketAddress& address, std::chrono::milliseconds timeout,
                                             const std::function<void(int)>& connecting) {
    UniqueFd fd(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd.valid()) return make_error(os_error_text(errno));
    // Destroyed before `fd`: a failed socket is let go of before its number is free again.
    struct Unwatch {
        const std::function<void(int)>* told = nullptr;
        ~Unwatch() {
            if (told) (*told)(-1);
        }
    } unwatch;
    // Told before the connect starts, so that another thread can end the wait by shutting the
    // socket down.
    if (connecting) {
        connecting(fd.get());
        unwatch.told = &connecting;
    }
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // One deadline covers the whole attempt.
    const Clock::time_point deadline = Clock::now() + timeout;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        // With either code the attempt goes on in the background, and its end shows as the socket
        // becoming writable.
        if (errno != EINPROGRESS && errno != EINTR) return make_error(os_error_text(errno));
        if (const int waited = wait_for(fd.get(), POLLOUT, deadline); waited != 0) return make_error(os_error_text(waited));
        // Writable says that the attempt has ended, not that it succeeded: a refused connection is
        // found here, as ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return make_error(os_error_text(errno));
        if (error != 0) return make_error(os_error_text(error));
    }
    // The socket lives on in the returned connection, so the watcher must not be told -1.
    unwatch.told = nullptr;
    return TcpConnection(std::move(fd));
}

Result<std::size_t> TcpConnection::receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout) {
    if (!fd_.valid()) return make_error(os_error_text(ENOTCONN));
    // Set once, so interrupted calls and repeated waits share one limit.
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const ssize_t n = ::recv(fd_.get(), buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) return std::size_t{0};  // the peer is gone: the end of its data
        if (errno != EAGAIN && errno != EWOULDBLOCK) return make_error(os_error_text(errno));
        if (const int waited = wait_for(fd_.get(), POLLIN, deadline); waited != 0) return make_error(os_error_text(waited));
    }
}

void TcpConnection::set_receive_low_mark(int bytes) {
    // This affects the wait only: receive tries recv first and returns fewer bytes if they are
    // already there.
    if (fd_.valid()) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

Status TcpConnection::send_all(std::string_view data, std::chrono::milliseconds timeout) {
    if (!fd_.valid()) return make_error(os_error_text(ENOTCONN));
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE, which would by default end the process.
        const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // The kernel may take part of the data; the loop goes on with the remainder.
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return make_error(os_error_text(errno));
        // Each wait for room has its own limit: a slow but moving peer is no failure.
        if (const int waited = wait_for(fd_.get(), POLLOUT, Clock::now() + timeout); waited != 0) return make_error(os_error_text(waited));
    }
    return {};
}

Result<SocketAddress> TcpConnection::peer() const {
    SocketAddress address;
    // getpeername reads this as the room available and replaces it with the real length.
    address.length = sizeof address.storage;
    if (::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0) return make_error(os_error_text(errno));
    return address;
}

void TcpConnection::close() {
    // Makes a second close do nothing.
    if (!fd_.valid()) return;
    ::shutdown(fd_.get(), SHUT_WR);
    fd_.reset();
}

}  // namespace quennel
