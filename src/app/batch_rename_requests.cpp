/*
 * Opens the batch rename dialog for the active tab and settles batches left over from earlier
 * runs. The search for those runs as a task whose receiver is kept in App;
 * ask_about_unfinished_batch_renames polls it, queues what it brought and opens at most one window
 * per call, so it has to be called repeatedly. The user's answer returns as a RecoverBatchRename
 * outcome, which is carried out here before the tabs are reloaded.
 */
#include "app/batch_rename_requests.h"

#include "app/app.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/modal_dialog.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "ops/ops_texts.h"
#include "pane/selection.h"
#include "tools/batch_rename.h"
#include "tools/batch_rename_apply.h"
#include "tools/tools_texts.h"

namespace quennel {

void open_batch_rename(App& app) {
    const Tab& tab = active_tab(active_pane(app));
    if (refused_in_read_only(app, tab)) return;
    // The renames are renames of local files: a remote tab's paths would name local files.
    if (!is_local(tab)) {
        open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), tools_texts::batch_rename_local_only.str());
        return;
    }
    std::vector<PathString> items = selected_or_cursor_paths(tab);
    if (items.empty()) return;
    app.modal = ModalDialog(ModalDialog::BatchRename{new_batch_rename_state(std::move(items), app.active_side)});
}

void start_looking_for_unfinished_batch_renames(App& app) {
    std::optional<PathString> folder = batch_rename_plans_folder();
    if (!folder) return;
    // The captures are evaluated here, before the task starts, so the lambda works on its own
    // values and does not reach into App.
    app.unfinished_batch_renames.search =
        app.tasks
            .start_with_result<Result<UnfinishedBatchRenames>>(
                "unfinished batch renames", TaskGroup{}, app.repaint,
                [folder = std::move(folder), earlier = earlier_batch_rename_plan_file(), made = batch_rename_plans_made()](
                    TaskContext&) -> Result<UnfinishedBatchRenames> { return take_up_unfinished_batch_renames(folder, earlier, made); })
            .receiver;
}

void ask_about_unfinished_batch_renames(App& app) {
    UnfinishedBatchRenameQuestions& questions = app.unfinished_batch_renames;
    // try_recv does not wait: without a result, the call goes on to what is already queued.
    // Dropping the receiver, once a result came or the sender is gone, ends the polling.
    if (questions.search) {
        std::optional<Result<UnfinishedBatchRenames>> found = questions.search->try_recv();
        if (found) {
            questions.search.reset();
            if (*found) {
                for (UnfinishedBatchRename& plan : found->value().offered) questions.waiting.push_back(std::move(plan));
                questions.elsewhere = std::move(found->value().elsewhere);
                for (const PathString& file : found->value().unreadable)
                    questions.notes.push_back(fill(tr(tools_texts::batch_rename_plan_unreadable), {utf8_lossy(file)}));
                for (const PathString& file : found->value().not_own)
                    questions.notes.push_back(fill(tr(tools_texts::batch_rename_plan_not_own), {utf8_lossy(file)}));
            }
        } else if (questions.search->disconnected()) {
            questions.search.reset();
        }
    }
    // A question may replace the About window, while the messages further down wait until no
    // dialog is open. With two plans and one note, the first question shows the note and clears it
    // on closing, the second follows in a later call, and no separate message about the note
    // appears.
    if (app.modal && !app.modal->is<ModalDialog::About>()) return;
    if (!questions.waiting.empty()) {
        // Moved out first, because pop_front destroys the element front() refers to.
        UnfinishedBatchRename next = std::move(questions.waiting.front());
        questions.waiting.pop_front();
        app.modal = ModalDialog(ModalDialog::UnfinishedBatchRename{std::move(next.plan), std::move(next.file)});
        return;
    }
    if (app.modal) return;
    if (!questions.notes.empty()) {
        std::string text;
        // The separator is chosen before the append, so the first note gets none: two notes give
        // one line break.
        for (const std::string& note : questions.notes) text += (text.empty() ? "" : "\n") + note;
        questions.notes.clear();
        open_message_box_with_text(app, tr(tools_texts::batch_rename_unfinished_title), std::move(text));
        // Leaves the elsewhere list untouched for a later call, so the two messages do not compete
        // for the window.
        return;
    }
    if (questions.elsewhere.empty()) return;
    std::string files;
    for (const PathString& file : questions.elsewhere) {
        if (!files.empty()) files += '\n';
        files += utf8_lossy(file);
    }
    questions.elsewhere.clear();
    open_message_box_with_text(app, tr(tools_texts::batch_rename_plan_elsewhere_title),
                               fill(tr(tools_texts::batch_rename_plan_elsewhere), {files}));
}

void apply_dialog_outcome(App& app, DialogOutcome::RecoverBatchRename&& outcome) {
    const PlanRecoveryOutcome done = recover_batch_rename(outcome.plan, outcome.how, outcome.plan_file);
    // Done before the error check, since some items may have been renamed even when others failed.
    reload_all_tabs(app);
    if (done.errors.empty()) return;
    std::string text;
    for (const auto& [path, error] : done.errors) {
        if (!text.empty()) text += '\n';
        text += utf8_lossy(path) + " : " + error;
    }
    if (done.unresolved) text += "\n\n" + std::string(tr(tools_texts::batch_rename_plan_kept));
    open_message_box_with_text(app, tr(tools_texts::batch_rename_recovery_errors), std::move(text));
}

}  // namespace quennel
