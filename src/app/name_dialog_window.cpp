// The three name dialogs: New folder, New file and Rename. One layout: the title row, for Rename
// the item's full path, a single-line field that keeps the keyboard focus (Enter in it confirms),
// then the confirming button and "Cancel". Confirming stores the outcome with the text as typed.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

struct NameDialogLayout {
    float min_width = 320.0f;
    std::string_view icon;
    std::string_view title;
    std::string_view confirm_label;
};

std::string_view new_folder_title() { return tr("Nouveau dossier", "New folder"); }
std::string_view new_file_title() { return tr("Nouveau fichier", "New file"); }
std::string_view rename_title() { return tr("Renommer", "Rename"); }

// The confirming button (blue, inverse text) at the right end, "Cancel" to its left; true when the
// dialog is confirmed by the button or by Enter in the field.
bool show_name_dialog_buttons(const ThemePalette& palette, std::string_view confirm_label, bool enter_confirmed, bool& close_request) {
    const bool confirmed = confirm_and_cancel_buttons(palette, confirm_label, close_request) || enter_confirmed;
    if (confirmed) close_request = true;
    return confirmed;
}

// Draws the dialog up to its button row; true when confirmed this frame.
bool show_name_dialog(const NameDialogLayout& layout, const std::string* path_line, std::string& name, bool& close_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(px(layout.min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, layout.icon, palette.primary, layout.title)) close_request = true;
    if (path_line != nullptr) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(layout.min_width));
        ImGui::TextUnformatted(path_line->c_str());
        ImGui::PopTextWrapPos();
    }
    // Typing always goes into the field: it asks for the focus whenever it does not have it.
    const ImGuiID field_id = ImGui::GetID("##entry_name");
    if (ImGui::GetActiveID() != field_id) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const bool enter = ImGui::InputText("##entry_name", &name, ImGuiInputTextFlags_EnterReturnsTrue);
    dialog_button_row_start();
    return show_name_dialog_buttons(palette, layout.confirm_label, enter, close_request);
}

}  // namespace

void show_new_folder_dialog(bool& close_request, std::string& name, DialogOutcome& outcome, Side side) {
    if (show_name_dialog({320.0f, "folder-plus", new_folder_title(), tr("Creer", "Create")}, nullptr, name, close_request)) {
        outcome = DialogOutcome(DialogOutcome::CreateFolder{name, side});
    }
}

void show_new_file_dialog(bool& close_request, std::string& name, DialogOutcome& outcome, Side side, bool edit_after_creation) {
    if (show_name_dialog({320.0f, "file-plus", new_file_title(), tr("Creer", "Create")}, nullptr, name, close_request)) {
        outcome = DialogOutcome(DialogOutcome::CreateFile{name, side, edit_after_creation});
    }
}

void show_rename_dialog(bool& close_request, const PathString& path, std::string& new_name, DialogOutcome& outcome, Side side) {
    const std::string shown_path = utf8_lossy(path);
    if (show_name_dialog({360.0f, "pencil", rename_title(), tr("Renommer", "Rename")}, &shown_path, new_name, close_request)) {
        outcome = DialogOutcome(DialogOutcome::Rename{path, new_name, side});
    }
}

DialogWindowSettings dialog_window_settings(const ModalDialog::NewFolder&) { return DialogWindowSettings{std::string(new_folder_title())}; }
void show_dialog_contents(App&, ModalDialog::NewFolder& dialog, DialogFrameCells& cells) {
    show_new_folder_dialog(cells.close_request, dialog.name, cells.outcome, dialog.side);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::NewFile&) { return DialogWindowSettings{std::string(new_file_title())}; }
void show_dialog_contents(App&, ModalDialog::NewFile& dialog, DialogFrameCells& cells) {
    show_new_file_dialog(cells.close_request, dialog.name, cells.outcome, dialog.side, dialog.edit_after_creation);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::Rename&) { return DialogWindowSettings{std::string(rename_title())}; }
void show_dialog_contents(App&, ModalDialog::Rename& dialog, DialogFrameCells& cells) {
    show_rename_dialog(cells.close_request, dialog.path, dialog.new_name, cells.outcome, dialog.side);
}

}  // namespace quennel
