// The requests that open the name dialogs and the delete confirmation, what those dialogs and a
// batch of renames do once confirmed, and the undo of journal entries. Creations and renames run by
// a task through the file system of the tab's location (local ones are then written to the
// journal); deletions, local or remote, are queued.
//
// Index of this file:
// [SECTION] Opening the dialogs
// [SECTION] Carrying out the confirmed dialogs
// [SECTION] Undo
#include "app/file_requests.h"

#include <algorithm>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/editor_actions.h"
#include "app/frame_logic.h"
#include "app/modal_dialog.h"
#include "app/pane_actions.h"
#include "app/remote_tab_requests.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/file_system.h"
#include "fs/file_system_maker.h"
#include "fs/fs_texts.h"
#include "fs/location.h"
#include "fs/location_text.h"
#include "journal/journal.h"
#include "ops/local_copy_move.h"
#include "ops/local_operations.h"
#include "ops/name_actions.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "ops/ops_texts.h"
#include "ops/remote_operations.h"
#include "pane/listing.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"
#include "remote/connect_remote.h"
#include "tools/batch_rename_apply.h"
#include "tools/tools_texts.h"

namespace quennel {

namespace {

// Looks the tab up at the time of the call: code that kept only a side gets whichever tab is
// active there by then.
Tab& tab_of(App& app, Side side) { return active_tab(pane_of(app, side)); }

// Looks through both panes by id, as a pending change remembers its tab by id and not by position.
bool tab_is_open(const App& app, std::uint64_t id) {
    for (const Pane* pane : {&app.left_pane, &app.right_pane}) {
        if (std::any_of(pane->tabs.begin(), pane->tabs.end(), [id](const Tab& tab) { return tab.id == id; })) return true;
    }
    return false;
}

// Keeps the exact path beside its readable forms: the rename works on the path, while the field
// text may have lost bytes that are not UTF-8.
ModalDialog rename_dialog(const Tab& tab, Side side, const PathString& path) {
    return ModalDialog(ModalDialog::Rename{path, utf8_lossy(path_file_name(path)), side, location_path_text(tab.location, path)});
}

// The shown texts are built before the paths are moved into the dialog. On a server the
// confirmation is permanent whatever the caller asked for, which matches how the confirmed
// deletion is carried out.
ModalDialog delete_confirmation(const Tab& tab, Side side, std::vector<PathString> paths, bool permanent) {
    std::vector<std::string> shown;
    shown.reserve(paths.size());
    for (const PathString& path : paths) shown.push_back(location_path_text(tab.location, path));
    const bool remote = remote_of(tab) != nullptr;
    return ModalDialog(ModalDialog::ConfirmDelete{std::move(paths), side, permanent || remote, std::move(shown)});
}

// Takes the builder of the entry's label as a function, for entries that need just one path. Each
// call uses up one id, and undo later finds the entry by that id.
void journal(App& app, JournalEntry (*build)(std::uint64_t, const PathString&), const PathString& path) {
    push_journal_entry(app.journal, build(app.next_journal_id++, path));
}

// The tab shows the new or renamed entry, selected once the listing is in.
void show_entry(App& app, Side side, const PathString& path) {
    Tab& tab = tab_of(app, side);
    // The load comes first and the selection is then left with the tab, to be applied to the new
    // listing.
    load_location(tab, app.config.show_hidden);
    select_after_listing(tab, path);
}

// The entry's tab path in the tab path of its folder.
Result<PathString> target_in(const PathString& folder, std::string_view name) {
    // The name is checked before it is joined, so a refused name never becomes part of a path and
    // the caller gets the refusal as text to show.
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    return join_path(folder, name);
}

// The typed path of a tab path of the tab; the location's refusal when it is none.
Result<LocationPath> path_in_tab(const Tab& tab, std::string_view tab_path) {
    if (std::optional<LocationPath> path = location_path_in(tab.location, tab_path)) return std::move(*path);
    return make_error(no_path_in_tab_text(tab));
}

// The tab of that side shows `folder` again, with `select` selected once listed.
void relist(App& app, Side side, const PathString& folder, const std::optional<PathString>& select) {
    Tab& tab = tab_of(app, side);
    // The change ran in the background and the tab may have moved to another folder meanwhile: it
    // is then left where it is, with its selection.
    if (!paths_equal(tab.path, folder)) return;
    if (is_local(tab)) {
        load_location(tab, app.config.show_hidden);
    } else {
        relist_tab(tab, app.config.show_hidden);
    }
    if (select) select_after_listing(tab, *select);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Opening the dialogs
//-----------------------------------------------------------------------------

bool refused_in_read_only(App& app, const Tab& tab) {
    // True means that the refusal has already been shown, so callers just return.
    if (!location_is_read_only(tab.location)) return false;
    open_message_box_with_text(app, tr(ops_texts::action_not_allowed_title), fs_texts::archive_read_only.str());
    return true;
}

void open_new_folder_dialog(App& app) {
    if (refused_in_read_only(app, tab_of(app, app.active_side))) return;
    app.modal = ModalDialog(ModalDialog::NewFolder{std::string(tr(pane_texts::new_folder)), app.active_side});
}

void open_new_file_dialog(App& app, bool edit_after_creation) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_read_only(app, tab)) return;
    // Creating in order to edit is refused before any dialog opens. Without the edit flag the
    // dialog does open on a server, and the refusal comes once the name is confirmed.
    if (edit_after_creation && remote_of(tab) != nullptr) {
        set_status_message(app, tr(app_texts::new_file_to_edit_local_only));
        return;
    }
    app.modal = ModalDialog(ModalDialog::NewFile{std::string(tr(app_texts::new_file_default_name)), app.active_side, edit_after_creation});
}

void request_rename(App& app) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_read_only(app, tab)) return;
    const std::vector<PathString> paths = selected_or_cursor_paths(tab);
    // Covers both an empty list and several selected entries: the dialog holds a single path.
    if (paths.size() != 1) {
        open_message_box(app, tr(pane_texts::rename_label), tr(app_texts::select_single_item_to_rename));
        return;
    }
    app.modal = rename_dialog(tab, app.active_side, paths.front());
}

