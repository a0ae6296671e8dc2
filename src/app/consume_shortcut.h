// Key combinations of the main window, matched logically and taken out of the frame's input.
#pragma once

#include <imgui.h>

namespace quennel {

// True when the key was pressed this frame (auto-repeat included) with every modifier of mods held
// and Ctrl held exactly when mods names it; Shift and Alt that mods does not name are ignored.
// A match is consumed: nothing later in the frame sees the press.
bool consume_shortcut(ImGuiKeyChord mods, ImGuiKey key);

}  // namespace quennel
