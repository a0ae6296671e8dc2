/*
 * Prepares uploads and downloads for the transfer engine. Each worker connects through
 * reach_for_operation, turns the chosen items into transfer sources and runs the engine on its own
 * thread. `server` owns the file system the run points to, so it stays alive until run_transfer
 * returns. An upload also hands the engine two functions: one opens further connections for
 * parallel files, the other removes a partial file over a fresh connection.
 */
#include "fs/remote_transfer_jobs.h"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "core/path_text.h"
#include "fs/file_system_maker.h"
#include "fs/local_file_system.h"
#include "fs/transfer_engine.h"
#include "remote/connect_remote.h"
#include "remote/leftover_temporaries.h"

namespace quennel {

namespace {

using quennelops::OpEvent;

// A test's connector, else connect_remote.
FileSystemServices services_of(const RemoteConnector& connect) {
    FileSystemServices services;
    if (connect) services.connect = connect;
    return services;
}

// Removes a canceled upload's temporary over a fresh connection, as a task beside the job; the job
// waits for it until `deadline`. The temporary is recorded first (leftover_temporaries.h) and
// forgotten once gone, so that what a stalled server keeps is removed at a later connection. The
// task is bounded by the connection's own time limits, and a cancel (the program's end) closes it.
std::function<bool(const LocationPath&, std::chrono::steady_clock::time_point)> remover_after_cancel(const TaskContext& task,
                                                                                                     FileSystemServices services,
                                                                                                     ConnectionParams params) {
    return [task, services = std::move(services), params = std::move(params)](const LocationPath& temporary,
                                                                              std::chrono::steady_clock::time_point deadline) {
        const RemotePath* remote = remote_path_of(temporary);
        // True stands for "nothing left behind", so the engine reports no partial file.
        if (!remote) return true;
        struct Outcome {
            std::mutex mutex;
            std::condition_variable changed;
            bool done = false;
            bool removed = false;
        };
        // Shared, because the wait below can end at the deadline while the task still runs. The
        // task's body holds copies of everything it uses and nothing of this call's stack.
        auto outcome = std::make_shared<Outcome>();
        const std::string path = remote->str();
        (void)record_leftover_temporary(params, path);
        TaskStart start;
        start.name = "temporary removal";
        start.shutdown_wait = std::chrono::milliseconds(500);
        start.body = [outcome, services, params, temporary, path](TaskContext& removal) {
            bool removed = false;
            // Made with the removal task's own context: the job's may already be canceled, which
            // would end this connection as well.
            if (Result<ReachedFileSystem> server = remote_file_system_maker(params)(services, removal)) {
                removed = server->file_system->remove_temporary(temporary).ok();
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
        // False after the deadline makes the engine report a partial file, although the task may
        // still remove it later.
        return outcome->removed;
    };
}

}  // namespace

void upload_worker(UploadJob job, const TaskContext& task) {
    const FileSystemServices services = services_of(job.connect);
    const std::optional<ReachedFileSystem> server =
        reach_for_operation(remote_file_system_maker(job.params), services, job.events, job.remote_folder, task);
    if (!server) return;
    // Text that from_text refuses falls back to the root, just as an empty one does: "docs"
    // without a leading slash gives "/".
    const std::optional<RemotePath> folder = RemotePath::from_text(job.remote_folder.empty() ? "/" : job.remote_folder);
    // The channels are moved only now, because reach_for_operation above still needs job.events.
    TransferJob run{std::move(job.events),
                    std::move(job.answers),
                    &local_file_system(),
                    server->file_system.get(),
                    {},
                    LocationPath(folder.value_or(*RemotePath::from_text("/")))};
    for (const LocalPath& source : job.sources) {
        const std::string_view name = path_file_name(source.str());
        if (!is_plain_name(name)) continue;  // "/" itself
        // The chosen item as its link points.
        std::optional<ItemInfo> info;
        struct stat st {};
        // When stat fails, `info` stays empty; the planner then looks at the item itself and
        // reports the failure as a problem of that item.
        if (::stat(source.c_str(), &st) == 0) {
            info = ItemInfo{S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size), std::nullopt,
                            S_ISDIR(st.st_mode) ? ItemType::Folder : ItemType::File};
        }
        run.sources.push_back({source, std::string(name), info});
    }
    // Takes a copy of the parameters, so it has to come before the next line, which moves them
    // away.
    run.remove_after_cancel = remover_after_cancel(task, services, job.params);
    run.open_destination = remote_file_system_maker(std::move(job.params));
    run.services = services;
    run_transfer(std::move(run), task);
}

void download_worker(DownloadJob job, const TaskContext& task) {
    const std::optional<ReachedFileSystem> server =
        reach_for_operation(remote_file_system_maker(job.params), services_of(job.connect), job.events, job.destination.str(), task);
    if (!server) return;
    // No open_destination is set for a download, so run_transfer keeps to one lane and fetches the
    // files one after another.
    TransferJob run{std::move(job.events), std::move(job.answers), server->file_system.get(), &local_file_system(), {}, job.destination};
    run.verify = job.verify;
    run.links_as_files = true;
    // Events then name the local target instead of the path on the server.
    run.name_targets = true;
    for (const DownloadSource& source : job.sources) {
        std::optional<RemotePath> path = RemotePath::from_text(source.remote_path);
        if (!path) continue;
        // The details come from the listing, which saves the planner a stat for each chosen item.
        // A folder goes in with size 0, so the total counts only files.
        run.sources.push_back(
            {*path, source.name, ItemInfo{source.is_dir ? 0 : source.size, std::nullopt, source.is_dir ? ItemType::Folder : ItemType::File}});
    }
    run_transfer(std::move(run), task);
}

}  // namespace quennel
