#include "app/remote_tab_requests.h"

#include <cerrno>
#include <span>
#include <vector>

#include <sys/stat.h>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/pane_actions.h"
#include "core/text.h"
#include "fs/local_file_system.h"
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

void open_remote_file(App& app, Side side, std::string_view tab_path) {
    const Tab& tab = active_tab(pane_of(app, side));
    if (remote_of(tab) == nullptr) return;
    const std::string_view cannot_open = tr(app_texts::cannot_open);
    std::optional<LocationPath> remote_path = location_path_in(tab.location, tab_path);
    const std::string_view name = path_file_name(tab_path);
    if (!remote_path || name.empty()) return open_message_box(app, cannot_open, not_in_this_location_text());
    Result<PathString> folder = open_folder();
    if (!folder) return open_message_box(app, cannot_open, folder.error());
    std::optional<LocalPath> local = LocalPath::from_text(join_path(*folder, name));
    if (!local) return open_message_box(app, cannot_open, not_a_local_folder_text());

    PendingNameChange pending;
    pending.kind = PendingNameChange::Kind::Open;
    pending.side = side;
    pending.folder = tab.path;
    pending.failure_title = std::string(tr(remote_texts::cannot_download));
    start_name_change(app, std::move(pending), [from = std::move(*remote_path), to = std::move(*local)](FileSystem& files) -> Result<LocationPath> {
        Result<std::unique_ptr<InputStream>> in = files.open_read(from);
        if (!in) return make_error(in.error());
        // The copy replaces an earlier one of the same name; what fails leaves no part behind.
        Result<std::unique_ptr<OutputStream>> out = local_file_system().open_write(LocationPath(to), WriteOptions{.replace = true});
        if (!out) return make_error(out.error());
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            Result<std::size_t> n = (*in)->read(std::span<char>(buffer));
            if (!n) return make_error(n.error());
            if (*n == 0) break;
            if (Status written = (*out)->write(std::string_view(buffer.data(), *n)); !written) return make_error(written.error());
        }
        if (Status placed = (*out)->commit(); !placed) return make_error(placed.error());
        return LocationPath(to);
    });
}

}  // namespace quennel
