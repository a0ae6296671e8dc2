#include "remote/remote_failure.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/local_files.h"
#include "remote/remote_texts.h"
#include "remote/sftp_packets.h"

namespace quennel {

namespace {

// The text before a pattern's first "{}".
std::string_view fixed_start(std::string_view pattern) { return pattern.substr(0, pattern.find("{}")); }

bool starts_like(std::string_view error, std::string_view pattern) { return error.starts_with(fixed_start(pattern)); }

}  // namespace

bool is_connection_failure(std::string_view error) {
    if (error.empty()) return false;
    // FTP: every failure of the control or data connection, time-outs included.
    if (starts_like(error, remote_texts::ftp_connection_error)) return true;
    // HTTP: a request that could not be sent or whose answer did not come whole or in time.
    if (starts_like(error, remote_texts::http_send_error)) return true;
    if (error.find(fixed_start(remote_texts::http_timed_out)) != std::string_view::npos) return true;
    // SSH: the session's own time-out and loss, and the statuses "No connection" and "Connection lost".
    if (error == sftp::text_timeout || error == sftp::text_session_closed) return true;
    if (error == remote_texts::connection_lost.fr || error == remote_texts::connection_lost.en) return true;
    for (const sftp::StatusCode code : {sftp::StatusCode::NoConnection, sftp::StatusCode::ConnectionLost}) {
        if (error.starts_with(sftp::status_text(static_cast<std::uint32_t>(code)) + ":")) return true;
    }
    // A new connection that could not be made, in either language.
    const TextPair& connect = remote_texts::could_not_connect;
    return starts_like(error, connect.fr) || starts_like(error, connect.en);
}

bool is_dropped_connection(std::string_view error) {
    if (!is_connection_failure(error)) return false;
    if (error == sftp::text_timeout) return false;
    if (error.find(fixed_start(remote_texts::http_timed_out)) != std::string_view::npos) return false;
    return error.find(os_error_text(ETIMEDOUT)) == std::string_view::npos;
}

}  // namespace quennel
