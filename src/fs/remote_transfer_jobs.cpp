#include "fs/remote_transfer_jobs.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "core/path_text.h"
#include "fs/local_file_system.h"
#include "fs/remote_connection_file_system.h"
#include "fs/transfer_engine.h"
#include "remote/connect_remote.h"
#include "remote/leftover_temporaries.h"

namespace quennel {

namespace {

using quennelops::OpEvent;

// A test's connector, else connect_remote, ended at once by `stop`.
Result<std::unique_ptr<RemoteFileSystem>> open_connection(const RemoteConnector& connect, const ConnectionParams& params,
                                                          const CancelToken& stop) {
    return connect ? connect(params, stop) : connect_remote(params, stop);
}

// The job's server as a file system, or the connection's failure reported against `at` (Canceled
// when the task's cancel ended it: the queue's, from the job's first instant).
std::unique_ptr<FileSystem> open_server(const RemoteConnector& connect, const ConnectionParams& params, const Sender<OpEvent>& events,
                                        const PathString& at, const TaskContext& task) {
    Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(connect, params, task.cancel_token());
    if (!connection && task.canceled()) {
        events.send(OpEvent::Canceled{});
        return nullptr;
    }
    if (!connection) {
        events.send(OpEvent::Error{at, remote_connect_failure_text(connection.error())});
        events.send(OpEvent::Finished{0, 1});
        return nullptr;
    }
    return std::make_unique<RemoteConnectionFileSystem>(std::move(*connection));
}

FileSystemOpener server_opener(RemoteConnector connect, ConnectionParams params) {
    return [connect = std::move(connect), params = std::move(params)](const CancelToken& stop) -> Result<std::unique_ptr<FileSystem>> {
        Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(connect, params, stop);
        if (!connection) return make_error(connection.error());
        return std::unique_ptr<FileSystem>(std::make_unique<RemoteConnectionFileSystem>(std::move(*connection)));
    };
}

// Removes a canceled upload's temporary over a fresh connection, as a task beside the job; the job
// waits for it until `deadline`. The temporary is recorded first (leftover_temporaries.h) and
// forgotten once gone, so that what a stalled server keeps is removed at a later connection. The
// task is bounded by the connection's own time limits, and a cancel (the program's end) closes it.
std::function<bool(const LocationPath&, std::chrono::steady_clock::time_point)> remover_after_cancel(const TaskContext& task,
                                                                                                     RemoteConnector connect,
                                                                                                     ConnectionParams params) {
    return [task, connect = std::move(connect), params = std::move(params)](const LocationPath& temporary,
                                                                            std::chrono::steady_clock::time_point deadline) {
        const RemotePath* remote = remote_path_of(temporary);
        if (!remote) return true;
        struct Outcome {
            std::mutex mutex;
            std::condition_variable changed;
            bool done = false;
            bool removed = false;
        };
        auto outcome = std::make_shared<Outcome>();
        const std::string path = remote->str();
        (void)record_leftover_temporary(params, path);
        TaskStart start;
        start.name = "temporary removal";
        start.shutdown_wait = std::chrono::milliseconds(500);
        start.body = [outcome, connect, params, path](TaskContext& removal) {
            bool removed = false;
            if (Result<std::unique_ptr<RemoteFileSystem>> connection = open_connection(connect, params, removal.cancel_token())) {
                RemoteFileSystem& server = **connection;
                const InterruptOnCancel close(removal.cancel_token(), server);
                removed = remove_remote_temporary(server, path).ok();
                if (removed) forget_leftover_temporary(params, path);
            }
            std::lock_guard lock(outcome->mutex);
            outcome->done = true;
            outcome->removed = removed;
            outcome->changed.notify_all();
        };
        (void)task.start_beside(std::move(start));
        std::unique_lock lock(outcome->mutex);
        outcome->changed.wait_until(lock, deadline, [&] { return outcome->done; });
        return outcome->removed;
    };
}

}  // namespace

void upload_worker(UploadJob job, const TaskContext& task) {
    std::unique_ptr<FileSystem> server = open_server(job.connect, job.params, job.events, job.remote_folder, task);
    if (!server) return;
    const std::optional<RemotePath> folder = RemotePath::from_text(job.remote_folder.empty() ? "/" : job.remote_folder);
    TransferJob run{std::move(job.events),
                    std::move(job.answers),
                    &local_file_system(),
                    server.get(),
                    {},
                    LocationPath(folder.value_or(*RemotePath::from_text("/")))};
    for (const LocalPath& source : job.sources) {
        const std::string_view name = path_file_name(source.str());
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
    run.remove_after_cancel = remover_after_cancel(task, job.connect, job.params);
    run.open_destination = server_opener(std::move(job.connect), std::move(job.params));
    run_transfer(std::move(run), task);
}

void download_worker(DownloadJob job, const TaskContext& task) {
    std::unique_ptr<FileSystem> server = open_server(job.connect, job.params, job.events, job.destination.str(), task);
    if (!server) return;
    TransferJob run{std::move(job.events), std::move(job.answers), server.get(), &local_file_system(), {}, job.destination};
    run.verify = job.verify;
    run.links_as_files = true;
    run.name_targets = true;
    for (const DownloadSource& source : job.sources) {
        std::optional<RemotePath> path = RemotePath::from_text(source.remote_path);
        if (!path) continue;
        run.sources.push_back(
            {*path, source.name, ItemInfo{source.is_dir ? 0 : source.size, std::nullopt, source.is_dir ? ItemType::Folder : ItemType::File}});
    }
    run_transfer(std::move(run), task);
}

}  // namespace quennel
