// The Properties dialog: the path or number of the entries, their files and folders, and the size
// of the files.
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/dialog_buttons.h"
#include "app/modal_dialog_contents.h"
#include "core/text.h"
#include "pane/properties.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float properties_min_width = 360.0f;

// At least 360 points wide: the title row, the heading, the counts, then "Close" at the right.
void show_properties_dialog(const ModalDialog::Properties& dialog, bool& close_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const float start_y = ImGui::GetCursorPosY();
    ImGui::Dummy(ImVec2(px(properties_min_width), 0.0f));
    ImGui::SetCursorPosY(start_y);

    if (show_dialog_title(palette, "info", palette.text, tr("Proprietes", "Properties"))) close_request = true;
    show_colored_label(palette.text, properties_heading(dialog.paths));
    ImGui::Separator();
    show_colored_label(palette.text, properties_files_line(dialog.file_count));
    show_colored_label(palette.text, properties_folders_line(dialog.folder_count));
    show_colored_label(palette.text, properties_size_line(dialog.size));
    if (dialog.folder_count != 0) {
        show_colored_label(palette.text_muted, tr("La taille des sous-dossiers n'est pas incluse.", "Subfolder sizes are not included."));
    }
    dialog_button_row_start();
    const std::string label(tr("Fermer", "Close"));
    const ImVec2 size = primary_button_size(label);
    RightToLeftRow row(size.y);
    row.place(size);
    if (icon_text_button(palette.clear, palette.text, {}, label).clicked) close_request = true;
}

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::Properties&) {
    return DialogWindowSettings{std::string(tr("Proprietes", "Properties"))};
}

void show_dialog_contents(App&, ModalDialog::Properties& dialog, DialogFrameCells& cells) { show_properties_dialog(dialog, cells.close_request); }

}  // namespace quennel
