// Drawing helpers shared by the main window's bars (toolbar, session strip, bottom bar) and the
// command palette: texts in a given font, and a row whose items are placed from its left end
// rightwards and from its right end leftwards, each centred in the row's height.
#pragma once

#include <imgui.h>

#include <string_view>

namespace quennel {

float font_line_height(ImFont* font);
ImVec2 measure_text(ImFont* font, std::string_view text);
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text);

// A row over the current window's content area (or, with whole_window, its full height, so that
// items taller than the area's margins still centre on the window). Place an item, then submit it
// at the cursor: place_left moves the cursor right of the previous left item, place_right left of
// the previous right item.
class BarRow {
public:
    explicit BarRow(bool whole_window = false);
    ~BarRow();
    BarRow(const BarRow&) = delete;
    BarRow& operator=(const BarRow&) = delete;

    ImVec2 place_left(ImVec2 size, float gap_before = 0.0f);
    ImVec2 place_right(ImVec2 size, float gap_before = 0.0f);
    // Skips width at the right end (a gap before the first right item).
    void skip_right(float width) { right_ -= width; }

    float left() const { return left_; }
    float right() const { return right_; }
    float top() const { return top_; }
    float height() const { return height_; }

private:
    ImVec2 start_;
    float left_;
    float right_;
    float top_;
    float height_;
    bool clip_pushed_ = false;
};

}  // namespace quennel
