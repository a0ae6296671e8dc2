// Opening a connection by its protocol, for all work: the jobs, the opening of remote files, the
// editor, and the connection dialog's attempt, the only one that hands a prompt for the user's
// answer on an SSH server key; without one, a key that is not already known and unchanged is
// refused.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "remote/remote_file_system.h"
#include "remote/ssh_host_key.h"

namespace quennel {

// How work gets its connection: connect_remote, or a test's own; `stop` (the work's cancel) ends
// the connecting at once, whatever the server does.
using RemoteConnector = std::function<Result<std::unique_ptr<RemoteFileSystem>>(const ConnectionParams&, const CancelToken& stop)>;

// "The password travels in clear (FTP)." for FTP, "(HTTP)" for WebDAV over plain HTTP; none when
// the connection is encrypted (or carries no password).
std::optional<std::string> password_in_clear_notice(const ConnectionParams& params);

// "Could not connect: {e}".
std::string remote_connect_failure_text(std::string_view error);

// Connects with the protocol's backend (FTP, SFTP, and WebDAV for every other value) on the calling
// thread, which waits; the connect's error text, unchanged, on failure. Never called on the UI
// thread. `stop` ends it at once, at any step (the TCP connection, FTP's greeting and login, SFTP's
// handshake, WebDAV's first request): the error is then os_error_text(ECANCELED). Each backend
// removes the temporaries recorded for that server (leftover_temporaries.h) once connected.
Result<std::unique_ptr<RemoteFileSystem>> connect_remote(const ConnectionParams& params, const CancelToken& stop);

// The same, where SFTP puts a new or changed server key to `prompt` (none: refused).
Result<std::unique_ptr<RemoteFileSystem>> connect_remote_asking(const ConnectionParams& params, const CancelToken& stop,
                                                                SharedHostKeyPrompt prompt);

}  // namespace quennel
