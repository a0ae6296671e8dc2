// The delete confirmation: where the items go (the Recycle Bin or nowhere), how many, the list of
// their full paths, then the destructive button and "Cancel". Neither Enter nor Escape acts here.
#include <imgui.h>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// Both sizes are unscaled; px() applies the scale where they are used.
constexpr float delete_dialog_min_width = 380.0f;
constexpr float delete_list_max_height = 160.0f;

// Serves both the window's settings and the title drawn inside it, so the two agree.
std::string_view delete_dialog_title(bool permanent) {
    return permanent ? tr("Suppression definitive", "Permanent deletion") : tr("Mettre a la corbeille", "Move to recycle bin");
}

}  // namespace

// The text is drawn unformatted, so a percent sign in a file name appears as it is and is not read
// as a format.
void show_delete_confirmation_list(const std::vector<PathString>& paths) {
    for (const PathString& path : paths) ImGui::TextUnformatted(utf8_lossy(path).c_str());
}

// Nothing is deleted here. Confirming fills the outcome with a copy of the paths, the side and the
// permanent flag, and asks for the close; "Cancel" asks for the close alone, so the outcome keeps
// no action.
void show_delete_confirmation_buttons(bool permanent, const ThemePalette& palette, const std::vector<PathString>& paths, Side side,
                                      DialogOutcome& outcome, bool& close_request) {
    const std::string_view confirm_label = permanent ? tr("Supprimer", "Delete") : tr("Corbeille", "Recycle bin");
    const std::string_view cancel_label = tr("Annuler", "Cancel");
    // The danger button carries an icon before its label.
    const ImVec2 confirm_size(primary_button_size(confirm_label).x + px(22.0f), primary_button_size(confirm_label).y);
    // Both sizes are needed before anything is drawn: the row takes the taller one as its height,
    // and each button's place is set from its size first.
    const ImVec2 cancel_size = primary_button_size(cancel_label);
    RightToLeftRow row(std::max(confirm_size.y, cancel_size.y));
    row.place(confirm_size);
    if (danger_button(palette.danger, confirm_label).clicked) {
        outcome = DialogOutcome(DialogOutcome::Delete{paths, side, permanent});
        close_request = true;
    }
    row.place(cancel_size);
    if (icon_text_button(palette.control_fill, palette.text, {}, cancel_label).clicked) close_request = true;
}

void show_delete_confirmation(std::string_view title, bool& close_request, bool permanent, const std::vector<PathString>& paths,
                              DialogOutcome& outcome, Side side) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    // The dummy of zero height holds the content to the minimum width. The cursor then goes back,
    // so the title starts where the dummy did.
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(px(delete_dialog_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    // A close from the title leaves the outcome untouched, as "Cancel" does.
    if (show_dialog_title(palette, "trash-2", palette.danger, title)) close_request = true;
    if (permanent) show_colored_label(palette.danger, tr("Cette action est irreversible.", "This action is irreversible."));
    ImGui::TextUnformatted(fill(tr("Confirmer la suppression de {} element(s) :", "Confirm deletion of {} item(s):"),
                                {std::to_string(paths.size())})
                               .c_str());
    // The list scrolls once it is taller than the limit.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // The height follows the number of paths between two limits, the lower one being applied in
    // the call below. At scale 1, with lines of 20 and a padding of 8, one path gives 28 and is
    // raised to 64, three give 68, and ten give 208 and are cut to 160.
    const float height = std::min(px(delete_list_max_height), line * static_cast<float>(paths.size()) + ImGui::GetStyle().WindowPadding.y);
    if (ImGui::BeginChild("##delete_paths", ImVec2(std::max(px(delete_dialog_min_width), 0.0f), std::max(height, px(64.0f))),
                          ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
        show_delete_confirmation_list(paths);
    }
    // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
    // outside the condition.
    ImGui::EndChild();
    dialog_button_row_start();
    show_delete_confirmation_buttons(permanent, palette, paths, side, outcome, close_request);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::ConfirmDelete& dialog) {
    return DialogWindowSettings{std::string(delete_dialog_title(dialog.permanent))};
}

// The answer leaves through the cells, which the drawing code fills by reference. The App is not
// touched, so drawing the dialog cannot start the deletion itself.
void show_dialog_contents(App&, ModalDialog::ConfirmDelete& dialog, DialogFrameCells& cells) {
    show_delete_confirmation(delete_dialog_title(dialog.permanent), cells.close_request, dialog.permanent, dialog.paths, cells.outcome,
                             dialog.side);
}

}  // namespace quennel
