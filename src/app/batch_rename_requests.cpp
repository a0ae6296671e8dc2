#include "app/batch_rename_requests.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "app/modal_dialog.h"
#include "core/text.h"
#include "fs/fs_texts.h"
#include "ops/ops_texts.h"
#include "core/unicode_text.h"
#include "pane/selection.h"
#include "tools/batch_rename.h"
#include "tools/batch_rename_apply.h"
#include "tools/tools_texts.h"

namespace quennel {

void open_batch_rename(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    if (archive_of(tab) != nullptr) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), fs_texts::archive_read_only.str());
        return;
    }
    // The renames are renames of local files: a remote tab's paths would name local files.
    if (!is_local(tab)) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), tools_texts::batch_rename_local_only.str());
        return;
    }
    std::vector<PathString> items = selected_or_cursor_paths(tab);
    if (items.empty()) return;
    app.modal = ModalDialog(ModalDialog::BatchRename{new_batch_rename_state(std::move(items), app.active_side)});
}

void offer_unfinished_batch_rename(App& app) {
    const std::optional<PathString> file = batch_rename_plan_file();
    if (!file) return;
    std::optional<BatchRenamePlan> plan = read_batch_rename_plan(*file);
    if (!plan || plan->items.empty()) return;
    app.modal = ModalDialog(ModalDialog::UnfinishedBatchRename{std::move(*plan), *file});
}

void apply_dialog_outcome(App& app, DialogOutcome::RecoverBatchRename&& outcome) {
    const PlanRecoveryOutcome done = recover_batch_rename(outcome.plan, outcome.how, outcome.plan_file);
    reload_all_tabs(app);
    if (done.errors.empty()) return;
    std::string text;
    for (const auto& [path, error] : done.errors) {
        if (!text.empty()) text += '\n';
        text += utf8_lossy(path) + " : " + error;
    }
    open_message_box_with_text(app, tr(tools_texts::batch_rename_recovery_errors), std::move(text));
}

}  // namespace quennel