// Only opens the question. The paths are fixed here, so a selection changed later does not alter
// what the confirmation deletes.
void request_delete(App& app, bool permanent) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_read_only(app, tab)) return;
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    app.modal = delete_confirmation(tab, app.active_side, std::move(paths), permanent);
}

void open_rename_dialog_for(App& app, Side side, const PathString& path) {
    // A path without a last name leaves nothing to put in the field.
    if (path_file_name(path).empty()) return;
    app.modal = rename_dialog(tab_of(app, side), side, path);
}

// Asks for a deletion that is not permanent, though a server tab still gets a permanent one. There
// is no read-only check here: that refusal comes when the confirmed deletion is applied.
void open_delete_confirmation_for(App& app, Side side, const PathString& path) {
    app.modal = delete_confirmation(tab_of(app, side), side, {path}, false);
}

//-----------------------------------------------------------------------------
// [SECTION] Carrying out the confirmed dialogs
//-----------------------------------------------------------------------------

void start_name_change(App& app, PendingNameChange pending, NameChangeWork work) {
    const Tab& tab = tab_of(app, pending.side);
    FileSystemMaker maker = file_system_maker_of(tab.location);
    FileSystemServices services;
    // The default connector of the services stays in place unless the app has set its own.
    if (app.remote_tab_jobs.connect) services.connect = app.remote_tab_jobs.connect;
    ResultTask<Result<LocationPath>> started = app.tasks.start_with_result<Result<LocationPath>>(
        "name change", app.tasks.group("name changes", 1), app.repaint,
        [maker = std::move(maker), services = std::move(services), work = std::move(work)](TaskContext& task) -> Result<LocationPath> {
            // The task's cancel interrupts the file system made for it: a call waiting on a stalled
            // server ends.
            Result<ReachedFileSystem> reached = maker(services, task);
            // A failed connection is turned into the same kind of error as a failed change, so
            // both end in the one message box of take_name_change_results.
            if (!reached) return make_error(remote_connect_failure_text(reached.error()));
            return work(*reached->file_system);
        });
    pending.receiver = std::move(started.receiver);
    pending.task = started.id;
    // The tab's id lets a later pass tell whether the tab has been closed since.
    pending.tab = tab.id;
    // Added at the end: answers are taken from the front, hence in the order in which the changes
    // were started.
    app.name_changes.pending.push_back(std::move(pending));
}

