// The queue entries of the operations that work on a server: their launchers, which start the
// upload, download and deletion workers as tasks of the service with a file system of their own,
// and the requests that queue them; with them the copy of a server's or an archive's file that is
// opened (fs/open_copy.h). They carry no disk keys (they never wait for a disk) and no journal
// record (they cannot be undone).
#pragma once

#include <vector>

#include "core/task_service.h"
#include "fs/file_system_maker.h"
#include "fs/location_path.h"
#include "fs/open_copy.h"
#include "fs/remote_transfer_jobs.h"
#include "ops/operation_queue.h"

namespace quennel {

// A permanent deletion through the file system the maker gives (a connection of the job's own for
// a server): each item with everything in it (FileSystem::remove_tree), every refused or failed
// name an error of the job; the task's control is asked before each item, and a cancel interrupts
// the making of the file system (its connecting) and its call under way. It asks nothing.
struct RemoveTreesJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpAnswer> answers;
    FileSystemMaker maker;
    std::vector<LocationPath> items;
    FileSystemServices services = {};
};

// `task` is the one the worker runs as: its control cancels and pauses the worker.
void remove_trees_worker(RemoveTreesJob job, const TaskContext& task);

// Running labels "Upload in progress", "Download in progress", "Remote deletion" (and French).
// `connect` is connect_remote when empty (tests give their own).
Launcher launch_upload_job(TaskService& tasks, ConnectionParams params, std::vector<LocalPath> sources, std::string remote_folder,
                           RemoteConnector connect = {});
Launcher launch_download_job(TaskService& tasks, ConnectionParams params, std::vector<DownloadSource> sources, LocalPath destination,
                             bool verify, RemoteConnector connect = {});
Launcher launch_remove_trees_job(TaskService& tasks, FileSystemMaker maker, std::vector<LocationPath> items, FileSystemServices services = {});

// "Send to {connection}", "Receive from {connection}", "Delete on {connection}": the operation is
// queued (it starts at once) and its id returned.
std::uint64_t queue_upload(OperationQueue& queue, TaskService& tasks, ConnectionParams params, std::vector<LocalPath> sources,
                           std::string remote_folder);
std::uint64_t queue_download(OperationQueue& queue, TaskService& tasks, ConnectionParams params, std::vector<DownloadSource> sources,
                             LocalPath destination, bool verify);
std::uint64_t queue_remote_delete(OperationQueue& queue, TaskService& tasks, const ConnectionParams& params, std::vector<LocationPath> items,
                                  FileSystemServices services = {});

// The copy of a file to open, labelled `label` (its running label too): a Download from a server,
// else an Extract; it starts at once, beside every other operation. Returns the operation's id.
std::uint64_t queue_open_copy(OperationQueue& queue, TaskService& tasks, OpenCopyJob job, bool from_server, std::string label);

}  // namespace quennel
