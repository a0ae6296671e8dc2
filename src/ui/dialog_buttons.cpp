/*
 * Measures, places and draws the buttons that close a dialog. A button's size is worked out from
 * its label before it is drawn, because RightToLeftRow needs the width to find the left edge of an
 * item that ends at the right. The caller makes a row with the tallest height, then calls place
 * and draws one item, in turn; the row's destructor gives the layout its final extent.
 */
#include "ui/dialog_buttons.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/text.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

ImFont* strong_button_font() {
    if (FontSet* fonts = current_font_set()) return fonts->font(FontFamily::GeistSansMedium, fonts->sizes().button);
    return ImGui::GetFont();
}

// Measures what is shown of a label: Dear ImGui treats text from "##" on as identifier only, so
// "Delete##3" is as wide as "Delete".
ImVec2 label_size(ImFont* font, std::string_view label) {
    const std::size_t hashes = label.find("##");
    if (hashes != std::string_view::npos) label = label.substr(0, hashes);
    return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
}

}  // namespace

void dialog_button_row_start() {
    add_space(4.0f);
    ImGui::Separator();
    add_space(6.0f);
}

ImVec2 primary_button_size(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = label_size(strong_button_font(), label);
    return ImVec2(std::ceil(text.x + style.FramePadding.x * 2.0f), std::ceil(std::max(px(26.0f), text.y + style.FramePadding.y * 2.0f)));
}

bool primary_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.primary, palette.on_primary, {}, label).clicked;
}

// Both sizes are taken first, since the row needs the taller one to centre either button.
// close_request is only ever set to true here, so the caller must initialise it.
bool confirm_and_cancel_buttons(const ThemePalette& palette, std::string_view confirm_label, bool& close_request) {
    const std::string_view cancel_label = tr("Annuler", "Cancel");
    const ImVec2 confirm_size = primary_button_size(confirm_label);
    const ImVec2 cancel_size = primary_button_size(cancel_label);
    RightToLeftRow row(std::max(confirm_size.y, cancel_size.y));
    row.place(confirm_size);
    const bool confirmed = primary_button(palette, confirm_label);
    row.place(cancel_size);
    if (icon_text_button(palette.control_fill, palette.text, {}, cancel_label).clicked) close_request = true;
    return confirmed;
}

ImVec2 default_button_size(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = label_size(ImGui::GetFont(), label);
    return ImVec2(text.x + style.FramePadding.x * 2.0f, text.y + style.FramePadding.y * 2.0f);
}

// right_ is computed from start_ and width_, so those two must stay declared before it in the
// class.
RightToLeftRow::RightToLeftRow(float tallest_item_height)
    : start_(ImGui::GetCursorScreenPos()),
      width_(std::max(0.0f, ImGui::GetContentRegionAvail().x)),
      right_(start_.x + width_),
      height_(std::max(px(appearance_metrics.interact_min_height), tallest_item_height)) {}

RightToLeftRow::~RightToLeftRow() {
    // The row as one block of layout, as wide as the content.
    ImGui::SetCursorScreenPos(start_);
    // The cursor was moved freely by place; going back to the start and reserving the whole row
    // makes what follows continue below it, even if no item was placed.
    ImGui::Dummy(ImVec2(width_, height_));
}

void RightToLeftRow::place(ImVec2 item_size) {
    // right_ is the right edge open to the next item. With the edge at 300 and a spacing of 8, an
    // 80 wide item starts at 220 and leaves 212; a 60 wide one then starts at 152.
    right_ -= item_size.x;
    ImGui::SetCursorScreenPos(ImVec2(right_, start_.y + std::floor((height_ - item_size.y) * 0.5f)));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

}  // namespace quennel
