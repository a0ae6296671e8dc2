/*
 * Combines the active input field with the toolkit's text-input request; without a context the
 * answer is false.
 */
#include "ui/text_focus.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quennel {

bool text_field_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    if (g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId) return true;
    return g->IO.WantTextInput;
}

}  // namespace quennel
