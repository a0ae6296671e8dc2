// The Properties dialog: the path or number of the entries, their files and folders, and the size
// of the files.
#include "pane/properties_window.h"

#include <imgui.h>

#include <algorithm>

#include "core/text.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float properties_min_width = 360.0f;

}  // namespace

std::string_view properties_dialog_title() { return tr(pane_texts::properties); }

void show_properties_dialog(const std::vector<PathString>& paths, const PropertiesCounts& counts, bool& close_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const float start_y = ImGui::GetCursorPosY();
    // An item of no height that only makes the content at least this wide. ImGui still moves the
    // cursor down by the item spacing after it, so the saved y is restored to let the title start
    // at the top.
    ImGui::Dummy(ImVec2(px(properties_min_width), 0.0f));
    ImGui::SetCursorPosY(start_y);

    // close_request is only ever set to true here, so the caller has to reset it.
    if (show_dialog_title(palette, "info", palette.text, properties_dialog_title())) close_request = true;
    show_colored_label(palette.text, properties_heading(paths));
    ImGui::Separator();
    show_colored_label(palette.text, properties_files_line(counts.file_count));
    show_colored_label(palette.text, properties_folders_line(counts.folder_count));
    show_colored_label(palette.text, properties_size_line(counts.size));
    if (counts.folder_count != 0) {
        show_colored_label(palette.text_muted, tr(pane_texts::subfolder_sizes_not_included));
    }
    dialog_button_row_start();
    const std::string label = pane_texts::close_button.str();
    // The button's size must be known before the row can place it from the right, so the same
    // label is measured first and drawn afterwards.
    const ImVec2 size = primary_button_size(label);
    RightToLeftRow row(size.y);
    row.place(size);
    if (icon_text_button(palette.clear, palette.text, {}, label).clicked) close_request = true;
}

}  // namespace quennel
