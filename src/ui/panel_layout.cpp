/*
 * Cuts strips off a rectangle that shrinks with each one and shows each strip as a pinned ImGui
 * window. panel() takes its strip out of the remaining area before the content runs, then adds the
 * separator and, when resizable, the drag grip; central() fills what is left without shrinking it,
 * so it belongs last. A dragged width goes into the window's storage and is read by the next
 * panel() call, so it shows one frame late. Opaque fills travel as callbacks on the background
 * list and run only when the draw data is rendered.
 */
#include "ui/panel_layout.h"

#include <imgui_internal.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/appearance.h"

namespace quennel {

namespace {

// NoBringToFrontOnFocus keeps a clicked panel from rising above the floating windows.
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoNavFocus;
// Half the width, in points, of the grip of a resizable panel's edge.
constexpr float grip_half_width = 3.0f;

// A resizable panel keeps its width in its own window's storage, under this key.
const ImGuiID width_key = ImHashStr("##panel_width");

// Clears the command's clip rectangle to the colour it carries: a panel's opaque fill, cleared
// before any window is drawn instead of shaded as a quad (a software renderer spends a sixth of a
// frame shading the panels' backgrounds).
void clear_to_fill(const ImDrawList*, const ImDrawCmd* command) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return;
    const ImVec2 scale = data->FramebufferScale;
    const float fb_height = data->DisplaySize.y * scale.y;
    const ImVec4 clip = command->ClipRect;
    // Clip rectangles are in display coordinates, so they are shifted and scaled to framebuffer
    // pixels: at scale 2 with DisplayPos 0, x from 10 to 110 becomes 20 to 220.
    const float x0 = std::round((clip.x - data->DisplayPos.x) * scale.x), x1 = std::round((clip.z - data->DisplayPos.x) * scale.x);
    const float y0 = std::round((clip.y - data->DisplayPos.y) * scale.y), y1 = std::round((clip.w - data->DisplayPos.y) * scale.y);
    if (x1 <= x0 || y1 <= y0) return;
    const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(static_cast<ImU32>(reinterpret_cast<std::uintptr_t>(command->UserCallbackData)));
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom: in a framebuffer 1000 high, a panel from y 100 to 300
    // has its scissor box start at 700. glClear ignores the viewport, so only this box confines
    // it.
    glScissor(static_cast<GLint>(x0), static_cast<GLint>(fb_height - y1), static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
    glClearColor(colour.x, colour.y, colour.z, colour.w);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Leaves the window open: the caller must call ImGui::End().
void begin_panel_window(const char* id, ImVec2 min, ImVec2 max, ImVec2 margin, ImU32 fill) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(std::max(0.0f, max.x - min.x), std::max(0.0f, max.y - min.y)));
    ImGuiWindowFlags flags = panel_flags;
    // Panels lie under every other window: an opaque fill is cleared on the background list.
    if ((fill & IM_COL32_A_MASK) == IM_COL32_A_MASK && max.x > min.x && max.y > min.y) {
        ImDrawList* background = ImGui::GetBackgroundDrawList();
        background->PushClipRect(min, max);
        // The command records the clip rectangle pushed above, which is how the panel's area
        // reaches clear_to_fill. The colour travels inside the pointer value itself, so there is
        // nothing to free.
        background->AddCallback(clear_to_fill, reinterpret_cast<void*>(static_cast<std::uintptr_t>(fill)));
        background->PopClipRect();
        // Otherwise the window would paint the same fill again. A translucent fill stays with the
        // window, because a clear replaces pixels instead of blending.
        flags |= ImGuiWindowFlags_NoBackground;
    }
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(margin.x), px(margin.y)));
    // The style's minimum window size would otherwise widen a strip thinner than it.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
    ImGui::Begin(id, nullptr, flags);
    // Begin has already taken these values in; popping them here keeps them from windows the
    // content opens.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor();
}

