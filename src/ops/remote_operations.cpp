/*
 * Builds the queue entries for uploads, downloads, deletions and the copying of a file to open.
 * Each queue function makes the label, wraps a job and its worker in a launcher through
 * launch_operation, and hands both to enqueue_operation, whose id it returns. The worker later
 * runs as a task that owns the job and reports through the job's events. The deletion worker is
 * written out here; the other launchers forward to upload_worker, download_worker and
 * open_copy_worker.
 */
#include "ops/remote_operations.h"

#include "core/text.h"
#include "ops/launch_operation.h"
#include "ops/ops_texts.h"
#include "remote/remote_location.h"
#include "remote/remote_texts.h"

namespace quennel {

Launcher launch_upload_job(TaskService& tasks, ConnectionParams params, std::vector<LocalPath> sources, std::string remote_folder,
                           RemoteConnector connect) {
    // The running label is given as a function, so tr() is called when the label is asked for and
    // not when the launcher is built.
    return launch_operation(
        tasks, [] { return tr(remote_texts::upload_running); },
        UploadJob{{}, {}, std::move(params), std::move(sources), std::move(remote_folder), std::move(connect)},
        [](UploadJob job, TaskContext& task) { upload_worker(std::move(job), task); });
}

Launcher launch_download_job(TaskService& tasks, ConnectionParams params, std::vector<DownloadSource> sources, LocalPath destination,
                             bool verify, RemoteConnector connect) {
    return launch_operation(
        tasks, [] { return tr(remote_texts::download_running); },
        DownloadJob{{}, {}, std::move(params), std::move(sources), std::move(destination), verify, std::move(connect)},
        [](DownloadJob job, TaskContext& task) { download_worker(std::move(job), task); });
}

void remove_trees_worker(RemoveTreesJob job, const TaskContext& task) {
    OperationControl& control = task.control();
    // A cancel ends the connecting too, whatever the server does, and from then on closes the
    // connection at once: a call waiting on a stalled server ends.
    const std::optional<ReachedFileSystem> reached = reach_for_operation(job.maker, job.services, job.events, PathString(), task);
    if (!reached) return;
    FileSystem& files = *reached->file_system;
    // Progress is counted in the items asked for, not in what they contain: a folder of a thousand
    // files is one step.
    const std::uint64_t count = job.items.size();
    job.events.send(OpEvent::Totals{count, 0});
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    for (const LocationPath& item : job.items) {
        // The loop is left here without saying why; the check after it decides between Canceled
        // and Finished.
        if (control.stop_here()) break;
        const bool removed = files.remove_tree(
            item,
            [&](const LocationPath& path, std::string message) {
                if (control.canceled()) return;  // what the interrupt made fail is no error of its own
                job.events.send(OpEvent::Error{path_text(path), std::move(message)});
                // One item can add several errors, one for each name that failed inside it, so
                // done and errors need not add up to count.
                ++errors;
            },
            task);
        // An item whose removal was under way at the cancel is not counted as done, even if
        // remove_tree returned true.
        if (control.canceled()) break;
        if (removed) {
            ++done;
            job.events.send(OpEvent::Progress{path_text(item), done, count, 0, 0});
        }
    }
    // Asked again after the loop, so a cancel that arrives once the last item is removed still
    // ends the job as Canceled.
    if (control.canceled()) {
        job.events.send(OpEvent::Canceled{});
        return;
    }
    job.events.send(OpEvent::Finished{done, errors});
}

Launcher launch_remove_trees_job(TaskService& tasks, FileSystemMaker maker, std::vector<LocationPath> items, FileSystemServices services) {
    // The first two empty braces are the job's events and answers ends, left at their defaults
    // here.
    return launch_operation(
        tasks, [] { return tr(remote_texts::remote_delete_running); },
        RemoveTreesJob{{}, {}, std::move(maker), std::move(items), std::move(services)},
        [](RemoveTreesJob job, TaskContext& task) { remove_trees_worker(std::move(job), task); });
}

std::uint64_t queue_upload(OperationQueue& queue, TaskService& tasks, ConnectionParams params, std::vector<LocalPath> sources,
                           std::string remote_folder) {
    // The label reads params, so it is made in a statement of its own before params is moved into
    // the launcher.
    std::string label = fill(tr(ops_texts::upload_label), {remote_location_label(params)});
    return enqueue_operation(queue, OperationKind::Upload, std::move(label), {}, std::nullopt,
                             launch_upload_job(tasks, std::move(params), std::move(sources), std::move(remote_folder)));
}

std::uint64_t queue_download(OperationQueue& queue, TaskService& tasks, ConnectionParams params, std::vector<DownloadSource> sources,
                             LocalPath destination, bool verify) {
    std::string label = fill(tr(ops_texts::download_label), {remote_location_label(params)});
    return enqueue_operation(queue, OperationKind::Download, std::move(label), {}, std::nullopt,
                             launch_download_job(tasks, std::move(params), std::move(sources), std::move(destination), verify));
}

std::uint64_t queue_remote_delete(OperationQueue& queue, TaskService& tasks, const ConnectionParams& params, std::vector<LocationPath> items,
                                  FileSystemServices services) {
    std::string label = fill(tr(ops_texts::remote_delete_label), {remote_location_label(params)});
    return enqueue_operation(queue, OperationKind::Delete, std::move(label), {}, std::nullopt,
                             launch_remove_trees_job(tasks, remote_file_system_maker(params), std::move(items), std::move(services)));
}

std::uint64_t queue_open_copy(OperationQueue& queue, TaskService& tasks, OpenCopyJob job, bool from_server, std::string label) {
    // Built before the entry is queued: the launcher takes label by name here, and the call below
    // moves it away. In a single call the order of the two would be unspecified.
    Launcher launcher =
        launch_operation(tasks, label, std::move(job), [](OpenCopyJob job, TaskContext& task) { open_copy_worker(std::move(job), task); });
    return enqueue_operation(queue, from_server ? OperationKind::Download : OperationKind::Extract, std::move(label), {}, std::nullopt,
                             std::move(launcher));
}

}  // namespace quennel