void apply_dialog_outcome(App& app, DialogOutcome::CreateFolder&& outcome) {
    // A name made of spaces alone becomes empty and closes the matter without a message.
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_create_folder);
    const Tab& tab = tab_of(app, outcome.side);
    // The place is needed in two forms: the target as a tab path, to select the new entry
    // afterwards, and the folder as a typed path, for the file system that does the work. Either
    // refusal ends here, before a task starts.
    Result<PathString> target = target_in(tab.path, name);
    if (!target) return open_message_box(app, title, target.error());
    Result<LocationPath> folder = path_in_tab(tab, tab.path);
    if (!folder) return open_message_box(app, title, folder.error());
    PendingNameChange pending;
    pending.kind = PendingNameChange::Kind::NewFolder;
    pending.side = outcome.side;
    pending.folder = tab.path;
    pending.target = std::move(*target);
    pending.failure_title = std::string(title);
    // Decides how the answer is handled: a local folder gets a journal entry, any other location
    // just a new listing.
    pending.journaled = is_local(tab);
    start_name_change(app, std::move(pending), [folder = std::move(*folder), name = std::string(name)](FileSystem& files) {
        return create_folder_in(files, folder, name);
    });
}

void apply_dialog_outcome(App& app, DialogOutcome::CreateFile&& outcome) {
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_create_file);
    const Tab& tab = tab_of(app, outcome.side);
    if (!is_local(tab)) {
        // A remote connection offers no way to create an empty file.
        return open_message_box(app, title, tr(app_texts::files_only_in_local_folders));
    }
    Result<PathString> target = target_in(tab.path, name);
    if (!target) return open_message_box(app, title, target.error());
    Result<LocationPath> folder = path_in_tab(tab, tab.path);
    if (!folder) return open_message_box(app, title, folder.error());
    PendingNameChange pending;
    pending.kind = PendingNameChange::Kind::NewFile;
    pending.side = outcome.side;
    pending.folder = tab.path;
    pending.target = std::move(*target);
    pending.failure_title = std::string(title);
    pending.edit_after = outcome.edit_after_creation;
    // Always true, since tabs that are not local have returned above.
    pending.journaled = true;
    start_name_change(app, std::move(pending), [folder = std::move(*folder), name = std::string(name)](FileSystem& files) {
        return create_file_in(files, folder, name);
    });
}

