// What remote tabs do beyond what every tab does: a new remote tab, and the opening of a remote file
// (fetched into the temporary folder "quennel_open" through the file-system layer by a name-change
// task, app/file_requests.h, then handed to its default application).
#pragma once

#include <memory>
#include <string_view>

#include "remote/connect_remote.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

// The App's remote-tab settings (App::remote_tab_jobs).
struct RemoteTabJobs {
    // Tests put their own way of connecting here; none: connect_remote.
    RemoteConnector connect;
};

// A new remote tab at the connection's root, appended to the pane of that side and made active; its
// listing is asked of the server by a task.
void open_remote_tab(App& app, Side side, ConnectionParams params, std::unique_ptr<RemoteFileSystem> connection);

// Fetches the file at the remote tab's path into "quennel_open" (replacing an earlier copy), then
// opens that copy.
void open_remote_file(App& app, Side side, std::string_view tab_path);

}  // namespace quennel
