/*
 * Makes a rectangle clickable and reports what the pointer does with it. The layout variant
 * reserves space at the cursor, then passes that same rectangle on to be registered and run
 * through the button logic.
 */
#include "ui/widget_response.h"

#include <imgui_internal.h>

namespace quennel {

WidgetResponse interact_with_rect(ImGuiID id, ImVec2 min, ImVec2 max) {
    WidgetResponse response;
    response.min = min;
    response.max = max;
    const ImRect rect(min, max);
    // A clipped item returns its rectangle with the flags still false.
    if (!ImGui::ItemAdd(rect, id)) return response;
    bool hovered = false, held = false;
    response.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    response.hovered = hovered;
    response.held = held;
    if (hovered) {
        response.secondary_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
        response.double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    }
    return response;
}

WidgetResponse interactive_item(ImGuiID id, ImVec2 size) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(size);
    return interact_with_rect(id, min, ImVec2(min.x + size.x, min.y + size.y));
}

}  // namespace quennel
