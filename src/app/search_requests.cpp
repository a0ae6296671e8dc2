#include "app/search_requests.h"

#include <chrono>

#include "app/app.h"
#include "app/editor_actions.h"
#include "app/pane_actions.h"
#include "core/text.h"
#include "editor/editor_documents.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/pane_texts.h"
#include "tools/search_state.h"
#include "tools/tools_texts.h"

namespace quennel {

namespace {

// While hits come the window draws 20 frames a second (each costs milliseconds to draw, many more
// with a software renderer on a busy machine): each takes in up to 12 ms of messages, so that the
// backlog of a fast search does not outlast the search by many frames and a frame stays short.
constexpr std::chrono::microseconds window_intake_budget{12000};

void refuse_search_folder(App& app, const std::string& folder) {
    open_message_box_with_text(app, tr(tools_texts::search_refused_title), fill(tr(pane_texts::not_an_accessible_folder), {folder}));
}

}  // namespace

void open_search_dialog(App& app) {
    close_search(app.search, app.tasks);
    // The search walks local folders: a server's or an archive's tab gives no folder to start from,
    // and the field is left empty rather than filled with a location the search would refuse.
    const Tab& tab = active_tab(active_pane(app));
    app.search = new_search_state(is_local(tab) ? tab.path : PathString());
}

bool poll_search_job(App& app) {
    if (!app.search) return false;
    const SearchPoll poll = poll_search_job(*app.search, window_intake_budget);
    // Freed while the search runs only for a new search's first answer (the earlier results); the
    // queues taken in, once it is over.
    if (app.search->replaced || (!app.search->job && !app.search->spent.empty())) free_search_leftovers(*app.search, app.tasks);
    if (poll.refused) refuse_search_folder(app, *poll.refused);
    // Messages left for the next frames: the next frame comes with the next batch's.
    if (app.search->job && app.search->job->left() > 0) app.repaint.after(search_results_repaint_interval);
    return app.search->running;
}

void show_search_hit_in_panel(App& app, const PathString& path) {
    const std::optional<std::string> folder = path_parent(path);
    if (!folder) return;
    Tab& tab = active_tab(active_pane(app));
    navigate_to(tab, *folder, app.config.show_hidden);
    // Selected once the folder's listing is in.
    select_after_listing(tab, path);
}

void open_search_hit_at_line(App& app, const PathString& path, std::uint32_t line) {
    // The editor opens the file and goes to the line once it is read. Hits are local paths: the
    // file is opened as a local one whatever the active tab shows (a server's or an archive's tab
    // would read the path as one of its own).
    Tab local;
    local.path = path_parent(path).value_or(path);
    std::optional<OpenPlan> plan = plan_editor_open(local, app.active_side, path);
    if (!plan) return;
    plan->goto_line = line;
    cancel_editor_opening(app);
    app.editor.opening = start_editor_open(app.tasks, app.repaint, app.editor_services, std::move(*plan));
}

void carry_out_search_requests(App& app, SearchWindowRequests&& requests) {
    if (!app.search) return;
    if (requests.close) {
        close_search(app.search, app.tasks);
        return;
    }
    if (requests.cancel) cancel_search(*app.search, app.tasks);
    if (requests.start) {
        if (std::optional<std::string> refused = start_search(*app.search, app.tasks, app.repaint)) refuse_search_folder(app, *refused);
    }
    if (requests.show_in_panel) show_search_hit_in_panel(app, *requests.show_in_panel);
    if (requests.open_at_line) open_search_hit_at_line(app, requests.open_at_line->path, requests.open_at_line->line);
}

}  // namespace quennel
