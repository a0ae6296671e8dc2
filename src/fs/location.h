// What a tab shows, and how to reach it: the Location of a tab, the typed path of one of its tab
// paths, and the file system that serves it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "archive/archive_index.h"
#include "fs/file_system.h"
#include "remote/remote_location.h"

namespace quennel {

// A local folder: the tab path is the folder itself.
struct LocalFolder {};

// What a tab shows: a local folder, a folder of a remote connection, or a folder inside an archive.
// Only a local tab's path can become a LocalPath.
using Location = std::variant<LocalFolder, RemoteLocation, ArchiveIndex>;

// The server path of a tab path of the remote location, as join_remote_path makes it; none when the
// connection's root folder does not make an absolute path.
std::optional<RemotePath> remote_path_in(const RemoteLocation& remote, std::string_view tab_path);

// The path inside the archive of a tab path of the archive, as archive_relative_path makes it (the
// top level for a tab path that is not below the virtual root); none when a component holds a NUL.
std::optional<ArchivePath> archive_path_in(const ArchiveIndex& archive, std::string_view tab_path);

// The typed path of a tab path in the location: a local path for a local folder (when the text is
// an absolute path), else as above. None when the text is no path of the location.
std::optional<LocationPath> location_path_in(const Location& location, std::string_view tab_path);

// The file system of the location. It refers to the location's connection or index: it is to be
// used while the location lives and holds them.
std::unique_ptr<FileSystem> file_system_of(const Location& location);

}  // namespace quennel
