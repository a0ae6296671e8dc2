/*
 * Draws a titled text with a close control and one OK button as the content of a dialog. The width
 * is settled first, then the title row, the wrapped text and the button row are laid out from top
 * to bottom. Both controls only set close_request; nothing here touches the App.
 */
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/message_box_window.h"
#include "app/modal_dialog_window.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float message_min_width = 360.0f;
// A longer text breaks into lines at this width.
constexpr float message_wrap_width = 520.0f;

}  // namespace

void show_message_box_buttons(const ThemePalette& palette, bool& close_request) {
    const ImVec2 ok = primary_button_size("OK");
    RightToLeftRow row(ok.y);
    row.place(ok);
    if (primary_button(palette, "OK")) close_request = true;
}

void show_message_box(std::string_view title, bool& close_request, std::string_view text) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    // The content is at least 360 points wide, wider for a text that fits on one wider line.
    const float text_width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    // With px at scale 1, a text 200 wide gives 360, one 450 wide gives 450, and one 900 wide
    // gives 520 and wraps.
    const float width = std::clamp(text_width, px(message_min_width), px(message_wrap_width));
    const ImVec2 start = ImGui::GetCursorPos();
    // The item of no height reserves the width, so a short text cannot narrow the content.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "triangle-alert", palette.danger, title)) close_request = true;
    // The wrap position counts from the window's left edge, hence the cursor's offset.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    dialog_button_row_start();
    show_message_box_buttons(palette, close_request);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::Message& dialog) { return DialogWindowSettings{dialog.title}; }

void show_dialog_contents(App&, ModalDialog::Message& dialog, DialogFrameCells& cells) {
    show_message_box(dialog.title, cells.close_request, dialog.text);
}

}  // namespace quennel
