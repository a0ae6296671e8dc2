// The system's own key-repeat events. The toolkit counts a held key's repeats from the length of
// its frames, so one press that spans a slow frame looks held; the shortcuts take their repeats
// from these events instead, one per event the window system sent.
#pragma once

#include <imgui.h>

namespace quennel {

// A repeat event of key, taken in by the next frame of the current context (the window's key
// callback, and tests).
void note_key_repeat(ImGuiKey key);
// The same, from a GLFW key code; keys the shortcuts never repeat are left out.
void note_glfw_key_repeat(int glfw_key);

// How many repeat events of key the current frame took in while the key was held.
int key_repeat_count(ImGuiKey key);

}  // namespace quennel