// Starts the rename of one entry. The current name is a view into the outcome's path, and the new
// name a view into the field text, so both strings must stay in place until the task has its
// copies.
void apply_dialog_outcome(App& app, DialogOutcome::Rename&& outcome) {
    // The field shows the name as text: its bytes that are not UTF-8 come back from the name itself,
    // and an unchanged field renames nothing.
    const std::string_view current = path_file_name(outcome.path);
    const std::string field = name_from_field(current, outcome.new_name);
    // Compared before the spaces are trimmed: a file named " a.txt" whose field was left alone
    // returns here, instead of being renamed to "a.txt".
    if (field == current) return;
    const std::string_view name = trim_unicode_space(field);
    if (name.empty()) return;
    const std::string_view title = tr(app_texts::cannot_rename);
    const Tab& tab = tab_of(app, outcome.side);
    // The new name goes beside the entry, which need not lie directly in the tab's folder: with
    // the tab on /a, renaming /a/b/c.txt to d.txt aims at /a/b/d.txt. The tab's path serves only
    // when the entry has no parent.
    const std::optional<std::string> parent = path_parent(outcome.path);
    Result<PathString> target = target_in(parent ? *parent : tab.path, name);
    if (!target) return open_message_box(app, title, target.error());
    Result<LocationPath> path = path_in_tab(tab, outcome.path);
    if (!path) return open_message_box(app, title, path.error());
    PendingNameChange pending;
    pending.kind = PendingNameChange::Kind::Rename;
    pending.side = outcome.side;
    // The folder to list again is the one the tab shows, even when the entry lies elsewhere,
    // because relist compares it with the tab's path.
    pending.folder = tab.path;
    pending.target = std::move(*target);
    // Copied, not moved: the old path is read again below and goes into the journal entry later.
    pending.renamed = outcome.path;
    pending.failure_title = std::string(title);
    pending.journaled = is_local(tab);
    // Whether the entry is a folder comes from the tab's listing and not from the disk. A link to
    // a folder counts as no folder, and so does a path that is not in the listing.
    const bool is_folder = std::any_of(tab.entries.begin(), tab.entries.end(), [&](const FileEntry& entry) {
        return !entry.is_parent && entry.is_dir && !entry.is_link && entry.path() == outcome.path;
    });
    start_name_change(app, std::move(pending), [path = std::move(*path), name = std::string(name), is_folder](FileSystem& files) {
        return rename_entry(files, path, name, is_folder);
    });
}

// Takes in the finished changes without waiting, and returns true while some are still pending.
// The first pass cancels those whose tab is gone; the second takes answers from the front and
// stops at the first change still running, so a later one that has finished waits its turn and the
// journal keeps the order of the starts.
bool take_name_change_results(App& app) {
    std::vector<PendingNameChange>& pending = app.name_changes.pending;
    for (PendingNameChange& change : pending) {
        // Journaled changes run on after their tab is closed, because their entry must still reach
        // the journal. The canceled mark keeps a task from being canceled again on each pass.
        if (change.journaled || change.canceled || tab_is_open(app, change.tab)) continue;
        change.canceled = true;
        app.tasks.cancel(change.task);
    }
    while (!pending.empty()) {
        std::optional<Result<LocationPath>> outcome = pending.front().receiver.try_recv();
        // No answer yet, with the sender still there, means that the task is running. No answer
        // and no sender means that none will come, and the change is dropped below.
        if (!outcome && !pending.front().receiver.disconnected()) break;
        // Taken off the list before it is handled, so that each way of continuing the loop moves
        // on to the next change.
        PendingNameChange done = std::move(pending.front());
        pending.erase(pending.begin());
        if (!outcome || done.canceled) continue;  // dropped at shutdown, or canceled
        // Two layers: the optional says whether an answer came, the result inside it whether the
        // change worked.
        if (!*outcome) {
            // A server's change may have been made in part: its folder is listed again all the same.
            if (!done.journaled) relist(app, done.side, done.folder, std::nullopt);
            open_message_box_with_text(app, done.failure_title, outcome->error());
            continue;
        }
        if (!done.journaled) {
            // A change on a server has no journal entry: it cannot be undone.
            relist(app, done.side, done.folder, done.target);
            continue;
        }
        // The path the work reports goes before the target computed at the start, which stands in
        // when the answer is not a local path. The listing, the journal and the editor then all
        // use this one path.
        const LocalPath* local = local_path_of(**outcome);
        const PathString made = local != nullptr ? local->str() : done.target;
        show_entry(app, done.side, made);
        switch (done.kind) {
            case PendingNameChange::Kind::NewFolder: journal(app, journal_label_new_folder, made); break;
            case PendingNameChange::Kind::NewFile:
                journal(app, journal_label_new_file, made);
                if (done.edit_after) open_in_editor(app, done.side, made);
                break;
            case PendingNameChange::Kind::Rename:
                // Needs the old path as well as the new one, so it does not go through the
                // one-path helper.
                push_journal_entry(app.journal, journal_label_rename(app.next_journal_id++, done.renamed, made));
                break;
        }
    }
    return !pending.empty();
}

