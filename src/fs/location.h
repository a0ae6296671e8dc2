// What a tab shows, and how to reach it: the Location of a tab, the typed path of one of its tab
// paths, and the file system that serves it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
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

// The kind of a location, in the order of Location's alternatives.
enum class LocationKind : std::uint8_t { Local, Remote, Archive };
inline LocationKind location_kind(const Location& location) { return static_cast<LocationKind>(location.index()); }
static_assert(std::variant_size_v<Location> == 3 && std::is_same_v<std::variant_alternative_t<1, Location>, RemoteLocation> &&
              std::is_same_v<std::variant_alternative_t<2, Location>, ArchiveIndex>);

// An archive is browsed read-only: every change in it is refused.
inline bool location_is_read_only(const Location& location) { return std::holds_alternative<ArchiveIndex>(location); }

// The folder a tab of the location never leaves (a connection's root, an archive's virtual root);
// none for a local folder.
const PathString* location_root(const Location& location);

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

// What a listing of a location takes to the thread that lists, with the file system over it: for a
// remote location its connection (one thread uses a connection at a time, so it leaves the location
// while the listing runs and comes back with the result), for an archive a copy of its index, for
// a local folder nothing. Move-only; the file system lives as long as the lease.
class ListingLease {
public:
    ListingLease();
    ListingLease(ListingLease&&) noexcept;
    ListingLease& operator=(ListingLease&&) noexcept;
    ~ListingLease();

    FileSystem& file_system() { return *file_system_; }

private:
    friend ListingLease lease_for_listing(Location& location);
    friend void give_back_lease(Location& location, ListingLease&& lease);
    std::unique_ptr<RemoteFileSystem> connection_;
    std::unique_ptr<ArchiveIndex> archive_;
    std::unique_ptr<FileSystem> file_system_;
};

// Takes what a listing of the location needs out of it (a remote location is left without its
// connection until give_back_lease).
ListingLease lease_for_listing(Location& location);
// Gives back what the lease took: the connection returns to a remote location that has none (a
// location that has another one, or is no longer remote, lets it go).
void give_back_lease(Location& location, ListingLease&& lease);

}  // namespace quennel
