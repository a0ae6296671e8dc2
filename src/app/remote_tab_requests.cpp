#include "app/remote_tab_requests.h"

#include <cerrno>

#include <sys/stat.h>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/frame_logic.h"
#include "app/pane_actions.h"
#include "core/text.h"
#include "fs/location.h"
#include "pane/listing.h"
#include "platform/folders.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

// The folder "quennel_open" of the private temporary folder, made when missing.
Result<PathString> open_folder() {
    Result<PathString> temp = private_temp_dir();
    if (!temp) return make_error(temp.error());
    const PathString folder = join_path(*temp, "quennel_open");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return make_error(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return make_error(os_error_text(ENOTDIR));
    return folder;
}

// The tab of that side shows `folder` of a remote location: listed again, with `select` selected.
void relist(App& app, Side side, const PathString& folder, const std::optional<PathString>& select) {
    Tab& tab = active_tab(pane_of(app, side));
    if (remote_of(tab) == nullptr || !paths_equal(tab.path, folder)) return;
    relist_tab(tab, app.config.show_hidden);
    if (select) select_after_listing(tab, *select);
}

}  // namespace

void open_remote_tab(App& app, Side side, ConnectionParams params, std::unique_ptr<RemoteFileSystem> connection) {
    if (std::optional<std::string> notice = password_in_clear_notice(params)) set_status_message_owned(app, std::move(*notice));
    RemoteLocation remote;
    remote.root = remote_root_path(params);
    remote.params = std::move(params);
    remote.connection = std::move(connection);
    Pane& pane = pane_of(app, side);
    pane.tabs.push_back(new_remote_tab(std::move(remote), app.config.show_hidden));
    pane.active = pane.tabs.size() - 1;
    app.active_side = side;
    run_tab_listings(app);
}

void start_remote_tab_change(App& app, Side side, RemoteChange change, PathString folder, std::optional<PathString> select,
                             std::string failure_title) {
    const RemoteLocation* remote = remote_of(active_tab(pane_of(app, side)));
    if (remote == nullptr) return;
    PendingRemoteChange pending;
    pending.receiver = start_remote_change(app.tasks, remote->params, std::move(change), app.repaint, app.remote_tab_jobs.connect);
    pending.side = side;
    pending.folder = std::move(folder);
    pending.select = std::move(select);
    pending.failure_title = std::move(failure_title);
    app.remote_tab_jobs.pending.push_back(std::move(pending));
}

void open_remote_file(App& app, Side side, std::string_view tab_path) {
    const Tab& tab = active_tab(pane_of(app, side));
    const RemoteLocation* remote = remote_of(tab);
    if (remote == nullptr) return;
    const std::string_view cannot_open = tr(app_texts::cannot_open);
    std::optional<RemotePath> remote_path = remote_path_in(*remote, tab_path);
    const std::string_view name = path_file_name(tab_path);
    if (!remote_path || name.empty()) return open_message_box(app, cannot_open, not_in_this_location_text());
    Result<PathString> folder = open_folder();
    if (!folder) return open_message_box(app, cannot_open, folder.error());
    std::optional<LocalPath> local = LocalPath::from_text(join_path(*folder, name));
    if (!local) return open_message_box(app, cannot_open, not_a_local_folder_text());

    PendingRemoteChange pending;
    pending.receiver = start_remote_change(app.tasks, remote->params, RemoteChange{RemoteChange::Fetch{remote_path->str(), *local}},
                                           app.repaint, app.remote_tab_jobs.connect);
    pending.side = side;
    pending.folder = tab.path;
    pending.failure_title = std::string(tr(remote_texts::cannot_download));
    pending.open_after = std::move(local);
    app.remote_tab_jobs.pending.push_back(std::move(pending));
}

bool take_remote_tab_results(App& app) {
    std::vector<PendingRemoteChange>& pending = app.remote_tab_jobs.pending;
    for (std::size_t i = 0; i < pending.size();) {
        std::optional<RemoteChangeOutcome> outcome = pending[i].receiver.try_recv();
        if (!outcome && !pending[i].receiver.disconnected()) {
            ++i;
            continue;
        }
        PendingRemoteChange done = std::move(pending[i]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        if (!outcome) continue;  // dropped at shutdown
        const bool connect_failed = outcome->stage == RemoteChangeOutcome::Stage::ConnectFailed;
        if (done.open_after) {
            if (connect_failed) {
                open_message_box(app, tr(remote_texts::cannot_connect), outcome->error);
            } else if (!outcome->done()) {
                open_message_box(app, done.failure_title, outcome->error);
            } else if (Status started = app.opener.open(app.tasks, *done.open_after, app.repaint); !started) {
                open_message_box(app, tr(app_texts::cannot_open), started.error());
            }
            continue;
        }
        // Listed again also after a failure: a deletion may have removed part of what it was given.
        relist(app, done.side, done.folder, outcome->done() ? done.select : std::nullopt);
        if (!outcome->done()) {
            open_message_box_with_text(app, done.failure_title, connect_failed ? remote_connect_failure_text(outcome->error) : outcome->error);
        }
    }
    return !pending.empty();
}

}  // namespace quennel
