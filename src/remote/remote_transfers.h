// The queued jobs that work on a server: uploads (local items into a remote folder), downloads
// (remote items into a local folder, each file optionally checked against the ".sha256" the server
// publishes beside it) and remote deletions. Each worker opens its own connection, plans, carries
// its items out one by one (an upload several files at once, over connections of their own, where
// the backend asks for it), reports through OpEvent and obeys OpCommand. They run on a task's
// thread, never on the UI thread.
//
// Index of this file:
// [SECTION] Jobs and planned items
// [SECTION] Planning
// [SECTION] Workers
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"
#include "remote/remote_changes.h"
#include "remote/remote_file_system.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Jobs and planned items
//-----------------------------------------------------------------------------

// One selected remote entry to download.
struct DownloadSource {
    std::string remote_path;  // absolute
    std::string name;
    std::uint64_t size = 0;  // from the listing
    bool is_dir = false;
};

struct RemoteDeleteItem {
    std::string remote_path;  // absolute
    bool is_dir = false;
};

struct UploadJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpCommand> commands;
    ConnectionParams params;
    std::vector<LocalPath> sources;  // files or folders, as selected
    std::string remote_folder;       // absolute
    RemoteConnector connect = {};    // connect_remote when empty
};

struct DownloadJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpCommand> commands;
    ConnectionParams params;
    std::vector<DownloadSource> sources;
    LocalPath destination;
    bool verify = false;  // check each file against the server's "<file>.sha256"
    RemoteConnector connect = {};
};

struct RemoteDeleteJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpCommand> commands;
    ConnectionParams params;
    std::vector<RemoteDeleteItem> items;
    RemoteConnector connect = {};
};

// One planned unit of an upload or a download.
struct TransferItem {
    std::string remote_path;
    LocalPath local_path;
    std::uint64_t size = 0;  // 0 for folders
    bool is_dir = false;     // a folder to make rather than a file to move
};

// What planning could not take in: reported as an error of the item's path, never silently left
// out.
struct PlanProblem {
    PathString path;  // a local path, or a remote path as text
    std::string message;
};

struct TransferPlan {
    std::vector<TransferItem> items;  // pre-order: a folder before its contents
    std::vector<PlanProblem> problems;
};

//-----------------------------------------------------------------------------
// [SECTION] Planning
//-----------------------------------------------------------------------------

// The local item and, for a folder, everything below it in byte order of the names. The item
// itself is taken as its link points; below it no symbolic link is followed (a link is a problem,
// "not followed"), an unreadable folder or entry is a problem, and a name the server could not take
// (is_safe_remote_name) is a problem with everything below it.
void collect_local_upload_items(const LocalPath& local, const std::string& remote, TransferPlan& plan);

// The remote item and, for a folder, everything below it in the server's order. A folder whose
// listing fails is a problem (it is still made locally), as is every name the connection or this
// walk refuses: one that is not exactly one plain local name never reaches a local path.
void collect_remote_download_items(RemoteFileSystem& connection, const std::string& remote, const LocalPath& local, bool is_dir,
                                   std::uint64_t size, TransferPlan& plan);

// A name that makes exactly one local path component: not empty, not "." or "..", without "/",
// "\\" or NUL.
bool is_plain_local_name(std::string_view name);

//-----------------------------------------------------------------------------
// [SECTION] Workers
//-----------------------------------------------------------------------------

// Thread bodies; everything they report goes through the job's events. `helpers` runs the job's
// progress ticker (a Progress of the running file every 150 ms), or an upload's lanes.
void upload_worker(UploadJob job, HelperTeam& helpers);
void download_worker(DownloadJob job, HelperTeam& helpers);
void remote_delete_worker(RemoteDeleteJob job);

}  // namespace quennel
