// The dialog slot's window and what it draws for each kind of dialog: the window's settings and
// its content. One pair of overloads per ModalDialog record; show_modal_dialog picks the pair of
// the open dialog.
#pragma once

#include <string>

#include "app/modal_dialog.h"

namespace quennel {

struct App;

// The dialog step of the drawing pass: the open dialog's window, then its close, About and
// confirmed-outcome requests, in that order (finish_dialog_frame).
void show_modal_dialog(App& app);

// The window of a dialog beyond the common settings (no title bar, not collapsible, centred on the
// screen, not movable). Sizes are points.
struct DialogWindowSettings {
    std::string title;            // the window's identity, in the interface language
    float default_width = 0.0f;   // 0: as wide as the content
    float default_height = 0.0f;  // resizable windows only
    bool resizable = false;
};

// The content reports through the cells only; the texts it edits are the dialog's own fields.
DialogWindowSettings dialog_window_settings(const ModalDialog::About& dialog);
void show_dialog_contents(App& app, ModalDialog::About& dialog, DialogFrameCells& cells);

DialogWindowSettings dialog_window_settings(const ModalDialog::Message& dialog);
void show_dialog_contents(App& app, ModalDialog::Message& dialog, DialogFrameCells& cells);

DialogWindowSettings dialog_window_settings(const ModalDialog::Help& dialog);
void show_dialog_contents(App& app, ModalDialog::Help& dialog, DialogFrameCells& cells);

DialogWindowSettings dialog_window_settings(const ModalDialog::SessionName& dialog);
void show_dialog_contents(App& app, ModalDialog::SessionName& dialog, DialogFrameCells& cells);

// name_dialog_window.cpp
DialogWindowSettings dialog_window_settings(const ModalDialog::NewFolder& dialog);
void show_dialog_contents(App& app, ModalDialog::NewFolder& dialog, DialogFrameCells& cells);
DialogWindowSettings dialog_window_settings(const ModalDialog::NewFile& dialog);
void show_dialog_contents(App& app, ModalDialog::NewFile& dialog, DialogFrameCells& cells);
DialogWindowSettings dialog_window_settings(const ModalDialog::Rename& dialog);
void show_dialog_contents(App& app, ModalDialog::Rename& dialog, DialogFrameCells& cells);

// delete_dialog_window.cpp
DialogWindowSettings dialog_window_settings(const ModalDialog::ConfirmDelete& dialog);
void show_dialog_contents(App& app, ModalDialog::ConfirmDelete& dialog, DialogFrameCells& cells);

// modal_dialog_window.cpp, with the content of pane/properties_window.h
DialogWindowSettings dialog_window_settings(const ModalDialog::Properties& dialog);
void show_dialog_contents(App& app, ModalDialog::Properties& dialog, DialogFrameCells& cells);

}  // namespace quennel
