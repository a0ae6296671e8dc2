// What remote tabs ask of their servers beyond listing: a new folder, a rename, a deletion, and the
// opening of a remote file (fetched into the temporary folder "quennel_open", then handed to its
// default application). Each runs as a task with a connection of its own (remote/remote_changes.h);
// the window goes on drawing, and the logic pass takes the outcome in: the tab's folder is listed
// again with the new or renamed entry selected, or the failure is shown in the message box.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "platform/local_files.h"
#include "remote/remote_changes.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

// One change on its way.
struct PendingRemoteChange {
    Receiver<RemoteChangeOutcome> receiver;
    Side side = Side::Left;
    PathString folder;                  // the tab path listed again afterwards
    std::optional<PathString> select;   // the entry then selected
    std::string failure_title;          // the message box's title for a failure
    std::optional<LocalPath> open_after;  // a fetched file, handed to its default application
};

// The App's remote-tab requests (App::remote_tab_jobs).
struct RemoteTabJobs {
    std::vector<PendingRemoteChange> pending;
    // Tests put their own way of connecting here; none: connect_remote.
    RemoteConnector connect;
};

// A new remote tab at the connection's root, appended to the pane of that side and made active; its
// listing is asked of the server by a task.
void open_remote_tab(App& app, Side side, ConnectionParams params, std::unique_ptr<RemoteFileSystem> connection);

// Starts a change of the remote tab of that side. `folder` is the tab path re-listed when it ends.
void start_remote_tab_change(App& app, Side side, RemoteChange change, PathString folder, std::optional<PathString> select,
                             std::string failure_title);

// Fetches the file at the remote tab's path into "quennel_open" (replacing an earlier copy), then
// opens that copy.
void open_remote_file(App& app, Side side, std::string_view tab_path);

// Takes in the outcomes that have come, without waiting; true while some are still on their way.
bool take_remote_tab_results(App& app);

}  // namespace quennel