// Drags the inner edge of a resizable left panel; returns the new width in points.
float drag_edge(const PanelFrame& frame, float width_points, ImVec2 min, ImVec2 max) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float half = px(grip_half_width);
    const ImRect grip(ImVec2(max.x - 2.0f * half, min.y), ImVec2(max.x, max.y));
    const ImGuiID id = window->GetID("##panel_resize");
    // The content's clip rectangle can stop short of the margins, so the whole window's is used to
    // keep the grip reachable.
    ImGui::PushClipRect(window->Rect().Min, window->Rect().Max, false);
    ImGui::ItemAdd(grip, id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false, held = false;
    // FlattenChildren lets the grip react even where a child window of the panel covers it.
    ImGui::ButtonBehavior(grip, id, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
    ImGui::PopClipRect();
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (held) {
        // Adding half keeps the mouse on the middle of the grip, which ends at the panel's edge:
        // with min.x 0, half 3 and zoom 1, a mouse at 247 gives a width of 250.
        const float wanted = (ImGui::GetIO().MousePos.x - min.x + half) / zoom_factor();
        width_points = std::clamp(wanted, frame.min_size, frame.max_size);
    }
    return width_points;
}

void draw_separator(ImU32 colour, ImVec2 a, ImVec2 b) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->PushClipRect(ImGui::GetCurrentWindow()->Rect().Min, ImGui::GetCurrentWindow()->Rect().Max, false);
    draw_list->AddLine(a, b, colour, 1.0f);
    draw_list->PopClipRect();
}

}  // namespace

// A maximum below the minimum is raised to it, so the remaining area never starts out negative.
PanelLayout::PanelLayout(ImVec2 min, ImVec2 max) : min_(min), max_(ImVec2(std::max(min.x, max.x), std::max(min.y, max.y))) {}

PanelLayout PanelLayout::of_main_viewport() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return PanelLayout(viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y));
}

// The window does not exist before its first Begin, hence the fallback. The stored value is
// returned unclamped; panel() applies the limits.
float PanelLayout::resizable_size(const char* id, float initial) {
    const ImGuiWindow* window = ImGui::FindWindowByName(id);
    return window ? window->StateStorage.GetFloat(width_key, initial) : initial;
}

void PanelLayout::panel(const PanelFrame& frame, const std::function<void()>& content) {
    float size_points = frame.size;
    // std::clamp requires min_size to be no greater than max_size.
    if (frame.resizable) size_points = std::clamp(resizable_size(frame.id, frame.size), frame.min_size, frame.max_size);
    ImVec2 min = min_, max = max_;
    const float available = frame.edge == PanelEdge::Left ? max_.x - min_.x : max_.y - min_.y;
    // Whole pixels let neighbouring strips meet exactly. When 25 pixels are left, a panel asking
    // for 40 gets 25 and the next one on that axis gets 0.
    const float extent = std::min(std::round(px(size_points)), available);
    // In an area from y 0 to 600, a top panel of 40 leaves 40 to 600, and a bottom panel of 20
    // then takes 580 to 600.
    switch (frame.edge) {
        case PanelEdge::Top:
            max.y = min.y + extent;
            min_.y = max.y;
            break;
        case PanelEdge::Bottom:
            min.y = max.y - extent;
            max_.y = min.y;
            break;
        case PanelEdge::Left:
            max.x = min.x + extent;
            min_.x = max.x;
            break;
    }

    begin_panel_window(frame.id, min, max, frame.margin, frame.fill);
    if (content) content();
    switch (frame.edge) {
        case PanelEdge::Top: draw_separator(frame.separator, ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f)); break;
        case PanelEdge::Bottom: draw_separator(frame.separator, ImVec2(min.x, min.y + 0.5f), ImVec2(max.x, min.y + 0.5f)); break;
        case PanelEdge::Left: draw_separator(frame.separator, ImVec2(max.x - 0.5f, min.y), ImVec2(max.x - 0.5f, max.y)); break;
    }
    if (frame.resizable) {
        const float dragged = drag_edge(frame, size_points, min, max);
        // Must come before End, while the panel's storage is current. The requested width is
        // stored, not the squeezed extent, so a panel cut short by a small window gets its width
        // back later.
        ImGui::GetStateStorage()->SetFloat(width_key, dragged);
    }
    ImGui::End();
}

void PanelLayout::central(const char* id, ImVec2 margin, ImU32 fill, const std::function<void()>& content) {
    begin_panel_window(id, min_, max_, margin, fill);
    if (content) content();
    ImGui::End();
}

}  // namespace quennel
