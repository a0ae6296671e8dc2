// The requests that open the name dialogs and the delete confirmation, what those dialogs and a
// batch of renames do once confirmed, and the undo of journal entries. Local creations and renames
// run by a task and are written to the journal when they are done; in a remote tab they run on the
// server by a task (app/remote_tab_requests.h); deletions, local or remote, are queued.
//
// Index of this file:
// [SECTION] Opening the dialogs
// [SECTION] Carrying out the confirmed dialogs
// [SECTION] Undo
#include "app/file_requests.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "app/editor_actions.h"
#include "app/frame_logic.h"
#include "app/modal_dialog.h"
#include "app/pane_actions.h"
#include "app/remote_tab_requests.h"
#include "ops/remote_operations.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/file_system.h"
#include "fs/fs_texts.h"
#include "fs/location.h"
#include "journal/journal.h"
#include "ops/local_copy_move.h"
#include "ops/name_actions.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "ops/ops_texts.h"
#include "pane/listing.h"
#include "pane/location_text.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"
#include "tools/batch_rename_apply.h"
#include "tools/tools_texts.h"

namespace quennel {

namespace {

Tab& tab_of(App& app, Side side) { return active_tab(pane_of(app, side)); }

ModalDialog rename_dialog(const Tab& tab, Side side, const PathString& path) {
    return ModalDialog(ModalDialog::Rename{path, utf8_lossy(path_file_name(path)), side, location_path_text(tab.location, path)});
}

ModalDialog delete_confirmation(const Tab& tab, Side side, std::vector<PathString> paths, bool permanent) {
    std::vector<std::string> shown;
    shown.reserve(paths.size());
    for (const PathString& path : paths) shown.push_back(location_path_text(tab.location, path));
    const bool remote = remote_of(tab) != nullptr;
    return ModalDialog(ModalDialog::ConfirmDelete{std::move(paths), side, permanent || remote, std::move(shown)});
}

// An archive is browsed read-only: creating, renaming and deleting there are refused.
bool refused_in_archive(App& app, const Tab& tab) {
    if (archive_of(tab) == nullptr) return false;
    open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), fs_texts::archive_read_only.str());
    return true;
}

void journal(App& app, JournalEntry (*build)(std::uint64_t, const PathString&), const PathString& path) {
    push_journal_entry(app.journal, build(app.next_journal_id++, path));
}

// The tab shows the new or renamed entry, selected once the listing is in.
void show_entry(App& app, Side side, const PathString& path) {
    Tab& tab = tab_of(app, side);
    load_location(tab, app.config.show_hidden);
    select_after_listing(tab, path);
}

// Runs a local name change by a task; its outcome is taken in by take_local_name_results. One at a
// time, in the order asked: the journal gets them in that order.
template <class Work>
void start_local_name(App& app, PendingLocalName pending, Work work) {
    pending.receiver = app.tasks
                           .start_with_result<Result<LocalPath>>("local name change", app.tasks.group("local names", 1), app.repaint,
                                                                 [work = std::move(work)](TaskContext&) { return work(); })
                           .receiver;
    app.local_names.pending.push_back(std::move(pending));
}

// The same checks as for a local name, so a remote call never gets a path outside the folder.
Result<PathString> remote_target(const PathString& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    return join_path(folder, name);
}

// The server path of a tab path of a remote tab.
Result<LocationPath> remote_path_of_tab(const RemoteLocation& remote, std::string_view tab_path) {
    std::optional<RemotePath> path = remote_path_in(remote, tab_path);
    if (!path) return make_error(not_in_this_location_text());
    return LocationPath(std::move(*path));
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Opening the dialogs
//-----------------------------------------------------------------------------

void open_new_folder_dialog(App& app) {
    if (refused_in_archive(app, tab_of(app, app.active_side))) return;
    app.modal = ModalDialog(ModalDialog::NewFolder{std::string(tr(pane_texts::new_folder)), app.active_side});
}

void open_new_file_dialog(App& app, bool edit_after_creation) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    if (edit_after_creation && remote_of(tab) != nullptr) {
        set_status_message(app, tr(app_texts::new_file_to_edit_local_only));
        return;
    }
    app.modal = ModalDialog(
        ModalDialog::NewFile{std::string(tr(app_texts::new_file_default_name)), app.active_side, edit_after_creation});
}

void request_rename(App& app) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    const std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.size() != 1) {
        open_message_box(app, tr(pane_texts::rename_label), tr(app_texts::select_single_item_to_rename));
        return;
    }
    app.modal = rename_dialog(tab, app.active_side, paths.front());
}

