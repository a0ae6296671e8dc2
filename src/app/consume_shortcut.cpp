/*
 * Tests the modifiers and then the key press, and on a match locks the key for the rest of the
 * frame.
 */
#include "app/consume_shortcut.h"

#include <imgui_internal.h>

namespace quennel {

bool consume_shortcut(ImGuiKeyChord mods, ImGuiKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl != ((mods & ImGuiMod_Ctrl) != 0)) return false;
    if ((mods & ImGuiMod_Shift) && !io.KeyShift) return false;
    if ((mods & ImGuiMod_Alt) && !io.KeyAlt) return false;
    if (!ImGui::IsKeyPressed(key, ImGuiKeyOwner_Any, ImGuiInputFlags_Repeat)) return false;
    // With the lock, later checks that name no owner fail too.
    ImGui::SetKeyOwner(key, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame);
    return true;
}

}  // namespace quennel
