// The end of the message box, the About and the help windows: a gap, a separator, a gap and a row
// of buttons laid out from the right edge, the first one a primary button.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/theme_palette.h"

namespace quennel {

// 4 points of space, a separator, 6 points of space.
void dialog_button_row_start();

// A button filled `primary` with its text strong in `on_primary`, corner radius 4, at least 26
// points high; its size for a label.
ImVec2 primary_button_size(std::string_view label);
bool primary_button(const ThemePalette& palette, std::string_view label);

// The confirming primary button at the right end and "Cancel" to its left; true when the confirming
// button was clicked. Cancel sets close_request.
bool confirm_and_cancel_buttons(const ThemePalette& palette, std::string_view confirm_label, bool& close_request);

// The size of a button of the toolkit's own look (ImGui::Button) for a label.
ImVec2 default_button_size(std::string_view label);

// Places items from the right edge of the content towards the left, centred in a row as high as
// the tallest item and at least the minimum interactive height.
class RightToLeftRow {
public:
    // The heights of the items the row will hold, to centre them.
    explicit RightToLeftRow(float tallest_item_height);
    ~RightToLeftRow();
    RightToLeftRow(const RightToLeftRow&) = delete;
    RightToLeftRow& operator=(const RightToLeftRow&) = delete;

    // Moves the cursor to where the next item of this size goes.
    void place(ImVec2 item_size);

private:
    ImVec2 start_;
    float width_;
    float right_;
    float height_;
};

}  // namespace quennel
