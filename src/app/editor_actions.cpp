// The built-in editor on the App (editor_actions.h).
//
// Index of this file:
// [SECTION] Opening
// [SECTION] Saving
// [SECTION] Closing and the keys
// [SECTION] Taking in the background work
// [SECTION] The window's requests
#include "app/editor_actions.h"

#include <chrono>

#include "app/app.h"
#include "core/format.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "editor/editor_documents.h"
#include "editor/editor_find.h"
#include "editor/editor_texts.h"
#include "pane/listing.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Opening
//-----------------------------------------------------------------------------

namespace {

// The pointer leads into the optional, so it is dead once the state is reset or replaced. Fetch it
// again after such a call.
EditorState* editor_state(App& app) { return app.editor.state ? &*app.editor.state : nullptr; }

// The saving functions need the document as well as the mode, because the bytes are encoded from
// it.
EditorState* editing_state(App& app) {
    EditorState* state = editor_state(app);
    return state != nullptr && state->mode.is_editing() && state->document ? state : nullptr;
}

// The loaded document becomes the editor's state, its line reached when one was asked for.
void install_document(App& app, LoadedDocument loaded) {
    const std::optional<std::uint64_t> line = loaded.goto_line;
    std::optional<EditorState> state = make_editor_state(app.editor, std::move(loaded));
    // When no state can be made, the present document stays open.
    if (!state) return;
    app.editor.state = std::move(state);
    app.editor.replacement.reset();
    if (line && app.editor.state->mode.is_editing()) {
        app.editor.state->goto_text = std::to_string(*line);
        goto_editor_line(*app.editor.state);
    }
}

}  // namespace

void edit_selected_file(App& app, Side side) {
    const Tab& tab = active_tab(pane_of(app, side));
    const std::vector<PathString> paths = selected_or_cursor_paths(tab);
    // With nothing or several entries chosen there is no single file to open, so nothing happens.
    if (paths.size() != 1) return;
    // A folder of the listing is not edited; a path the listing does not hold is tried (its
    // reading then says what it is).
    for (const FileEntry& entry : tab.entries) {
        if (!entry.is_parent && entry.is_dir && entry.has_path(paths.front())) return;
    }
    open_in_editor(app, side, paths.front());
}

void open_in_editor(App& app, Side side, std::string_view path, std::optional<std::uint64_t> line) {
    // Only plans and starts the reading; take_opening receives the document in a later frame. When
    // no plan comes back, an opening already under way goes on; otherwise the new one replaces it.
    std::optional<OpenPlan> plan = plan_editor_open(active_tab(pane_of(app, side)), side, path);
    if (!plan) return;
    plan->goto_line = line;
    cancel_editor_opening(app);
    app.editor.opening = start_editor_open(app.tasks, app.repaint, app.editor_services, std::move(*plan));
}

void cancel_editor_opening(App& app) {
    if (!app.editor.opening) return;
    // The cancel interrupts a read that waits on a server.
    app.tasks.cancel(app.editor.opening->task.id);
    // With the receiver gone, a result that still arrives has nowhere to go and cannot open a
    // document.
    app.editor.opening.reset();
}

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

void save_editor_document(App& app) {
    EditorState* state = editing_state(app);
    if (state == nullptr || state->read_only) return;
    // One save runs at a time. The second request is not queued: the flag is cleared when the save
    // ends, and no further save follows by itself.
    if (app.editor.saving) {
        app.editor.save_asked_again = true;  // said in the window until the save ends
        return;
    }
    // The loaded size and date let the save notice that the file changed on disk. After a conflict
    // or a missing file was reported, disk_conflict or file_missing is set, and the next save
    // carries that as overwrite or recreate. Saving again is thus the answer to either report.
    SaveJob job{.path = state->path,
                .bytes = encode_text_document(state->buffer, *state->document),
                .expected_size = state->loaded_size,
                .expected_modified = state->loaded_modified,
                .overwrite = state->disk_conflict.has_value(),
                .send_back = std::nullopt,
                .recreate = state->file_missing};
    // A document that is not edited in place is a local copy, so the save must also send it back
    // to where it came from.
    if (!edited_in_place(state->file)) job.send_back = state->file;
    // The text id finds the document again when the save ends, and the revision tells whether it
    // was edited meanwhile.
    app.editor.saving = PendingSave{PendingSave::Kind::Save, state->text_id, state->edit.revision, state->path,
                                    start_editor_save(app.tasks, app.repaint, app.editor_services, std::move(job))};
}

