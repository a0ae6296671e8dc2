#include "app/search_requests.h"

#include "app/app.h"
#include "app/pane_actions.h"
#include "core/text.h"
#include "pane/navigation.h"
#include "pane/pane_texts.h"
#include "tools/search_state.h"
#include "tools/tools_texts.h"

namespace quennel {

void open_search_dialog(App& app) {
    close_search(app.search);
    app.search = new_search_state(active_tab(active_pane(app)).path);
}

bool poll_search_job(App& app) {
    if (!app.search) return false;
    poll_search_job(*app.search);
    return app.search->running;
}

void show_search_hit_in_panel(App& app, const PathString& path) {
    const std::optional<std::string> folder = path_parent(path);
    if (!folder) return;
    navigate_to(active_tab(active_pane(app)), *folder, app.config.show_hidden);
    select_entry_by_path(app, app.active_side, path);
}

void open_search_hit_at_line(App& app, const PathString& path, std::uint32_t line) {
    // The built-in editor opens the file here and goes to the line (open_in_editor, then
    // goto_editor_line when it edits the document); until it is part of the build, a content hit
    // is shown in the panel like a name-only hit.
    (void)line;
    show_search_hit_in_panel(app, path);
}

void carry_out_search_requests(App& app, SearchWindowRequests&& requests) {
    if (!app.search) return;
    if (requests.close) {
        close_search(app.search);
        return;
    }
    if (requests.cancel) cancel_search(*app.search);
    if (requests.start) {
        if (std::optional<std::string> refused = start_search(*app.search, app.tasks, app.repaint)) {
            open_message_box_with_text(app, tr(tools_texts::search_refused_title), fill(tr(pane_texts::not_an_accessible_folder), {*refused}));
        }
    }
    if (requests.show_in_panel) show_search_hit_in_panel(app, *requests.show_in_panel);
    if (requests.open_at_line) open_search_hit_at_line(app, requests.open_at_line->path, requests.open_at_line->line);
}

}  // namespace quennel
