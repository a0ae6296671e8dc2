// The dialog slot's window and what it draws for each kind of dialog: the window's settings and
// its content. One pair of overloads per ModalDialog record; show_modal_dialog picks the pair of
// the open dialog. The About window and the keyboard-shortcuts help have theirs in
// about_help_window.cpp.
#pragma once

#include <string>

#include "app/modal_dialog.h"
#include "ui/texture_factory.h"

namespace quennel {

struct App;

// The dialog step of the drawing pass: the open dialog's window, then its close, About and
// confirmed-outcome requests, in that order (finish_dialog_frame).
void show_modal_dialog(App& app, const Texture* program_logo = nullptr);

// The window of a dialog beyond the common settings (no title bar, not collapsible, centred on the
// screen, not movable). Sizes are points.
struct DialogWindowSettings {
    std::string title;            // the window's identity, in the interface language
    float default_width = 0.0f;   // 0: as wide as the content
    float default_height = 0.0f;  // resizable windows only
    bool resizable = false;
};

// The content reports through the frame's result only; the texts it edits are the dialog's own
// fields.

// The message box: at least 360 points wide, the title row ("triangle-alert" in `danger`, the
// title, the close control), the text, then the button row with "OK". The close control and "OK"
// close it.
DialogWindowSettings dialog_window_settings(const ModalDialog::Message& dialog);
void show_dialog_contents(App& app, ModalDialog::Message& dialog, DialogFrameResult& result);

// The session name dialog: at least 320 points wide, the title row ("layout-grid"), for a new
// session the explanation, the name field (which keeps the keyboard focus; Enter confirms), then
// the button row. Confirming stores DialogOutcome::SessionName with the name as typed and closes
// it; "Cancel" and the close control only close it.
DialogWindowSettings dialog_window_settings(const ModalDialog::SessionName& dialog);
void show_dialog_contents(App& app, ModalDialog::SessionName& dialog, DialogFrameResult& result);

// The three name dialogs, New folder, New file and Rename, in one layout: the title row, for Rename
// the item's full path, a single-line field that keeps the keyboard focus (Enter in it confirms),
// then the confirming button and "Cancel". Confirming stores the outcome with the text as typed.
DialogWindowSettings dialog_window_settings(const ModalDialog::NewFolder& dialog);
void show_dialog_contents(App& app, ModalDialog::NewFolder& dialog, DialogFrameResult& result);
DialogWindowSettings dialog_window_settings(const ModalDialog::NewFile& dialog);
void show_dialog_contents(App& app, ModalDialog::NewFile& dialog, DialogFrameResult& result);
DialogWindowSettings dialog_window_settings(const ModalDialog::Rename& dialog);
void show_dialog_contents(App& app, ModalDialog::Rename& dialog, DialogFrameResult& result);

// The delete confirmation: where the items go (the Recycle Bin or nowhere), how many, the list of
// their full paths, then the destructive button and "Cancel". Neither Enter nor Escape acts here.
DialogWindowSettings dialog_window_settings(const ModalDialog::ConfirmDelete& dialog);
void show_dialog_contents(App& app, ModalDialog::ConfirmDelete& dialog, DialogFrameResult& result);

// The properties summary, with the content of pane/properties_window.h.
DialogWindowSettings dialog_window_settings(const ModalDialog::Properties& dialog);
void show_dialog_contents(App& app, ModalDialog::Properties& dialog, DialogFrameResult& result);

// The Batch rename dialog: resizable, 640 x 540 points at first, with the content of
// tools/batch_rename_window.h. Apply stores DialogOutcome::BatchRename with the renames and the
// dialog's side and closes it.
DialogWindowSettings dialog_window_settings(const ModalDialog::BatchRename& dialog);
void show_dialog_contents(App& app, ModalDialog::BatchRename& dialog, DialogFrameResult& result);

// batch_rename_recovery_ui.cpp: the question about an unfinished batch rename, its two answers
// "finish the renames" and "put the old names back"; closing it leaves the plan for the next start.
DialogWindowSettings dialog_window_settings(const ModalDialog::UnfinishedBatchRename& dialog);
void show_dialog_contents(App& app, ModalDialog::UnfinishedBatchRename& dialog, DialogFrameResult& result);

// about_help_window.cpp; the About window shows the program's logo when it is given.
DialogWindowSettings dialog_window_settings(const ModalDialog::About& dialog);
void show_dialog_contents(App& app, ModalDialog::About& dialog, DialogFrameResult& result);
void show_about_contents(App& app, ModalDialog::About& dialog, DialogFrameResult& result, const Texture* program_logo);
DialogWindowSettings dialog_window_settings(const ModalDialog::Help& dialog);
void show_dialog_contents(App& app, ModalDialog::Help& dialog, DialogFrameResult& result);

}  // namespace quennel
