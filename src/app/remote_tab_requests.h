// What remote tabs do beyond what every tab does: a new remote tab (a remote file is opened as an
// archived one is, app/open_copy_requests.h).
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

}  // namespace quennel
