#include "fs/file_system_maker.h"

#include "fs/archive_file_system.h"
#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"

namespace quennel {

FileSystemMaker local_file_system_maker() {
    return [](const FileSystemServices&, const CancelToken&) -> Result<ReachedFileSystem> {
        // The one local file system holds no state: shared without an owner.
        return ReachedFileSystem{std::shared_ptr<FileSystem>(std::shared_ptr<FileSystem>(), &local_file_system())};
    };
}

FileSystemMaker remote_file_system_maker(ConnectionParams params) {
    return [params = std::move(params)](const FileSystemServices& services, const CancelToken& stop) -> Result<ReachedFileSystem> {
        Result<std::unique_ptr<RemoteFileSystem>> connected = services.connect(params, stop);
        if (!connected) return make_error(connected.error());
        return ReachedFileSystem{std::make_shared<RemoteConnectionFileSystem>(std::move(*connected))};
    };
}

FileSystemMaker archive_file_system_maker(std::shared_ptr<const ArchiveIndex> index) {
    return [index = std::move(index)](const FileSystemServices& services, const CancelToken&) -> Result<ReachedFileSystem> {
        if (services.archive_reader) return ReachedFileSystem{std::shared_ptr<FileSystem>(services.archive_reader(index))};
        struct Held {
            std::shared_ptr<const ArchiveIndex> index;
            ArchiveFileSystem file_system;
        };
        auto held = std::make_shared<Held>(Held{index, ArchiveFileSystem(*index)});
        return ReachedFileSystem{std::shared_ptr<FileSystem>(held, &held->file_system)};
    };
}

FileSystemMaker file_system_maker_of(const Location& location) {
    if (const auto* remote = std::get_if<RemoteLocation>(&location)) return remote_file_system_maker(remote->params);
    if (const auto* archive = std::get_if<ArchiveIndex>(&location))
        return archive_file_system_maker(std::make_shared<const ArchiveIndex>(*archive));
    return local_file_system_maker();
}

}  // namespace quennel
