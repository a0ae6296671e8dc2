/*
 * Turns a connection that is already made into a tab that owns it, then starts the listings once
 * that tab and its side are active.
 */
#include "app/remote_tab_requests.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "pane/listing.h"

namespace quennel {

void open_remote_tab(App& app, Side side, ConnectionParams params, std::unique_ptr<RemoteFileSystem> connection) {
    if (std::optional<std::string> notice = password_in_clear_notice(params)) set_status_message_owned(app, std::move(*notice));
    RemoteLocation remote;
    // The root is worked out here because the next line moves params away.
    remote.root = remote_root_path(params);
    remote.params = std::move(params);
    remote.connection = std::move(connection);
    Pane& pane = pane_of(app, side);
    pane.tabs.push_back(new_remote_tab(std::move(remote), app.config.show_hidden));
    pane.active = pane.tabs.size() - 1;
    app.active_side = side;
    run_tab_listings(app);
}

}  // namespace quennel
