/*
 * Assembles the App: the settings first, then both panes, the start path, the drives, the About
 * dialog, and last the folder sizes and the pane refresh. A usable active session decides the
 * panes; otherwise the saved paths do, and a start path then navigates whichever pane came out
 * active. The exit save writes the two active tabs' paths, which the next start reads when no
 * session applies.
 */
#include "app/app_creation.h"

#include "app/existing_folder.h"
#include "app/pane_snapshot.h"
#include "core/path_text.h"
#include "pane/navigation.h"
#include "platform/folders.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

PathString stored_folder_or_home(const PathString& stored) {
    return is_existing_local_folder(stored) ? stored : home_dir_or_dot();
}

// Both panes from the active session when it names a filled slot; true when they were.
bool restore_active_session(App& app) {
    const std::optional<std::uint64_t> slot = app.config.active_session;
    // The slot index comes from the settings, so it is checked against the list before use: with 9
    // entries, 8 passes and 9 is refused. The bounds test must stay ahead of the last one, which
    // reads the entry.
    if (!slot || *slot >= app.config.sessions.size() || !app.config.sessions[*slot]) return false;
    const TabSession session = clone_tab_session(*app.config.sessions[*slot]);
    app.left_pane = restore_pane_from_snapshot(session.left, app.config.show_hidden);
    app.right_pane = restore_pane_from_snapshot(session.right, app.config.show_hidden);
    app.active_side = session.active_side;
    app.config.view_mode = session.view_mode;
    return true;
}

}  // namespace

void open_start_path(App& app, const PathString& start_path) {
    const bool is_folder = is_existing_local_folder(start_path);
    std::optional<PathString> target;
    if (is_folder) {
        target = start_path;
    } else {
        target = path_parent(start_path);
    }
    if (!target || !is_existing_local_folder(*target)) return;
    Tab& tab = active_tab(active_pane(app));
    navigate_to(tab, *target, app.config.show_hidden);
    if (is_folder) return;
    // The cursor moves only if the listing holds the file. If it does not, for instance because
    // the file no longer exists, the folder stays open and nothing is added to the selection.
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (tab.entries[i].is_parent || !paths_equal(tab.entries[i].path(), start_path)) continue;
        tab.cursor = i;
        tab.selection.insert(tab.entries[i].path());
        tab.scroll_to_cursor = true;
        return;
    }
}

std::unique_ptr<App> create_app(const CreationContext& context, AppConfig config, std::optional<PathString> start_path) {
    auto app = std::make_unique<App>();
    app->config = std::move(config);

    if (!restore_active_session(*app)) {
        PathString left = stored_folder_or_home(app->config.left_path);
        PathString right = stored_folder_or_home(app->config.right_path);
        app->left_pane = new_pane_with_tab(std::move(left), app->config.show_hidden);
        app->right_pane = new_pane_with_tab(std::move(right), app->config.show_hidden);
        app->active_side = Side::Left;
    }

    if (start_path) open_start_path(*app, *start_path);

    app->drives = list_drives(app->tasks);
    app->drives_listed_at = AppClock::now();

    if (!app->config.hide_about_on_startup) app->modal = ModalDialog(ModalDialog::About{});

    app->folder_sizes = new_folder_size_cache(app->tasks);
    app->repaint = context.repaint;
    app->refresh = create_pane_refresh(app->tasks, context.repaint);
    app->window_handle = context.window_handle;
    return app;
}

void save_on_exit(App& app) {
    app.config.left_path = active_tab(app.left_pane).path;
    app.config.right_path = active_tab(app.right_pane).path;
    save_config(app.config);
}

}  // namespace quennel
