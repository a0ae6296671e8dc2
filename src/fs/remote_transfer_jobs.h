// Uploads (local items into a remote folder) and downloads (remote items into a local folder, each
// file optionally checked against the ".sha256" the server publishes beside it): runs of the
// transfer engine (fs/transfer_engine.h) over a connection the job opens for itself. They run on a
// task's thread, never on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"
#include "remote/connect_remote.h"
#include "remote/remote_file_system.h"

namespace quennel {

// One selected remote entry to download.
struct DownloadSource {
    std::string remote_path;  // absolute
    std::string name;
    std::uint64_t size = 0;  // from the listing
    bool is_dir = false;
};

struct UploadJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpAnswer> answers;
    ConnectionParams params;
    std::vector<LocalPath> sources;  // files or folders, as selected
    std::string remote_folder;       // absolute
    RemoteConnector connect = {};    // connect_remote when empty
};

struct DownloadJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpAnswer> answers;
    ConnectionParams params;
    std::vector<DownloadSource> sources;
    LocalPath destination;
    bool verify = false;  // check each file against the server's "<file>.sha256"
    RemoteConnector connect = {};
};

// A chosen local item is taken as its link points; below it no symbolic link is followed. Several
// files go at once where the backend asks for it, each beyond the first over a connection of its
// own. A connection that cannot be opened is one error and Finished.
void upload_worker(UploadJob job, const TaskContext& task);
// Links below a chosen folder to files are fetched as the files they point to.
void download_worker(DownloadJob job, const TaskContext& task);

}  // namespace quennel