void save_editor_document_as(App& app) {
    EditorState* state = editing_state(app);
    // Unlike a plain save this does not stop at read_only, since the text goes to another file.
    if (state == nullptr || app.editor.save_as_dialog) return;
    if (app.editor.saving) {
        app.editor.save_asked_again = true;
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::SaveFile;
    request.title = editor_texts::save_as_title.str();
    request.start_folder = state->path.parent();
    request.proposed_name = state->file_name;
    app.editor.save_as_dialog = app.editor_services.dialogs.ask(app.tasks, request, app.repaint);
    // Kept so that an answer arriving after this document was closed is not applied to another
    // one.
    app.editor.save_as_text_id = state->text_id;
}

void reload_editor_document(App& app) {
    EditorState* state = editor_state(app);
    // The mode is not checked, so a document open for viewing can be reloaded too. One reload runs
    // at a time.
    if (state == nullptr || app.editor.reloading) return;
    app.editor.reloading = start_editor_reload(app.tasks, app.repaint, state->path);
    app.editor.reload_text_id = state->text_id;
}

//-----------------------------------------------------------------------------
// [SECTION] Closing and the keys
//-----------------------------------------------------------------------------

namespace {

// The question was answered "Close without saving": the document waiting to replace this one takes
// its place, or the window closes (and with it the program, when that was asked).
void discard_editor_document(App& app, WindowHost& host) {
    if (app.editor.replacement) {
        // Taken out of the App first, as install_document clears the same slot.
        LoadedDocument replacement = std::move(*app.editor.replacement);
        app.editor.replacement.reset();
        install_document(app, std::move(replacement));
    } else {
        app.editor.state.reset();
    }
    // Asks once more for the close that editor_allows_program_close held back.
    if (app.editor.close_program_when_done) host.request_close();
}

}  // namespace

void request_editor_close(App& app) {
    EditorState* state = editor_state(app);
    // With no document open, closing means giving up the opening under way.
    if (state == nullptr) {
        cancel_editor_opening(app);
        return;
    }
    // Unsaved text only raises the question here; the answer comes back through
    // carry_out_editor_requests.
    if (state->dirty && state->mode.is_editing()) {
        state->confirm_close_open = true;
        return;
    }
    // A save still running is not stopped. It ends in take_save, which then finds no state but
    // still reports a failure.
    app.editor.state.reset();
    app.editor.replacement.reset();
}

void editor_escape(App& app) {
    EditorState* state = editor_state(app);
    if (state == nullptr) {
        cancel_editor_opening(app);
        return;
    }
    // Each press undoes one layer: first the find bar, then the line field, and only then the
    // document.
    if (state->mode.is_editing() && state->find_open) {
        state->find_open = false;
    } else if (state->mode.is_editing() && state->goto_open) {
        state->goto_open = false;
    } else {
        request_editor_close(app);
    }
}

void keep_editing(App& app) {
    // Calls off all that hung on the question: the document waiting to replace this one is
    // dropped, and a pending close of the program is forgotten.
    if (EditorState* state = editor_state(app)) state->confirm_close_open = false;
    app.editor.replacement.reset();
    app.editor.close_program_when_done = false;
}

bool editor_allows_program_close(App& app) {
    // Tested first, so that the close asked for by quit_while_saving is not questioned again.
    if (app.editor.quit_anyway) return true;
    EditorState* state = editor_state(app);
    const bool unsaved = state != nullptr && state->dirty && state->mode.is_editing();
    // A running save holds the program back even when the document has no unsaved text or is
    // already closed.
    if (!unsaved && !app.editor.saving) return true;
    app.editor.close_program_when_done = true;
    if (app.editor.saving) {
        // The save may wait for a disk that never answers: the user chooses.
        app.editor.quit_question_open = true;
    } else {
        // The state cannot be null here: no save is running, so the text was unsaved, which needs
        // a state.
        state->confirm_close_open = true;
    }
    return false;
}

namespace {

// "Quit anyway": the program ends with the save still waiting (its temporary, if made, is
// recorded, and a later start removes it).
void quit_while_saving(App& app, WindowHost& host) {
    // Must be set before the close is requested, or the request would be held back again.
    app.editor.quit_anyway = true;
    app.editor.quit_question_open = false;
    host.request_close();
}

// "Wait": the program closes when the save ends well.
void wait_for_save(App& app) { app.editor.quit_question_open = false; }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Taking in the background work
//-----------------------------------------------------------------------------

namespace {

// The state of the document a piece of background work belongs to; null once it is gone.
EditorState* state_of(App& app, std::uint64_t text_id) {
    EditorState* state = editor_state(app);
    return state != nullptr && state->text_id == text_id ? state : nullptr;
}

void take_opening(App& app) {
    if (!app.editor.opening) return;
    std::optional<OpenOutcome> outcome = app.editor.opening->task.receiver.try_recv();
    if (!outcome) return;
    app.editor.opening.reset();
    if (!outcome->loaded) {
        // A failure with an empty title ends without a message.
        if (!outcome->error_title.empty()) open_message_box_with_text(app, outcome->error_title, std::move(outcome->error_text));
        return;
    }
    EditorState* state = editor_state(app);
    if (state != nullptr && state->dirty && state->mode.is_editing()) {
        // Unsaved changes are never dropped without the question.
        app.editor.replacement = std::move(*outcome->loaded);
        // The new document waits in app.editor.replacement: discard_editor_document installs it,
        // keep_editing drops it.
        state->confirm_close_open = true;
        return;
    }
    install_document(app, std::move(*outcome->loaded));
}

std::string send_back_error_text(const std::string& error, const LocalPath& copy) {
    return error + "\n\n" + fill(tr(editor_texts::local_copy_remains), {utf8_lossy(copy.str())});
}

void take_save(App& app, WindowHost& host) {
    if (!app.editor.saving) return;
    std::optional<SaveOutcome> outcome = app.editor.saving->task.receiver.try_recv();
    if (!outcome) return;
    // The fields are copied without the task, because the reset on the next line destroys the
    // record they come from while they are needed to the end.
    const PendingSave pending{app.editor.saving->kind, app.editor.saving->text_id, app.editor.saving->revision, app.editor.saving->target, {}};
    app.editor.saving.reset();
    // Cleared whatever the outcome, since both flags speak of a save still running.
    app.editor.save_asked_again = false;
    app.editor.quit_question_open = false;
    EditorState* state = state_of(app, pending.text_id);

    if (outcome->kind == SaveOutcome::Kind::Canceled) return;
    // This and the next two outcomes left the file unsaved, so each calls off a pending close of
    // the program; closing now would lose the text.
    if (outcome->kind == SaveOutcome::Kind::Failed) {
        app.editor.close_program_when_done = false;
        open_message_box_with_text(app, tr(editor_texts::cannot_save), std::move(outcome->error));
        return;
    }
    if (outcome->kind == SaveOutcome::Kind::Missing) {
        app.editor.close_program_when_done = false;
        // Makes the next save recreate the file.
        if (state != nullptr) state->file_missing = true;
        return;
    }
    if (outcome->kind == SaveOutcome::Kind::Conflict) {
        app.editor.close_program_when_done = false;
        // Makes the next save overwrite, and keeps what was loaded and what is on disk for the
        // window to tell.
        if (state != nullptr) state->disk_conflict = make_disk_conflict(state->loaded_size, state->loaded_modified, outcome->on_disk);
        return;
    }

    // The local copy was written but did not reach its origin. This still passes through the
    // success path below, with the document left modified.
    const bool sent_back_failed = outcome->sent_back && outcome->send_back_error.has_value();
    if (state != nullptr) {
        // What was written becomes the base of the next comparison, so the editor's own save is
        // not taken for a change by others. Without details of the saved file the byte count
        // serves as size, and after a save under a new name the old file's date is dropped, as it
        // belongs to another file.
        if (outcome->saved) {
            state->loaded_size = outcome->saved->size;
            state->loaded_modified = outcome->saved->modified;
        } else {
            state->loaded_size = outcome->bytes_written;
            if (pending.kind == PendingSave::Kind::SaveAs) state->loaded_modified.reset();
        }
        // Typing during the save, or a send-back that failed, leaves the document modified.
        state->dirty = state->edit.revision != pending.revision || sent_back_failed;
        state->disk_conflict.reset();
        state->file_missing = false;
        // From here on the document is the new local file, so later saves go there. The write
        // protection of the old file no longer applies.
        if (pending.kind == PendingSave::Kind::SaveAs && pending.target) {
            state->file = local_document_file(*pending.target, state->file.side);
            state->path = *pending.target;
            state->file_name = utf8_lossy(path_text_plain_name(pending.target->str()));
            const std::optional<std::string> parent = path_parent(pending.target->str());
            // A path without a parent gives an empty location.
            state->location = parent ? utf8_lossy(*parent) : std::string();
            state->read_only = false;
            state->read_only_reason.reset();
            state->status_text = editor_texts::saved_under_new_name.str();
            // The window takes the new name as its identity: the text area takes the keyboard again.
            state->edit.take_focus = true;
        } else if (outcome->sent_back) {
            const auto now = std::chrono::system_clock::now();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
            state->status_text =
                sent_back_failed ? editor_texts::send_back_failed_status.str() : fill(tr(editor_texts::sent_back), {format_local_time(seconds)});
        } else {
            state->status_text.reset();
        }
    }
    if (outcome->sent_back) {
        // The target is the local copy, named in the message so that the user can find the text
        // that was not delivered.
        if (sent_back_failed) {
            app.editor.close_program_when_done = false;
            open_message_box_with_text(app, tr(editor_texts::cannot_send_back),
                                       send_back_error_text(*outcome->send_back_error, *pending.target));
        } else if (state != nullptr) {
            // The origin's folder is listed again after the file was sent back. This uses the
            // side's active tab at this moment, whichever folder it shows.
            load_location(active_tab(pane_of(app, state->file.side)), app.config.show_hidden);
        }
    }
    // Reached only after a successful write; a failed sending back has cleared the flag. Text
    // typed during the save raises the question instead of closing.
    if (app.editor.close_program_when_done) {
        if (state != nullptr && state->dirty) {
            state->confirm_close_open = true;
        } else {
            host.request_close();
        }
    }
}

void take_save_as_answer(App& app) {
    if (!app.editor.save_as_dialog) return;
    std::optional<FileDialogAnswer> answer = app.editor.save_as_dialog->try_recv();
    if (!answer) return;
    app.editor.save_as_dialog.reset();
    if (!answer->ok()) {
        open_message_box(app, tr(editor_texts::cannot_save), answer->error());
        return;
    }
    if (!answer->value()) return;  // closed without a choice
    EditorState* state = state_of(app, app.editor.save_as_text_id);
    // The dialog may have been open for long: the document can be gone or another save can have
    // begun. The chosen name is then dropped.
    if (state == nullptr || !state->document || app.editor.saving) return;
    const LocalPath target = *answer->value();
    // The text is encoded now and not when the dialog opened, so whatever was typed meanwhile is
    // saved and matches the revision recorded with it.
    app.editor.saving = PendingSave{PendingSave::Kind::SaveAs, state->text_id, state->edit.revision, target,
                                    start_editor_save_as(app.tasks, app.repaint, target, encode_text_document(state->buffer, *state->document))};
}

void take_reload(App& app) {
    if (!app.editor.reloading) return;
    std::optional<ReloadOutcome> outcome = app.editor.reloading->receiver.try_recv();
    if (!outcome) return;
    app.editor.reloading.reset();
    EditorState* state = state_of(app, app.editor.reload_text_id);
    if (state == nullptr) return;
    // A failed reading leaves the text as it was. Other results, of whatever kind, go to
    // apply_reload.
    if (const auto* error = std::get_if<EditorLoadResult::IoError>(&outcome->result.value)) {
        open_message_box(app, tr(editor_texts::cannot_reload), error->message);
        return;
    }
    apply_reload(*state, std::move(outcome->result));
    // The former matches belong to the old text, so the search is asked for again.
    if (state->mode.is_editing()) request_editor_find(*state);
}

void take_unlock(App& app) {
    if (!app.editor.unlocking) return;
    std::optional<UnlockOutcome> outcome = app.editor.unlocking->receiver.try_recv();
    if (!outcome) return;
    app.editor.unlocking.reset();
    EditorState* state = state_of(app, app.editor.unlock_text_id);
    // The protection is lifted in the editor only if it was lifted on disk and the document is
    // still one edited in place.
    if (state == nullptr || !outcome->unlocked || !edited_in_place(state->file)) return;
    state->read_only = false;
    state->read_only_reason.reset();
}

}  // namespace

void take_editor_results(App& app, WindowHost& host) {
    // The finished save is taken before the "save as" answer: that answer is dropped while a save
    // is pending, so the other order could lose a chosen name. The search comes last, on the text
    // these steps leave.
    take_opening(app);
    take_save(app, host);
    take_save_as_answer(app);
    take_reload(app);
    take_unlock(app);
    if (app.editor.state && app.editor.state->mode.is_editing()) keep_editor_find(*app.editor.state, app.tasks, app.repaint);
}

//-----------------------------------------------------------------------------
// [SECTION] The window's requests
//-----------------------------------------------------------------------------

void carry_out_editor_requests(App& app, const EditorWindowRequests& requests, WindowHost& host) {
    // Several requests can be set in one frame, and they are carried out in this order. Closing or
    // discarding may empty the state, so the later steps test it again and do not keep a pointer
    // from before.
    if (requests.cancel_opening) cancel_editor_opening(app);
    if (requests.close && app.editor.state) request_editor_close(app);
    if (requests.discard && app.editor.state) discard_editor_document(app, host);
    if (requests.keep_editing) keep_editing(app);
    // The save may have ended since the question was drawn; then there is nothing left to quit
    // from.
    if (requests.quit_anyway && app.editor.saving) quit_while_saving(app, host);
    if (requests.wait_for_save) wait_for_save(app);
    if (requests.save) save_editor_document(app);
    // Both answers use the plain save, which reads disk_conflict and file_missing to know what it
    // may do.
    if ((requests.overwrite || requests.save_again) && app.editor.state) save_editor_document(app);
    if (requests.reload && app.editor.state) reload_editor_document(app);
    // One attempt at a time, and only for a file edited in place. The text id lets take_unlock
    // drop a result whose document is gone.
    if (requests.remove_write_protection && app.editor.state && !app.editor.unlocking && edited_in_place(app.editor.state->file)) {
        app.editor.unlocking = start_editor_unlock(app.tasks, app.repaint, app.editor.state->path);
        app.editor.unlock_text_id = app.editor.state->text_id;
    }
    if (requests.system_editor && app.editor.state) (void)app.opener.open(app.tasks, app.editor.state->path, app.repaint);
    // A search the window asked for starts now, not a frame later.
    if (app.editor.state && app.editor.state->mode.is_editing()) keep_editor_find(*app.editor.state, app.tasks, app.repaint);
}

}  // namespace quennel
