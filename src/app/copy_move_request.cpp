// The App's copy and move requests (copy_move_request.h).
//
// Index of this file:
// [SECTION] Queueing a local copy or move
// [SECTION] To the other pane
// [SECTION] Clipboard paste
// [SECTION] Files dropped onto the window
#include "app/copy_move_request.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "app/archive_requests.h"
#include "core/path_text.h"
#include "fs/location_path.h"
#include "ops/local_copy_move.h"
#include "ops/local_operations.h"
#include "ops/ops_texts.h"
#include "ops/other_pane_request.h"
#include "ops/remote_operations.h"
#include "pane/listing.h"

namespace quennel {

namespace {

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// The edges count as inside, so a point on the border shared by two areas lies in both, and the
// one tested first gets it.
bool holds(const RowRect& rect, float x, float y) { return x >= rect.min_x && x <= rect.max_x && y >= rect.min_y && y <= rect.max_y; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Queueing a local copy or move
//-----------------------------------------------------------------------------

bool enqueue_copy_move(App& app, bool is_move, std::vector<PathString> sources, PathString destination) {
    // Turns the texts into LocalPath values and passes them to the other overload, so that both
    // ways in go through the same check for a copy into itself.
    std::optional<std::vector<LocalPath>> local_sources = local_paths_of(sources);
    std::optional<LocalPath> folder = LocalPath::from_text(destination);
    if (!local_sources || !folder) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), not_a_local_folder_text());
        return false;
    }
    return enqueue_copy_move(app, is_move, std::move(*local_sources), std::move(*folder));
}

bool enqueue_copy_move(App& app, bool is_move, std::vector<LocalPath> sources, LocalPath destination) {
    // Has to come before the queueing, which moves the sources and the destination away.
    if (std::optional<std::string> refusal = copy_move_into_itself(sources, destination, is_move)) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), std::move(*refusal));
        return false;
    }
    queue_copy_move(app.operations, app.tasks, is_move, std::move(sources), std::move(destination), app.config.verify_after_copy);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] To the other pane
//-----------------------------------------------------------------------------

namespace {

// What a plan decided: its message box, or its one operation queued. `source` is the tab the plan
// copies out of (none for paths of the local file system).
void carry_out_plan(App& app, const Tab* source, OtherPanePlan plan) {
    // Each branch handles one alternative of the plan. There is no final else, so an alternative
    // not named here does nothing at all.
    if (auto* refused = std::get_if<OtherPanePlan::Refused>(&plan.value)) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), std::move(refused->text));
    } else if (auto* local = std::get_if<OtherPanePlan::LocalCopyMove>(&plan.value)) {
        enqueue_copy_move(app, local->is_move, std::move(local->sources), std::move(local->destination));
    } else if (auto* extract = std::get_if<OtherPanePlan::Extract>(&plan.value)) {
        // Extraction reads from the source tab itself, hence the pointer; with none given, an
        // extract plan is ignored.
        if (source != nullptr) queue_copy_out_of_archive(app, *source, std::move(extract->destination));
    } else if (auto* upload = std::get_if<OtherPanePlan::Upload>(&plan.value)) {
        queue_upload(app.operations, app.tasks, std::move(upload->params), std::move(upload->sources), upload->remote_folder.str());
    } else if (auto* download = std::get_if<OtherPanePlan::Download>(&plan.value)) {
        // The plan's entries are rebuilt as the queue's own type. Names are moved out of the plan,
        // which is not read again.
        std::vector<DownloadSource> items;
        for (RemoteSelectionEntry& entry : download->items)
            items.push_back({entry.remote_path.str(), std::move(entry.name), entry.size, entry.is_dir});
        queue_download(app.operations, app.tasks, std::move(download->params), std::move(items), std::move(download->destination),
                       app.config.verify_after_copy);
    }
}

}  // namespace

void request_copy_move_to_other_pane(App& app, bool is_move) {
    // Both tabs are held by reference and source is still used while the plan is carried out, so
    // neither pane's tabs may change in between.
    const Tab& source = active_tab(pane_of(app, app.active_side));
    const Tab& destination = active_tab(pane_of(app, other_side(app.active_side)));
    carry_out_plan(app, &source, plan_copy_move_to_other_pane(source, destination, is_move));
}

//-----------------------------------------------------------------------------
// [SECTION] Clipboard paste
//-----------------------------------------------------------------------------

void paste_clipboard(App& app) {
    // An empty list is reset to no clipboard, so the two cases look alike afterwards.
    if (!app.clipboard || app.clipboard->empty()) {
        app.clipboard.reset();
        return;
    }
    // The clipboard is emptied up front and put back on the two refusals below. clipboard_cut is
    // left as it was, so a clipboard put back after a cut is still pasted as a move.
    std::vector<PathString> paths = std::move(*app.clipboard);
    app.clipboard.reset();
    const bool cut = app.clipboard_cut;
    const Tab& tab = active_tab(active_pane(app));
    if (!is_local(tab)) {
        app.clipboard = std::move(paths);
        open_message_box(app, tr(ops_texts::action_not_allowed_title), tr(app_texts::clipboard_refusal));
        return;
    }
    // A refused paste keeps the clipboard for a paste elsewhere.
    std::vector<PathString> kept = paths;
    // The call takes paths by move, so the copy in kept is what can be put back. A false result
    // means that nothing was queued.
    if (!enqueue_copy_move(app, cut, std::move(paths), tab.path)) app.clipboard = std::move(kept);
}

//-----------------------------------------------------------------------------
// [SECTION] Files dropped onto the window
//-----------------------------------------------------------------------------

std::optional<FileDropPlace> file_drop_place(const App& app, const PaneHitAreas& left, const PaneHitAreas& right, float x, float y) {
    // Left is tested first and the first pane holding the point decides, so a point on a border
    // common to both goes to the left pane.
    for (const Side side : {Side::Left, Side::Right}) {
        const PaneHitAreas& areas = side == Side::Left ? left : right;
        if (!holds(areas.pane, x, y)) continue;
        const Tab& tab = active_tab(pane_of(app, side));
        for (const auto& [position, rect] : areas.rows) {
            // The rows come from the last frame and the entries may have changed since. If five
            // rows were drawn and three entries remain, positions 3 and 4 are skipped instead of
            // read past the end.
            if (position >= tab.entries.size() || !holds(rect, x, y)) continue;
            const FileEntry& entry = tab.entries[position];
            if (entry.is_dir || entry.is_parent) return FileDropPlace{side, entry.path()};
            // The point is on a file's row. The search ends and the drop goes to the tab's own
            // folder.
            break;
        }
        return FileDropPlace{side, tab.path};
    }
    return std::nullopt;
}

void drop_files_onto_panes(App& app, std::vector<PathString> paths, std::optional<FileDropPlace> place) {
    // Paths that are not absolute are dropped silently and the rest go on. If none are left, the
    // function returns before the active side changes.
    std::erase_if(paths, [](const PathString& path) { return !is_absolute_path(path); });
    if (paths.empty()) return;
    if (!place) return;
    // Set before the plan is made, so the pane becomes active even when the plan ends in a message
    // box.
    app.active_side = place->side;
    const Tab& tab = active_tab(pane_of(app, place->side));
    // The dropped paths belong to no tab, so the source is null. The false asks for a copy, which
    // leaves the other application's files in place.
    carry_out_plan(app, nullptr, plan_copy_move_of_local_paths(paths, tab, place->folder, false));
}

}  // namespace quennel
