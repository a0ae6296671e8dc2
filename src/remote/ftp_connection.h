// The TCP connections of the FTP client: name resolution, a connect with a time limit, and reads and
// writes that each wait at most a time limit, so a server that stops answering gives an error and
// never a hang. Errors are the system's texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "core/result.h"
#include "platform/local_files.h"

namespace quennel {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    // The same address with another port.
    SocketAddress with_port(std::uint16_t port) const;
};

// The addresses of a host and port, in the resolver's order. A host written in brackets ("[::1]")
// is taken without them. The resolver's text when it fails; "could not resolve to any addresses"
// when it gives none.
Result<std::vector<SocketAddress>> resolve_tcp(std::string_view host, std::uint16_t port);

class TcpConnection {
public:
    TcpConnection() = default;

    // Connects within the time limit. `connecting`, when given, is told the socket before the wait
    // (a shutdown from another thread then ends it) and -1 before a socket that failed is closed.
    static Result<TcpConnection> connect(const SocketAddress& address, std::chrono::milliseconds timeout,
                                         const std::function<void(int)>& connecting = {});

    bool valid() const { return fd_.valid(); }
    // Up to `size` bytes, waiting at most `timeout` for the first of them; 0 when the peer has shut
    // the connection down (or reset it).
    Result<std::size_t> receive(char* buffer, std::size_t size, std::chrono::milliseconds timeout);
    // All of `data`, each wait for room at most `timeout`.
    Status send_all(std::string_view data, std::chrono::milliseconds timeout);
    // The address of the other end.
    Result<SocketAddress> peer() const;
    // A wait in receive ends only once `bytes` have come (or the end of the data, or the limit).
    void set_receive_low_mark(int bytes);
    // Sends the end of the data (FIN) and closes the connection.
    void close();
    // The socket, for a shutdown from another thread (FtpBackend::interrupt); -1 when closed.
    int native_handle() const { return fd_.get(); }

private:
    explicit TcpConnection(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace quennel
