/*
 * Measures and draws text in a given font and lays out one row whose free room shrinks from both
 * ends. The row starts as the content area; each placement moves one edge inwards and leaves the
 * ImGui cursor where the next item has to be submitted. The destructor pops the clip and returns
 * the cursor to the start, so a row must end inside the window it began in.
 */
#include "app/bar_drawing.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quennel {

float font_line_height(ImFont* font) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->FontSize * font->Scale;
}

ImVec2 measure_text(ImFont* font, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font_line_height(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// GetColorU32 applies the style's alpha, so text drawn inside BeginDisabled fades by itself.
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    draw_list->AddText(font, font_line_height(font), ImVec2(std::floor(pos.x), std::floor(pos.y)), ImGui::GetColorU32(colour), text.data(),
                       text.data() + text.size());
}

BarRow::BarRow(bool whole_window) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    start_ = ImGui::GetCursorScreenPos();
    left_ = start_.x;
    right_ = start_.x + std::max(0.0f, ImGui::GetContentRegionAvail().x);
    if (whole_window) {
        top_ = window->Pos.y;
        height_ = window->Size.y;
        ImGui::PushClipRect(window->Rect().Min, window->Rect().Max, false);
        clip_pushed_ = true;
    } else {
        top_ = start_.y;
        height_ = std::max(0.0f, ImGui::GetContentRegionAvail().y);
    }
}

BarRow::~BarRow() {
    if (clip_pushed_) ImGui::PopClipRect();
    // The row as one block of layout, no larger than the area, so the window never scrolls.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

ImVec2 BarRow::place_left(ImVec2 size, float gap_before) {
    left_ += gap_before;
    const ImVec2 pos(left_, std::floor(top_ + (height_ - size.y) * 0.5f));
    left_ += size.x;
    ImGui::SetCursorScreenPos(pos);
    return pos;
}

// The right edge moves first and is then the item's x: from 400, gap 2 and width 24 give 374.
ImVec2 BarRow::place_right(ImVec2 size, float gap_before) {
    right_ -= gap_before + size.x;
    const ImVec2 pos(right_, std::floor(top_ + (height_ - size.y) * 0.5f));
    ImGui::SetCursorScreenPos(pos);
    return pos;
}

}  // namespace quennel
