#include "app/file_requests.h"

#include "app/app.h"
#include "app/frame_logic.h"
#include "app/status_message.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "fs/file_system.h"
#include "fs/fs_texts.h"
#include "journal/journal.h"
#include "pane/selection.h"

namespace quennel {

namespace {

Tab& tab_of(App& app, Side side) { return active_tab(pane_of(app, side)); }

// An archive is browsed read-only: creating, renaming and deleting there are refused.
bool refused_in_archive(App& app, const Tab& tab) {
    if (archive_of(tab) == nullptr) return false;
    open_message_box_with_text(app, tr("Action impossible", "Action not allowed"), fs_texts::archive_read_only.str());
    return true;
}

}  // namespace

void open_new_folder_dialog(App& app) {
    if (refused_in_archive(app, tab_of(app, app.active_side))) return;
    app.modal = ModalDialog(ModalDialog::NewFolder{std::string(tr("Nouveau dossier", "New folder")), app.active_side});
}

void open_new_file_dialog(App& app, bool edit_after_creation) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    if (edit_after_creation && remote_of(tab) != nullptr) {
        set_status_message(app, tr("Maj+F4 : uniquement pour un dossier local.", "Shift+F4: local folder only."));
        return;
    }
    app.modal = ModalDialog(
        ModalDialog::NewFile{std::string(tr("nouveau_fichier.txt", "new_file.txt")), app.active_side, edit_after_creation});
}

void request_rename(App& app) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    const std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.size() != 1) {
        open_message_box(app, tr("Renommer", "Rename"), tr("Selectionnez un seul element a renommer.", "Select a single item to rename."));
        return;
    }
    app.modal = ModalDialog(ModalDialog::Rename{paths.front(), utf8_lossy(path_file_name(paths.front())), app.active_side});
}

void request_delete(App& app, bool permanent) {
    const Tab& tab = tab_of(app, app.active_side);
    if (refused_in_archive(app, tab)) return;
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    app.modal = ModalDialog(ModalDialog::ConfirmDelete{std::move(paths), app.active_side, permanent || remote_of(tab) != nullptr});
}

void open_rename_dialog_for(App& app, Side side, const PathString& path) {
    const std::string_view name = path_file_name(path);
    if (name.empty()) return;
    app.modal = ModalDialog(ModalDialog::Rename{path, utf8_lossy(name), side});
}

void open_delete_confirmation_for(App& app, Side side, const PathString& path) {
    const bool remote = remote_of(tab_of(app, side)) != nullptr;
    app.modal = ModalDialog(ModalDialog::ConfirmDelete{{path}, side, remote});
}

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
        set_status_message(app, tr("Rien a annuler.", "Nothing to undo."));
    }
}

}  // namespace quennel
