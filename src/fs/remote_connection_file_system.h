// A remote location's file system, over its connection (RemoteFileSystem, the protocols' seam).
//
// Every call waits on the network: it runs on a task of the service (the background listing path,
// a job), never on the UI thread. The connection is used by one thread at a time.
//
// Names a server lists that are not plain names are dropped and handed to the sink's `refused`, so
// that no path outside the folder is ever made from them. Looking at one item lists its folder;
// reading, writing and creating files go through the transfer jobs, not through this layer.
#pragma once

#include "fs/file_system.h"
#include "remote/remote_location.h"

namespace quennel {

class RemoteConnectionFileSystem final : public FileSystem {
public:
    // The connection may be null (a closed connection): a listing then fails with "Not connected",
    // every other call with "Connection closed.".
    explicit RemoteConnectionFileSystem(RemoteFileSystem* connection) : connection_(connection) {}

    Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) override;
    Result<ItemInfo> stat(const LocationPath& path) override;
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override;
    Status write_file(const LocationPath& path, std::string_view content) override;
    Status create_file(const LocationPath& path) override;
    Status make_dir(const LocationPath& path) override;
    // The server is asked never to replace an existing item.
    Status rename(const LocationPath& from, const LocationPath& to) override;
    // A file, or else an empty folder.
    Status remove(const LocationPath& path) override;

private:
    RemoteFileSystem* connection_;
};

}  // namespace quennel
