// Remote deletions: a queued job that opens its own connection and removes the chosen items with
// everything in them, reporting every refused or failed name through OpEvent and obeying
// OpCommand. It runs on a task's thread, never on the UI thread. Uploads and downloads are runs of
// the transfer engine (fs/remote_transfer_jobs.h).
#pragma once

#include <string>
#include <vector>

#include "core/channel.h"
#include "quennelops/op_messages.h"
#include "remote/remote_changes.h"
#include "remote/remote_file_system.h"

namespace quennel {

struct RemoteDeleteItem {
    std::string remote_path;  // absolute
    bool is_dir = false;
};

struct RemoteDeleteJob {
    Sender<quennelops::OpEvent> events;
    Receiver<quennelops::OpCommand> commands;
    ConnectionParams params;
    std::vector<RemoteDeleteItem> items;
    RemoteConnector connect = {};
};

void remote_delete_worker(RemoteDeleteJob job);

}  // namespace quennel
