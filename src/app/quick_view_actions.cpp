#include "app/quick_view_actions.h"

#include <algorithm>

#include "app/app.h"
#include "fs/file_system_maker.h"
#include "fs/location.h"
#include "pane/selection.h"
#include "view/quick_view_content.h"

namespace quennel {

void open_quick_view(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    const std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.size() != 1) return;
    const PathString& path = paths.front();
    // The listing knows what the entry is: no disk is asked on the UI thread.
    const auto entry = std::find_if(tab.entries.begin(), tab.entries.end(), [&](const FileEntry& e) { return paths_equal(e.path(), path); });
    if (entry != tab.entries.end() && entry->is_dir && !entry->is_link) return;
    close_quick_view(app);
    // The task reads the file through a file system of its own over the tab's location (made with
    // the editor's connections and archive reader).
    app.quick_view =
        start_quick_view(app.tasks, app.repaint, app.thumbnails.decoders, app.editor_services, file_system_maker_of(tab.location), path,
                         location_path_in(tab.location, path), app.max_texture_side, app.next_quick_view_serial++, app.thumbnails.reads);
}

void close_quick_view(App& app) {
    if (!app.quick_view) return;
    cancel_quick_view(app.tasks, *app.quick_view);
    app.quick_view.reset();
}

void take_quick_view_result(App& app) {
    if (app.quick_view) take_quick_view_content(*app.quick_view);
}

}  // namespace quennel
