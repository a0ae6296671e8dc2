/*
 * Answers every question about a tab's location by testing which alternative the variant holds,
 * with a local folder as what remains when it is neither remote nor archive. Tab paths are turned
 * into typed paths, and a file system is built over the connection or index inside the location.
 * For a listing, lease_for_listing first moves or copies that state into a ListingLease, and
 * give_back_lease later returns the connection.
 */
#include "fs/location.h"

#include "fs/archive_file_system.h"
#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"

namespace quennel {

std::optional<RemotePath> remote_path_in(const RemoteLocation& remote, std::string_view tab_path) {
    return RemotePath::from_text(join_remote_path(remote, tab_path));
}

// A tab path at the virtual root gives an empty relative text, which from_text accepts as the top
// level, so the result then holds a path and is not none.
std::optional<ArchivePath> archive_path_in(const ArchiveIndex& archive, std::string_view tab_path) {
    return ArchivePath::from_text(archive_relative_path(archive.virtual_root, tab_path));
}

std::optional<LocationPath> location_path_in(const Location& location, std::string_view tab_path) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) {
        if (auto path = remote_path_in(*remote, tab_path)) return LocationPath(std::move(*path));
        return std::nullopt;
    }
    if (const auto* archive = std::get_if<ArchiveIndex>(&location)) {
        if (auto path = archive_path_in(*archive, tab_path)) return LocationPath(std::move(*path));
        return std::nullopt;
    }
    if (auto path = LocalPath::from_text(tab_path)) return LocationPath(std::move(*path));
    return std::nullopt;
}

// The pointer leads into the location itself, so it is valid only until the location is changed or
// destroyed.
const PathString* location_root(const Location& location) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) return &remote->root;
    if (const auto* archive = std::get_if<ArchiveIndex>(&location)) return &archive->virtual_root;
    return nullptr;
}

std::unique_ptr<FileSystem> file_system_of(const Location& location) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) {
        return std::make_unique<RemoteConnectionFileSystem>(remote->connection.get());
    }
    if (const auto* archive = std::get_if<ArchiveIndex>(&location)) return std::make_unique<ArchiveFileSystem>(*archive);
    return std::make_unique<LocalFileSystem>();  // it holds no state
}

ListingLease::ListingLease() : file_system_(std::make_unique<LocalFileSystem>()) {}
ListingLease::ListingLease(ListingLease&&) noexcept = default;
ListingLease& ListingLease::operator=(ListingLease&&) noexcept = default;
ListingLease::~ListingLease() = default;

ListingLease lease_for_listing(Location& location) {
    ListingLease lease;
    if (auto* remote = std::get_if<RemoteLocation>(&location)) {
        lease.connection_ = std::move(remote->connection);
        lease.file_system_ = std::make_unique<RemoteConnectionFileSystem>(lease.connection_.get());
    } else if (const auto* archive = std::get_if<ArchiveIndex>(&location)) {
        // The copy lives on the heap, so its address stays the same when the lease is moved and
        // the file system built over it keeps a valid reference.
        lease.archive_ = std::make_unique<ArchiveIndex>(*archive);
        lease.file_system_ = std::make_unique<ArchiveFileSystem>(*lease.archive_);
    }
    return lease;
}

void give_back_lease(Location& location, ListingLease&& lease) {
    // Taking the lease into a local means that whatever is not handed back below is destroyed on
    // return.
    ListingLease taken = std::move(lease);
    if (!taken.connection_) return;
    auto* remote = std::get_if<RemoteLocation>(&location);
    if (remote == nullptr || remote->connection) return;
    // The file system points at the connection, so it goes before the connection changes owner.
    taken.file_system_.reset();
    remote->connection = std::move(taken.connection_);
}

}  // namespace quennel
