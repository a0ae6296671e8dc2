/*
 * Draws the dialog that names a new session or renames a saved one, and reports the answer without
 * touching the session itself. show_dialog_contents picks the texts from is_new and passes the
 * dialog's own name string down, so typing is kept in the dialog from frame to frame. A
 * confirmation travels out as a DialogOutcome with the slot and is_new, from which the receiver
 * tells a save from a rename.
 */
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "app/session_dialog_window.h"
#include "core/text.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float session_dialog_min_width = 320.0f;

std::string_view session_dialog_title(bool is_new) { return is_new ? tr("Nouvelle session", "New session") : tr("Renommer la session", "Rename session"); }

}  // namespace

void show_save_session_buttons(const ThemePalette& palette, std::string_view confirm_label, bool enter_confirmed, DialogOutcome& outcome,
                               std::size_t slot, const std::string& name, bool is_new, bool& close_request) {
    // The button call stands first in the condition so that the buttons are drawn even in the
    // frame where Enter confirms; with the operands swapped, they would be missing from that
    // frame.
    if (confirm_and_cancel_buttons(palette, confirm_label, close_request) || enter_confirmed) {
        outcome = DialogOutcome(DialogOutcome::SessionName{name, slot, is_new});
        close_request = true;
    }
}

void show_save_session_dialog(std::string_view title, bool& close_request, bool is_new, std::string& name, std::string_view confirm_label,
                              DialogOutcome& outcome, std::size_t slot) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    // An empty item of the minimum width stretches the window, then the cursor goes back so that
    // the title starts at the same place.
    ImGui::Dummy(ImVec2(px(session_dialog_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "layout-grid", palette.primary, title)) close_request = true;
    if (is_new) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(session_dialog_min_width));
        ImGui::TextUnformatted(tr("Enregistre les onglets locaux des deux panneaux, leur tri et le mode d'affichage courants sous ce nom.",
                                  "Saves the local tabs of both panes, their sort order and the current view mode under this name.")
                                   .data());
        ImGui::PopTextWrapPos();
    }
    // The field keeps the keyboard focus: it asks for it whenever it does not have it.
    const ImGuiID field_id = ImGui::GetID("##session_name");
    // The focus request applies to the next item submitted, so it must stay directly before the
    // InputText. It is skipped while the field is active, which leaves the ongoing edit alone.
    if (ImGui::GetActiveID() != field_id) ImGui::SetKeyboardFocusHere();
    // With this flag the result is true on Enter, not on each edit; the typed text reaches name
    // either way.
    const bool enter = ImGui::InputText("##session_name", &name, ImGuiInputTextFlags_EnterReturnsTrue);
    dialog_button_row_start();
    show_save_session_buttons(palette, confirm_label, enter, outcome, slot, name, is_new, close_request);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::SessionName& dialog) {
    return DialogWindowSettings{std::string(session_dialog_title(dialog.is_new))};
}

void show_dialog_contents(App&, ModalDialog::SessionName& dialog, DialogFrameCells& cells) {
    const std::string_view confirm = dialog.is_new ? tr("Enregistrer", "Save") : tr("Renommer", "Rename");
    show_save_session_dialog(session_dialog_title(dialog.is_new), cells.close_request, dialog.is_new, dialog.name, confirm, cells.outcome,
                             dialog.slot);
}

}  // namespace quennel