void request_delete(App& app, bool permanent) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    app.modal = delete_confirmation(tab, app.active_side, std::move(paths), permanent);
}

void open_rename_dialog_for(App& app, Side side, const PathString& path) {
    if (path_file_name(path).empty()) return;
    app.modal = rename_dialog(tab_of(app, side), side, path);
}

void open_delete_confirmation_for(App& app, Side side, const PathString& path) {
    app.modal = delete_confirmation(tab_of(app, side), side, {path}, false);
}

//-----------------------------------------------------------------------------
// [SECTION] Carrying out the confirmed dialogs
//-----------------------------------------------------------------------------

void apply_dialog_outcome(App& app, DialogOutcome::CreateFolder&& outcome) {
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_create_folder);
    Tab& tab = tab_of(app, outcome.side);
    if (RemoteLocation* remote = remote_of(tab)) {
        Result<PathString> target = remote_target(tab.path, name);
        if (!target) return open_message_box(app, title, target.error());
        Result<LocationPath> remote_path = remote_path_of_tab(*remote, *target);
        if (!remote_path) return open_message_box(app, title, remote_path.error());
        // On the server, by a task: the tab is listed again with the folder selected once it is made.
        return start_remote_tab_change(app, outcome.side, RemoteChange{RemoteChange::MakeFolder{remote_path_of(*remote_path)->str()}},
                                       tab.path, *target, std::string(title));
    }
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return open_message_box(app, title, not_a_local_folder_text());
    PendingLocalName pending;
    pending.kind = PendingLocalName::Kind::NewFolder;
    pending.side = outcome.side;
    pending.failure_title = std::string(title);
    start_local_name(app, std::move(pending), [folder = *folder, name = std::string(name)] { return create_folder_in(folder, name); });
}

void apply_dialog_outcome(App& app, DialogOutcome::CreateFile&& outcome) {
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_create_file);
    Tab& tab = tab_of(app, outcome.side);
    if (!is_local(tab)) {
        // A remote connection offers no way to create an empty file.
        return open_message_box(app, title, tr(app_texts::files_only_in_local_folders));
    }
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return open_message_box(app, title, not_a_local_folder_text());
    PendingLocalName pending;
    pending.kind = PendingLocalName::Kind::NewFile;
    pending.side = outcome.side;
    pending.failure_title = std::string(title);
    pending.edit_after = outcome.edit_after_creation;
    start_local_name(app, std::move(pending), [folder = *folder, name = std::string(name)] { return create_file_in(folder, name); });
}

void apply_dialog_outcome(App& app, DialogOutcome::Rename&& outcome) {
    // The field shows the name as text: its bytes that are not UTF-8 come back from the name itself,
    // and an unchanged field renames nothing.
    const std::string_view current = path_file_name(outcome.path);
    const std::string field = name_from_field(current, outcome.new_name);
    if (field == current) return;
    const std::string_view name = trim_unicode_space(field);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_rename);
    Tab& tab = tab_of(app, outcome.side);
    if (RemoteLocation* remote = remote_of(tab)) {
        const std::optional<std::string> folder = path_parent(outcome.path);
        Result<PathString> target = remote_target(folder ? *folder : tab.path, name);
        if (!target) return open_message_box(app, title, target.error());
        Result<LocationPath> from = remote_path_of_tab(*remote, outcome.path);
        Result<LocationPath> to = remote_path_of_tab(*remote, *target);
        if (!from || !to) return open_message_box(app, title, not_in_this_location_text());
        return start_remote_tab_change(app, outcome.side,
                                       RemoteChange{RemoteChange::Rename{remote_path_of(*from)->str(), remote_path_of(*to)->str()}}, tab.path,
                                       *target, std::string(title));
    }
    const std::optional<LocalPath> path = local_path_in(tab, outcome.path);
    if (!path) return open_message_box(app, title, not_a_local_folder_text());
    PendingLocalName pending;
    pending.kind = PendingLocalName::Kind::Rename;
    pending.side = outcome.side;
    pending.renamed = outcome.path;
    pending.failure_title = std::string(title);
    start_local_name(app, std::move(pending), [path = *path, name = std::string(name)] { return rename_entry(path, name); });
}

