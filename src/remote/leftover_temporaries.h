// Temporaries that a canceled upload could not remove from its server (the server had stalled),
// kept in the configuration folder's "leftover-temporaries" until a later connection to that server
// (a job's, a tab's, or a reconnection) removes them. One line a temporary: the protocol, host,
// port, user, path and the run that recorded it (run_owner_text), each field in hex, separated by
// spaces. The file is outside input: a line that does not parse is dropped. Only a run of this
// machine and PID namespace acts on a record (a host name may name another server elsewhere); a
// line of the earlier form, without the run, is never acted on either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/own_files.h"
#include "remote/remote_file_system.h"

namespace quennel {

struct LeftoverTemporary {
    Protocol protocol = Protocol::Sftp;
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    std::string path;               // absolute on the server
    std::optional<RunOwner> owner;  // none in a line of the earlier form
    bool operator==(const LeftoverTemporary&) const = default;
};

std::vector<LeftoverTemporary> parse_leftover_temporaries(std::string_view text);
std::string format_leftover_temporaries(const std::vector<LeftoverTemporary>& records);

// The record of a temporary on that server, added or taken out of the file. False when it could
// not be written.
bool record_leftover_temporary(const ConnectionParams& server, const std::string& path);
void forget_leftover_temporary(const ConnectionParams& server, const std::string& path);

// Removes the temporaries recorded for the connection's server by runs of this machine and PID
// namespace through it; those removed, or gone already (of any run), leave the record, and the
// paths this call removed are returned. Each backend calls it once connected (and connected
// again), on the connecting thread: never the window's.
std::vector<std::string> remove_leftover_temporaries(RemoteFileSystem& connection, const ConnectionParams& server);

// The recorded temporaries that no run here acts on (of another machine or PID namespace, or of a
// line of the earlier form), as "protocol://user@host:port/path" texts.
std::vector<std::string> leftover_temporaries_of_other_runs();

}  // namespace quennel
