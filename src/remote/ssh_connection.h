// One SSH connection as the SFTP session's byte stream: the TCP connection (each address of the
// name tried in turn, each within the time limit), the SSH-2 transport through libssh with the
// program's algorithm lists and no configuration file of the user's, the server key checked against
// the known-hosts file before any credential is sent, password authentication, and a session
// channel carrying the "sftp" subsystem.
//
// Index of this file:
// [SECTION] Settings
// [SECTION] Opening
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "core/operation_control.h"
#include "core/result.h"
#include "platform/local_files.h"
#include "remote/sftp_session.h"
#include "remote/ssh_host_key.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Settings
//-----------------------------------------------------------------------------

// The algorithms offered, in order of preference (those of the wished-for lists that libssh 0.10
// implements).
inline constexpr const char* ssh_key_exchange_algorithms =
    "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,diffie-hellman-group18-sha512,"
    "diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
inline constexpr const char* ssh_host_key_algorithms =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
inline constexpr const char* ssh_cipher_algorithms = "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
inline constexpr const char* ssh_mac_algorithms = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";
// Re-keying after 1 GiB either way or an hour (libssh takes the time in seconds).
inline constexpr std::uint64_t ssh_rekey_bytes = 1ull << 30;
inline constexpr std::uint32_t ssh_rekey_seconds = 3600u;

struct SshConnectSettings {
    // The limit of each step that waits on the server: the TCP connection to one address, the
    // identification and key exchange, the authentication, the channel, and every later wait of
    // the SSH layer (a write the server's window holds back).
    std::chrono::milliseconds timeout{10000};
    // Ends the opening at once, whatever step it waits on (ConnectStop).
    CancelToken stop{};
};

// A connection being opened that a stop request ends at once: its socket, from the moment it
// exists, is shut down by the stop, so whatever the opening waits on (the TCP connection, the key
// exchange, the authentication, the channel, the SFTP version) fails. It holds a duplicate of the
// socket, so the number it shuts down never names another file, however the opening ends.
class ConnectStop {
public:
    explicit ConnectStop(CancelToken stop);
    ConnectStop(const ConnectStop&) = delete;
    ConnectStop& operator=(const ConnectStop&) = delete;

    // The socket to shut down from now on; false when the stop came already.
    bool watch(int fd);
    bool stopped() const;

private:
    struct Shutdown {
        ConnectStop* self;
        void operator()() const;
    };
    mutable std::mutex mutex_;
    UniqueFd socket_;
    bool stopped_ = false;
    std::stop_callback<Shutdown> callback_;  // last: it may run at once, in the constructor
};

// What the key exchange settled on, for the record.
struct SshAlgorithms {
    std::string key_exchange;
    std::string host_key;
    std::string cipher;
    std::string mac;
};

struct SshLogin {
    std::string host;
    std::uint16_t port = 22;
    std::string username;
    std::string password;
};

//-----------------------------------------------------------------------------
// [SECTION] Opening
//-----------------------------------------------------------------------------

struct SshSftpChannel {
    std::unique_ptr<SftpTransport> transport;  // owns the channel, the SSH session and the socket
    SshAlgorithms algorithms;
    // Still watching the socket for the settings' stop: kept while the SFTP session starts.
    std::unique_ptr<ConnectStop> stop;
};

// Opens the connection and its "sftp" channel. Errors: "could not resolve to any address", the
// system's text of the last failed TCP attempt, libssh's text of a failed key exchange, "Unknown
// server key" when the check refuses the key, "Authentication refused" / "Authentification
// refusee", "Timeout", or libssh's text of a refused channel or subsystem; "Operation canceled" once
// the settings' stop came. Releasing the transport closes the socket without a message to the
// server, so it never waits.
Result<SshSftpChannel> open_ssh_sftp_channel(const SshLogin& login, const HostKeyCheck& check, const SshConnectSettings& settings);

inline constexpr std::string_view ssh_unknown_server_key_text = "Unknown server key";

}  // namespace quennel
