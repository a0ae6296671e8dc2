// A remote location's file system, over its connection (RemoteFileSystem, the protocols' seam).
//
// Every call may wait on the network: it is never to be made on the UI thread. A remote tab's
// listings run on the background listing path (pane/listing.h), over a connection the tab lends the
// listing task (fs/location.h: ListingLease).
//
// Every call is one of the connection's (RemoteFileSystem): stat, streaming reads and writes, and
// writes that go to a temporary name in the target's folder, renamed once whole. Names a server
// lists that are not plain names are dropped, so that no path outside the folder is ever made from
// them.
#pragma once

#include <atomic>

#include "fs/file_system.h"
#include "fs/local_file_system.h"
#include "remote/remote_file_system.h"
#include "remote/remote_location.h"

namespace quennel {

class RemoteConnectionFileSystem final : public FileSystem {
public:
    // The connection may be null (a closed connection): a listing then fails with "Not connected",
    // every other call with "Connection closed.".
    explicit RemoteConnectionFileSystem(RemoteFileSystem* connection) : connection_(connection) {}
    // Over a connection of its own, closed with it (a transfer job's).
    explicit RemoteConnectionFileSystem(std::unique_ptr<RemoteFileSystem> owned) : owned_(std::move(owned)), connection_(owned_.get()) {}

    Status list_dir(const LocationPath& folder, const ListOptions& options, ListingSink& sink) override;
    Result<ItemInfo> stat(const LocationPath& path) override;
    Result<std::unique_ptr<InputStream>> open_read(const LocationPath& path) override;
    Status write_file(const LocationPath& path, std::string_view content) override;
    Status create_file(const LocationPath& path) override;
    Status make_dir(const LocationPath& path) override;
    Status rename(const LocationPath& from, const LocationPath& to) override;
    Status remove(const LocationPath& path) override;
    Status remove_folder(const LocationPath& path) override;
    Status rename_folder(const LocationPath& from, const LocationPath& to) override;
    Status remove_temporary(const LocationPath& temporary) override;
    Result<std::unique_ptr<OutputStream>> open_write(const LocationPath& path, const WriteOptions& options) override;
    // The connection's own upload of a local file into its stream, and its own download into a
    // local file system's stream; its interrupt and its files at once.
    std::optional<TransferResult> copy(const LocationPath& source, OutputStream& out, ProgressCounter& progress,
                                       const TaskContext& task) override;
    void interrupt() override;
    std::size_t files_at_once() const override;

private:
    std::unique_ptr<RemoteFileSystem> owned_;
    RemoteFileSystem* connection_;
    // Set by interrupt(): a connection closed by a cancel is never opened again for a listing.
    std::atomic<bool> interrupted_ = false;
};

}  // namespace quennel