bool take_local_name_results(App& app) {
    std::vector<PendingLocalName>& pending = app.local_names.pending;
    while (!pending.empty()) {
        std::optional<Result<LocalPath>> outcome = pending.front().receiver.try_recv();
        if (!outcome && !pending.front().receiver.disconnected()) break;
        PendingLocalName done = std::move(pending.front());
        pending.erase(pending.begin());
        if (!outcome) continue;  // dropped at shutdown
        if (!*outcome) {
            open_message_box(app, done.failure_title, outcome->error());
            continue;
        }
        const PathString made = (*outcome)->str();
        show_entry(app, done.side, made);
        switch (done.kind) {
            case PendingLocalName::Kind::NewFolder: journal(app, journal_label_new_folder, made); break;
            case PendingLocalName::Kind::NewFile:
                journal(app, journal_label_new_file, made);
                if (done.edit_after) open_in_editor(app, done.side, made);
                break;
            case PendingLocalName::Kind::Rename:
                push_journal_entry(app.journal, journal_label_rename(app.next_journal_id++, done.renamed, made));
                break;
        }
    }
    return !pending.empty();
}

void apply_dialog_outcome(App& app, DialogOutcome::Delete&& outcome) {
    if (outcome.paths.empty()) return;
    Tab& tab = tab_of(app, outcome.side);
    if (const RemoteLocation* remote = remote_of(tab)) {
        // Always permanent, on the server, queued; each item goes with everything in it.
        std::vector<RemoteDeleteItem> items;
        for (const PathString& path : outcome.paths) {
            std::optional<RemotePath> remote_path = remote_path_in(*remote, path);
            if (!remote_path || path_file_name(path).empty()) return open_message_box(app, tr(app_texts::cannot_delete), not_in_this_location_text());
            const auto entry = std::find_if(tab.entries.begin(), tab.entries.end(), [&](const FileEntry& e) { return !e.is_parent && e.has_path(normalize_path(path)); });
            items.push_back({remote_path->str(), entry != tab.entries.end() && entry->is_dir});
        }
        queue_remote_delete(app.operations, app.tasks, remote->params, std::move(items));
        return;
    }
    if (!is_local(tab)) return open_message_box(app, tr(app_texts::cannot_delete), fs_texts::archive_read_only.str());
    std::optional<std::vector<LocalPath>> paths = local_paths_of(outcome.paths);
    if (!paths) return open_message_box(app, tr(app_texts::cannot_delete), not_a_local_folder_text());
    std::vector<std::string> keys = volume_keys(outcome.paths);
    sort_dedup_paths(keys);
    std::string label = fill(tr(app_texts::delete_operation_label), {std::to_string(outcome.paths.size())});
    JournalRecord record = JournalRecord::Delete{outcome.permanent, outcome.paths};
    enqueue_operation(app.operations, OperationKind::Delete, std::move(label), std::move(keys), std::move(record),
                      launch_delete_job(app.tasks, std::move(*paths), outcome.permanent));
}

void apply_dialog_outcome(App& app, DialogOutcome::BatchRename&& outcome) {
    Tab& tab = tab_of(app, outcome.side);
    std::vector<std::pair<LocalPath, std::string>> renames;
    std::vector<std::pair<PathString, std::string>> refused;
    for (auto& [path, new_name] : outcome.renames) {
        if (std::optional<LocalPath> local = local_path_in(tab, path)) {
            renames.emplace_back(std::move(*local), std::move(new_name));
        } else {
            refused.emplace_back(path, not_a_local_folder_text());
        }
    }
    BatchRenameOutcome done = apply_batch_renames(renames, batch_rename_plan_file());
    for (auto& error : refused) done.errors.push_back(std::move(error));
    load_location(tab, app.config.show_hidden);
    const bool some_done = !done.done.empty();
    if (some_done) push_journal_entry(app.journal, journal_label_batch_rename(app.next_journal_id++, std::move(done.done)));
    if (done.errors.empty()) return;
    std::string text;
    for (const auto& [path, error] : done.errors) {
        if (!text.empty()) text += '\n';
        text += utf8_lossy(path) + " : " + error;
    }
    if (some_done) text += "\n\n" + std::string(tr(tools_texts::batch_rename_others_done));
    open_message_box_with_text(app, tr(app_texts::batch_rename_errors), std::move(text));
}

//-----------------------------------------------------------------------------
// [SECTION] Undo
//-----------------------------------------------------------------------------

void undo_journal_entry(App& app, std::uint64_t id) {
    std::optional<UndoOutcome> outcome = quennel::undo_journal_entry(app.journal, id, app.operations, app.tasks);
    if (!outcome) return;
    if (outcome->reload_tabs) reload_all_tabs(app);
    set_status_message_owned(app, std::move(outcome->message));
}

void undo_last_operation(App& app) {
    if (const std::optional<std::uint64_t> target = journal_undo_target(app.journal)) {
        undo_journal_entry(app, *target);
    } else {
        set_status_message(app, tr(app_texts::nothing_to_undo));
    }
}

}  // namespace quennel
