#include "fs/remote_transfer_jobs.h"

#include <sys/stat.h>

#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"
#include "fs/transfer_engine.h"
#include "remote/connect_remote.h"

namespace quennel {

namespace {

using quennelops::OpEvent;

Result<std::unique_ptr<RemoteFileSystem>> open_connection(const RemoteConnector& connect, const ConnectionParams& params) {
    return connect ? connect(params) : connect_remote(params);
}

// The job's server as a file system, or the connection's failure reported against `at`.
std::unique_ptr<FileSystem> open_server(const RemoteConnector& connect, const ConnectionParams& params, const Sender<OpEvent>& events,
                                        const PathString& at) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(connect, params);
    if (!connection) {
        events.send(OpEvent::Error{at, remote_connect_failure_text(connection.error())});
        events.send(OpEvent::Finished{0, 1});
        return nullptr;
    }
    return std::make_unique<RemoteConnectionFileSystem>(std::move(*connection));
}

FileSystemOpener server_opener(RemoteConnector connect, ConnectionParams params) {
    return [connect = std::move(connect), params = std::move(params)]() -> Result<std::unique_ptr<FileSystem>> {
        Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(connect, params);
        if (!connection) return make_error(connection.error());
        return std::unique_ptr<FileSystem>(std::make_unique<RemoteConnectionFileSystem>(std::move(*connection)));
    };
}

std::string_view last_name(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    return slash == PathString::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

}  // namespace

void upload_worker(UploadJob job, HelperTeam& helpers) {
    std::unique_ptr<FileSystem> server = open_server(job.connect, job.params, job.events, job.remote_folder);
    if (!server) return;
    const std::optional<RemotePath> folder = RemotePath::from_text(job.remote_folder.empty() ? "/" : job.remote_folder);
    TransferJob run{std::move(job.events), make_transfer_cancel(std::move(job.commands)), &local_file_system(), server.get(), {},
                    LocationPath(folder.value_or(*RemotePath::from_text("/")))};
    for (const LocalPath& source : job.sources) {
        const std::string_view name = last_name(source.str());
        if (!is_plain_name(name)) continue;  // "/" itself
        // The chosen item as its link points.
        std::optional<ItemInfo> info;
        struct stat st {};
        if (::stat(source.c_str(), &st) == 0) {
            info = ItemInfo{S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size), std::nullopt,
                            S_ISDIR(st.st_mode) ? ItemType::Folder : ItemType::File};
        }
        run.sources.push_back({source, std::string(name), info});
    }
    run.open_destination = server_opener(std::move(job.connect), std::move(job.params));
    run_transfer(std::move(run), helpers);
}

void download_worker(DownloadJob job, HelperTeam& helpers) {
    std::unique_ptr<FileSystem> server = open_server(job.connect, job.params, job.events, job.destination.str());
    if (!server) return;
    TransferJob run{std::move(job.events), make_transfer_cancel(std::move(job.commands)), server.get(), &local_file_system(), {},
                    job.destination};
    run.verify = job.verify;
    run.links_as_files = true;
    run.name_targets = true;
    for (const DownloadSource& source : job.sources) {
        std::optional<RemotePath> path = RemotePath::from_text(source.remote_path);
        if (!path) continue;
        run.sources.push_back({*path, source.name,
                               ItemInfo{source.is_dir ? 0 : source.size, std::nullopt, source.is_dir ? ItemType::Folder : ItemType::File}});
    }
    run_transfer(std::move(run), helpers);
}

}  // namespace quennel
