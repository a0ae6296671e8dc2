// What the confirmed name dialogs, the delete confirmation and a batch of renames do: creations
// and renames at once on the UI thread, written to the journal when local; deletions queued.
#include "app/app.h"
#include "app/dialog_outcome.h"
#include "app/pane_actions.h"
#include "app/status_message.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/location.h"
#include "journal/journal.h"
#include "ops/operation_queue.h"
#include "ops/operation_workers.h"
#include "ops/name_actions.h"
#include "pane/listing.h"

namespace quennel {

namespace {

Tab& tab_of(App& app, Side side) { return active_tab(pane_of(app, side)); }

// The build argument is the function that makes the entry, so folder and file creation share this
// helper. The id counter moves on with every entry, so each gets its own number.
void journal(App& app, JournalEntry (*build)(std::uint64_t, const PathString&), const PathString& path) {
    push_journal_entry(app.journal, build(app.next_journal_id++, path));
}

// The tab shows the new or renamed entry, selected.
void show_entry(App& app, Side side, const PathString& path) {
    // Reloading comes first: the old listing does not hold the new name, so there would be nothing
    // to select.
    load_location(tab_of(app, side), app.config.show_hidden);
    select_entry_by_path(app, side, path);
}

// The same checks as for a local name, so a remote call never gets a path outside the folder.
Result<PathString> remote_target(const PathString& folder, std::string_view name) {
    if (std::optional<std::string> refusal = entry_name_refusal(name)) return make_error(std::move(*refusal));
    return join_path(folder, name);
}

// The server path of a tab path of a remote tab.
Result<LocationPath> remote_path_of_tab(const RemoteLocation& remote, std::string_view tab_path) {
    // A path that remote_path_in cannot place in this location becomes an error here, which
    // callers show instead of calling the server.
    std::optional<RemotePath> path = remote_path_in(remote, tab_path);
    if (!path) return make_error(not_in_this_location_text());
    return LocationPath(std::move(*path));
}

}  // namespace

// A remote tab goes through its file system and returns early; other tabs go through the local
// functions and the journal. Each failure shows one message under the same title and ends there,
// so nothing is reloaded or journalled unless the folder was made.
void apply_dialog_outcome(App& app, DialogOutcome::CreateFolder&& outcome) {
    // Trimmed before the test, so a name of spaces alone counts as empty and is dropped without a
    // message.
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr("Creation du dossier impossible", "Cannot create folder");
    Tab& tab = tab_of(app, outcome.side);
    if (RemoteLocation* remote = remote_of(tab)) {
        Result<PathString> target = remote_target(tab.path, name);
        if (!target) return open_message_box(app, title, target.error());
        Result<LocationPath> remote_path = remote_path_of_tab(*remote, *target);
        if (!remote_path) return open_message_box(app, title, remote_path.error());
        Status made = file_system_of(tab.location)->make_dir(*remote_path);
        if (!made) return open_message_box(app, title, made.error());
        return show_entry(app, outcome.side, *target);
    }
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return open_message_box(app, title, not_a_local_folder_text());
    Result<LocalPath> made = create_folder_in(*folder, name);
    if (!made) return open_message_box(app, title, made.error());
    show_entry(app, outcome.side, made->str());
    journal(app, journal_label_new_folder, made->str());
}

// Works as the local half of folder creation does: make, reload and select, then journal. The
// tab's kind is tested before anything is created.
void apply_dialog_outcome(App& app, DialogOutcome::CreateFile&& outcome) {
    const std::string_view name = trim_unicode_space(outcome.name);
    if (name.empty()) return;
    const std::string_view title = tr("Creation du fichier impossible", "Cannot create file");
    Tab& tab = tab_of(app, outcome.side);
    if (!is_local(tab)) {
        // A remote connection offers no way to create an empty file.
        return open_message_box(app, title,
                                tr("Creer un fichier n'est possible que dans un dossier local.", "Files can only be created in a local folder."));
    }
    const std::optional<LocalPath> folder = local_folder_of(tab);
    if (!folder) return open_message_box(app, title, not_a_local_folder_text());
    Result<LocalPath> made = create_file_in(*folder, name);
    if (!made) return open_message_box(app, title, made.error());
    show_entry(app, outcome.side, made->str());
    journal(app, journal_label_new_file, made->str());
    if (outcome.edit_after_creation) {
        // The built-in editor opens the new file here once it is part of the build.
        set_status_message(app, tr("Fichier cree ; l'editeur integre n'est pas disponible dans cette version.",
                                   "File created; the built-in editor is not available in this build."));
    }
}

void apply_dialog_outcome(App& app, DialogOutcome::Rename&& outcome) {
    const std::string_view name = trim_unicode_space(outcome.new_name);
    if (name.empty()) return;
    const std::string_view title = tr("Renommage impossible", "Cannot rename");
    Tab& tab = tab_of(app, outcome.side);
    if (RemoteLocation* remote = remote_of(tab)) {
        // The new name belongs in the entry's own folder, which may differ from the tab's; a.txt
        // in docs renamed to b.txt stays in docs. The tab's path serves only when the entry has no
        // parent.
        const std::optional<std::string> folder = path_parent(outcome.path);
        Result<PathString> target = remote_target(folder ? *folder : tab.path, name);
        if (!target) return open_message_box(app, title, target.error());
        Result<LocationPath> from = remote_path_of_tab(*remote, outcome.path);
        Result<LocationPath> to = remote_path_of_tab(*remote, *target);
        if (!from || !to) return open_message_box(app, title, not_in_this_location_text());
        Status renamed = file_system_of(tab.location)->rename(*from, *to);
        if (!renamed) return open_message_box(app, title, renamed.error());
        return show_entry(app, outcome.side, *target);
    }
    const std::optional<LocalPath> path = local_path_in(tab, outcome.path);
    if (!path) return open_message_box(app, title, not_a_local_folder_text());
    Result<LocalPath> renamed = rename_entry(*path, name);
    if (!renamed) return open_message_box(app, title, renamed.error());
    show_entry(app, outcome.side, renamed->str());
    // Pushed directly because the journal helper takes one path, while a rename records the old
    // and the new one.
    push_journal_entry(app.journal, journal_label_rename(app.next_journal_id++, outcome.path, renamed->str()));
}

void apply_dialog_outcome(App& app, DialogOutcome::Delete&& outcome) {
    if (outcome.paths.empty()) return;
    if (!is_local(tab_of(app, outcome.side))) {
        // Deletions on a server run through the remote deletion job of the remote file systems.
        return open_message_box(app, tr("Suppression impossible", "Cannot delete"),
                                tr("La suppression sur un serveur distant n'est pas disponible dans cette version.",
                                   "Deleting on a remote server is not available in this build."));
    }
    // The list is converted as a whole: without a value nothing at all is queued, whereas a batch
    // of renames sorts its entries one by one.
    std::optional<std::vector<LocalPath>> paths = local_paths_of(outcome.paths);
    if (!paths) return open_message_box(app, tr("Suppression impossible", "Cannot delete"), not_a_local_folder_text());
    std::vector<std::string> keys = volume_keys(outcome.paths);
    // Several items can give the same key. After this each key appears once, so three files
    // sharing one key pass a single key to the queue.
    sort_dedup_paths(keys);
    // Counts the paths chosen, not the files inside them: a folder and two files read as 3 items.
    std::string label = fill(tr("Supprimer {} element(s)", "Delete {} item(s)"), {std::to_string(outcome.paths.size())});
    JournalRecord record = JournalRecord::Delete{outcome.permanent, outcome.paths};
    // C++ does not fix the order in which these arguments are evaluated, so a new one must not
    // read a variable that another one moves.
    enqueue_operation(app.operations, OperationKind::Delete, std::move(label), std::move(keys), std::move(record),
                      launch_delete_job(app.tasks, std::move(*paths), outcome.permanent));
}

// A batch can partly succeed: what was done goes to the journal, what failed goes into one
// message, and the tab is reloaded either way.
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
    BatchRenameOutcome done = apply_batch_renames(renames);
    // Added after the renames' own errors, so the message lists failed renames first, then the
    // paths that were not local.
    for (auto& error : refused) done.errors.push_back(std::move(error));
    load_location(tab, app.config.show_hidden);
    // One entry under one id covers the whole batch; a batch in which nothing was renamed leaves
    // the journal and the counter alone.
    if (!done.done.empty()) push_journal_entry(app.journal, journal_label_batch_rename(app.next_journal_id++, std::move(done.done)));
    if (done.errors.empty()) return;
    std::string text;
    for (const auto& [path, error] : done.errors) {
        // The separator goes only between lines: two errors give two lines with no trailing
        // newline.
        if (!text.empty()) text += '\n';
        text += utf8_lossy(path) + " : " + error;
    }
    open_message_box_with_text(app, tr("Renommage par lot : des erreurs sont survenues", "Batch rename: errors occurred"), std::move(text));
}

}  // namespace quennel
