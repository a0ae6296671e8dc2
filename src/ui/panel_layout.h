// Panels of the main window: strips taken from the edges of the window's area in the order they
// are declared (top strips downwards from the top edge, bottom strips upwards from the bottom
// edge, left strips rightwards from the left edge), then the central area that is left. Each panel
// is a fixed, undecorated window of the toolkit placed each frame, with its fill, its inner margin
// and a separator line on its inner edge; a left panel can be made resizable by dragging that edge.
// Sizes are points (the zoom applies); the layout keeps a resizable panel's width between frames
// under the panel's id.
#pragma once

#include <imgui.h>

#include <functional>

namespace quennel {

enum class PanelEdge : unsigned char { Top, Bottom, Left };

struct PanelFrame {
    const char* id = "";  // the window's name, from which the toolkit derives its id
    PanelEdge edge = PanelEdge::Top;
    float size = 0.0f;    // height of a top or bottom panel, width of a left panel (the initial
                          // width when resizable), margins included
    ImVec2 margin{0, 0};  // inner margin: left and right, top and bottom
    ImU32 fill = 0;
    ImU32 separator = 0;
    bool resizable = false;  // left panels: the user drags the inner edge
    float min_size = 0.0f;
    float max_size = 0.0f;
};

class PanelLayout {
public:
    // Shares the given area (screen pixels).
    PanelLayout(ImVec2 min, ImVec2 max);
    // Shares the main viewport's work area.
    static PanelLayout of_main_viewport();

    // Takes the panel's strip from what is left and draws the panel with content inside it.
    void panel(const PanelFrame& frame, const std::function<void()>& content);
    // The rest of the area as a panel without separator.
    void central(const char* id, ImVec2 margin, ImU32 fill, const std::function<void()>& content);

    // What is left, in screen pixels.
    ImVec2 remaining_min() const { return min_; }
    ImVec2 remaining_max() const { return max_; }

    // The current width, in points, of a resizable panel (its initial width before it is drawn).
    static float resizable_size(const char* id, float initial);

private:
    ImVec2 min_;
    ImVec2 max_;
};

}  // namespace quennel
