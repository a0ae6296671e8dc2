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

#include "core/format.h"
#include "core/result.h"
#include "settings/app_config.h"

namespace quennel {

struct ConnectionParams {
    std::string host;
    std::string username;
    std::string password;
    std::string root_folder;  // the remote folder the connection starts in
    std::uint16_t port = 0;
    bool insecure_http = false;  // WebDAV over plain HTTP
    Protocol protocol = Protocol::Sftp;
};

// One item of a remote listing.
struct RemoteEntry {
    std::string name;
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
};

// An open connection, the seam of the protocols. Paths are absolute server paths. Its calls wait on
// the network.
class RemoteFileSystem {
public:
    virtual ~RemoteFileSystem() = default;
    // The items of the folder at an absolute remote path, or the connection's error text.
    virtual Result<std::vector<RemoteEntry>> list_dir(std::string_view remote_path) = 0;
    virtual Status make_dir(std::string_view remote_path) = 0;
    virtual Status rename(std::string_view from_remote_path, std::string_view to_remote_path) = 0;
};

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

// "{scheme}://{user}@{host}:{port}{remote path}" for the path bar.
std::string remote_display_url(const RemoteLocation& remote, std::string_view tab_path);

}  // namespace quennel
