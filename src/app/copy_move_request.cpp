#include "app/copy_move_request.h"

#include "app/app.h"
#include "app/status_message.h"
#include "fs/location_path.h"
#include "ops/copy_move_request.h"
#include "ops/other_pane_request.h"
#include "pane/listing.h"

namespace quennel {

namespace {

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// The workers of uploads, downloads and extractions come with the remote and archive subsystems,
// which are also the only makers of remote and archive tabs.
constexpr TextPair transfer_unavailable{"Les transferts avec les emplacements distants et les archives ne sont pas disponibles dans cette version.",
                                        "Transfers with remote locations and archives are not available in this build."};

constexpr TextPair clipboard_refusal{
    "Presse-papiers non pris en charge pour les emplacements distants/archives. Utilisez Copier (F5) entre les deux panneaux.",
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes."};

}  // namespace

bool enqueue_copy_move(App& app, bool is_move, std::vector<PathString> sources, PathString destination) {
    std::optional<std::vector<LocalPath>> local_sources = local_paths_of(sources);
    std::optional<LocalPath> folder = LocalPath::from_text(destination);
    if (!local_sources || !folder) {
        open_message_box_with_text(app, action_not_allowed_title.get(), not_a_local_folder_text());
        return false;
    }
    return enqueue_copy_move(app, is_move, std::move(*local_sources), std::move(*folder));
}

bool enqueue_copy_move(App& app, bool is_move, std::vector<LocalPath> sources, LocalPath destination) {
    if (std::optional<std::string> refusal = copy_move_into_itself(sources, destination)) {
        open_message_box_with_text(app, action_not_allowed_title.get(), std::move(*refusal));
        return false;
    }
    queue_copy_move(app.operations, app.tasks, is_move, std::move(sources), std::move(destination), app.config.verify_after_copy);
    return true;
}

void request_copy_move_to_other_pane(App& app, bool is_move) {
    const Tab& source = active_tab(pane_of(app, app.active_side));
    const Tab& destination = active_tab(pane_of(app, other_side(app.active_side)));
    OtherPanePlan plan = plan_copy_move_to_other_pane(source, destination, is_move);
    if (auto* refused = std::get_if<OtherPanePlan::Refused>(&plan.value)) {
        open_message_box_with_text(app, action_not_allowed_title.get(), std::move(refused->text));
    } else if (auto* local = std::get_if<OtherPanePlan::LocalCopyMove>(&plan.value)) {
        enqueue_copy_move(app, local->is_move, std::move(local->sources), std::move(local->destination));
    } else if (!std::holds_alternative<OtherPanePlan::Nothing>(plan.value)) {
        open_message_box(app, action_not_allowed_title.get(), transfer_unavailable.get());
    }
}

void paste_clipboard(App& app) {
    if (!app.clipboard || app.clipboard->empty()) {
        app.clipboard.reset();
        return;
    }
    std::vector<PathString> paths = std::move(*app.clipboard);
    app.clipboard.reset();
    const bool cut = app.clipboard_cut;
    const Tab& tab = active_tab(active_pane(app));
    if (!is_local(tab)) {
        app.clipboard = std::move(paths);
        open_message_box(app, action_not_allowed_title.get(), clipboard_refusal.get());
        return;
    }
    // A refused paste keeps the clipboard for a paste elsewhere.
    std::vector<PathString> kept = paths;
    if (!enqueue_copy_move(app, cut, std::move(paths), tab.path)) app.clipboard = std::move(kept);
}

}  // namespace quennel
