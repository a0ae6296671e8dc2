// What a custom widget reports of the pointer's interaction with it this frame, and the helper
// that makes a rectangle an interactive item.
#pragma once

#include <imgui.h>

namespace quennel {

struct WidgetResponse {
    bool clicked = false;            // primary button pressed and released over the widget
    bool secondary_clicked = false;  // secondary button released over it
    bool double_clicked = false;
    bool hovered = false;
    bool held = false;               // primary button held down on it
    ImVec2 min, max;                 // the widget's rectangle in screen pixels

    explicit operator bool() const { return clicked; }
};

// Lays out an item of the given size at the cursor, gives it click sense under id and returns the
// interaction. The item is the last item afterwards, so that hover texts and context menus attach
// to it. Items submitted before it and overlapping it keep the pointer.
WidgetResponse interactive_item(ImGuiID id, ImVec2 size);

// Gives click sense to a rectangle that is already laid out (no size added), as the last item.
WidgetResponse interact_with_rect(ImGuiID id, ImVec2 min, ImVec2 max);

}  // namespace quennel
