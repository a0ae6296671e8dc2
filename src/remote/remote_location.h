// What a remote tab holds: the connection's parameters, the root of its tab paths and the open
// connection. The protocols live in this folder, behind RemoteFileSystem; the panels reach a
// connection through the file-system layer (fs/remote_connection_file_system.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "remote/remote_file_system.h"
#include "settings/app_config.h"

namespace quennel {

struct RemoteLocation {
    ConnectionParams params;
    // The tab path of the connection's root folder: "REMOTE/<ftp|sftp|webdav>/<host>_<port>". A
    // virtual path, never absolute, so it can never be taken for a local folder.
    PathString root;
    std::unique_ptr<RemoteFileSystem> connection;
};

// "ftp", "sftp" or "webdav".
std::string_view protocol_scheme_name(Protocol protocol);
// "FTP", "SFTP" or "WebDAV".
std::string_view protocol_label(Protocol protocol);

// The tab path of a new connection's root folder.
PathString remote_root_path(const ConnectionParams& params);

// The absolute remote path of a tab path at or below `root`: the root folder without its trailing
// "/", then "/" and each component below `root`; the root folder itself at `root`.
std::string join_remote_path(const RemoteLocation& remote, std::string_view tab_path);

// "{proto}://{host}", with ":{port}" when the port is not the protocol's default (21, 22, 443).
std::string remote_location_label(const ConnectionParams& params);

// "{scheme}://{user}@{host}:{port}{remote path}" for the path bar; never the password.
std::string remote_display_url(const RemoteLocation& remote, std::string_view tab_path);

}  // namespace quennel