// Queues the confirmed deletion in one of two queues' forms, remote or local. Both convert the
// full list of paths first, so one path that does not fit refuses the whole deletion and nothing
// is queued.
void apply_dialog_outcome(App& app, DialogOutcome::Delete&& outcome) {
    if (outcome.paths.empty()) return;
    Tab& tab = tab_of(app, outcome.side);
    if (const RemoteLocation* remote = remote_of(tab)) {
        // Always permanent, on the server, queued, with no journal entry; each item goes with
        // everything in it.
        std::vector<LocationPath> items;
        for (const PathString& path : outcome.paths) {
            std::optional<LocationPath> item = location_path_in(tab.location, path);
            // An item without a last name is refused as well, so the top of the server cannot be
            // handed to a deletion that takes everything below it.
            if (!item || path_file_name(path).empty()) return open_message_box(app, tr(app_texts::cannot_delete), not_in_this_location_text());
            items.push_back(std::move(*item));
        }
        FileSystemServices services;
        // Same choice of connector as in start_name_change, so a connector set by the app also
        // serves the deletion.
        if (app.remote_tab_jobs.connect) services.connect = app.remote_tab_jobs.connect;
        queue_remote_delete(app.operations, app.tasks, remote->params, std::move(items), std::move(services));
        return;
    }
    // Needed although request_delete checks too: the confirmation can also be opened for a given
    // path, without that check.
    if (location_is_read_only(tab.location)) return open_message_box(app, tr(app_texts::cannot_delete), fs_texts::archive_read_only.str());
    std::optional<std::vector<LocalPath>> paths = local_paths_of(outcome.paths);
    if (!paths) return open_message_box(app, tr(app_texts::cannot_delete), not_a_local_folder_text());
    queue_delete(app.operations, app.tasks, std::move(*paths), outcome.permanent);
}

// Renames within this call, not through a pending task, and with one journal entry for the batch.
// Paths that are not local are set aside and reported with the other failures, so they do not hold
// back the rest.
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
    BatchRenameOutcome done = apply_batch_renames(renames, batch_rename_plans_folder());
    for (auto& error : refused) done.errors.push_back(std::move(error));
    // Listed again whatever the result, as a batch with errors may still have renamed some
    // entries.
    load_location(tab, app.config.show_hidden);
    // Read before the list of finished renames is moved into the journal entry, because the
    // closing text below depends on it.
    const bool some_done = !done.done.empty();
    if (some_done) push_journal_entry(app.journal, journal_label_batch_rename(app.next_journal_id++, std::move(done.done)));
    if (done.errors.empty()) return;
    std::string text;
    // One line for each failure, path first: /a/x with the error "denied" gives "/a/x : denied".
    // The note about the others is added only if at least one rename worked.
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
    // The overload that takes the journal does the undoing, with the queue and the tasks at hand
    // for it. This one carries the outcome to the tabs and the status message; without an outcome,
    // neither changes.
    std::optional<UndoOutcome> outcome = quennel::undo_journal_entry(app.journal, id, app.operations, app.tasks);
    if (!outcome) return;
    if (outcome->reload_tabs) reload_all_tabs(app);
    set_status_message_owned(app, std::move(outcome->message));
}

void undo_last_operation(App& app) {
    // The journal chooses which entry comes next, and the undo then goes by its id, just as when
    // an entry is picked directly.
    if (const std::optional<std::uint64_t> target = journal_undo_target(app.journal)) {
        undo_journal_entry(app, *target);
    } else {
        set_status_message(app, tr(app_texts::nothing_to_undo));
    }
}

}  // namespace quennel
