/*
 * Ties one ImGui window to the lifetime of an object: the constructor applies sizes, flags and
 * border before ImGui::Begin, which they must precede to affect this window, and the destructor
 * ends it.
 */
#include "app/tool_window.h"

#include <cfloat>

#include "ui/appearance.h"

namespace quennel {

ToolWindowFrame::ToolWindowFrame(const ToolWindowSettings& settings) : bordered_(settings.border.has_value()) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse;
    if (settings.resizable) {
        if (settings.default_size.x > 0.0f && settings.default_size.y > 0.0f) {
            ImGui::SetNextWindowSize(ImVec2(px(settings.default_size.x), px(settings.default_size.y)), ImGuiCond_FirstUseEver);
        }
        if (settings.min_size.x > 0.0f || settings.min_size.y > 0.0f) {
            ImGui::SetNextWindowSizeConstraints(ImVec2(px(settings.min_size.x), px(settings.min_size.y)), ImVec2(FLT_MAX, FLT_MAX));
        }
    } else {
        flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    }
    if (bordered_) {
        ImGui::PushStyleColor(ImGuiCol_Border, *settings.border);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    }
    open_ = ImGui::Begin(settings.identity.c_str(), nullptr, flags);
}

// ImGui wants End after Begin even when Begin returned false, so it is called whatever open()
// says. bordered_ keeps the style pops equal to the pushes.
ToolWindowFrame::~ToolWindowFrame() {
    ImGui::End();
    if (bordered_) {
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
}

}  // namespace quennel
