/*
 * Starts, advances and ends the comparison held in app.compare. open_compare_dialog creates the
 * state and starts its scan, run_compare_frame takes in results and starts the follow-up work, and
 * carry_out_compare_requests applies what the window asked for. An empty app.compare means that no
 * comparison is open, and both per-frame functions then do nothing.
 */
#include "app/compare_actions.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "core/text.h"
#include "tools/tools_texts.h"

namespace quennel {

void open_compare_dialog(App& app) {
    const std::optional<LocalPath> left = local_folder_of(active_tab(app.left_pane));
    const std::optional<LocalPath> right = local_folder_of(active_tab(app.right_pane));
    if (!left || !right) {
        open_message_box(app, tr(tools_texts::compare_title), tr(tools_texts::compare_local_only));
        return;
    }
    // emplace destroys the old state, so its work has to be stopped first, while the state can
    // still be reached.
    if (app.compare) stop_compare_work(*app.compare, app.tasks);
    app.compare.emplace(*left, *right);
    restart_compare(*app.compare, app.tasks, app.repaint);
}

void run_compare_frame(App& app, WindowHost& host) {
    if (!app.compare) return;
    CompareState& state = *app.compare;
    const bool scan_ended = take_compare_scan_messages(state);
    const bool sync_ended = take_compare_sync_messages(state);
    take_compare_hash_messages(state);
    take_compare_sidecar_result(state);
    if (sync_ended) restart_compare(state, app.tasks, app.repaint);
    if (scan_ended && state.criterion == CompareCriterion::Sha256) start_compare_fingerprints(state, app.tasks, app.repaint);
    // Checked last, so that work started just above also keeps the frames coming.
    if (state.scanning || state.syncing || state.hashing || state.sidecar_job) schedule_progress_repaint(host);
}

void carry_out_compare_requests(App& app, const CompareWindowRequests& requests, CompareCriterion criterion_before) {
    if (!app.compare) return;
    CompareState& state = *app.compare;
    if (requests.stop_scan) stop_compare_scan(state, app.tasks);
    if (requests.stop_hashing) stop_compare_fingerprints(state, app.tasks);
    if (requests.close) {
        stop_compare_work(state, app.tasks);
        app.compare.reset();
        // state refers into app.compare and is gone after the reset, so nothing below may run.
        return;
    }
    if (requests.compare_again && !state.scanning && !state.syncing) restart_compare(state, app.tasks, app.repaint);
    if (requests.apply && compare_can_apply(state)) apply_compare_actions(state, app.tasks, app.repaint);
    if (requests.write_sidecars && compare_can_write_sidecars(state)) write_compare_sidecars(state, app.tasks, app.repaint);
    // Only the change of criterion starts the fingerprints here; staying on Sha256 from frame to
    // frame does not start them again.
    if (state.criterion == CompareCriterion::Sha256 && criterion_before == CompareCriterion::SizeAndDate) {
        start_compare_fingerprints(state, app.tasks, app.repaint);
    }
    if (state.criterion == CompareCriterion::SizeAndDate) state.sha256_written.reset();
}

}  // namespace quennel
