#include "ui/key_repeat.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <vector>

namespace quennel {

namespace {

struct RepeatEvent {
    ImGuiContext* context = nullptr;
    ImGuiKey key = ImGuiKey_None;
    int frame = 0;  // the frame that takes it in
};

// Events of the UI thread, kept until the frame after the one that took them in.
std::vector<RepeatEvent>& repeat_events() {
    static std::vector<RepeatEvent> events;
    return events;
}

ImGuiKey imgui_key_of_glfw(int key) {
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return static_cast<ImGuiKey>(ImGuiKey_F1 + (key - GLFW_KEY_F1));
    switch (key) {
        case GLFW_KEY_TAB: return ImGuiKey_Tab;
        case GLFW_KEY_LEFT: return ImGuiKey_LeftArrow;
        case GLFW_KEY_RIGHT: return ImGuiKey_RightArrow;
        case GLFW_KEY_UP: return ImGuiKey_UpArrow;
        case GLFW_KEY_DOWN: return ImGuiKey_DownArrow;
        case GLFW_KEY_PAGE_UP: return ImGuiKey_PageUp;
        case GLFW_KEY_PAGE_DOWN: return ImGuiKey_PageDown;
        case GLFW_KEY_HOME: return ImGuiKey_Home;
        case GLFW_KEY_END: return ImGuiKey_End;
        case GLFW_KEY_INSERT: return ImGuiKey_Insert;
        case GLFW_KEY_DELETE: return ImGuiKey_Delete;
        case GLFW_KEY_BACKSPACE: return ImGuiKey_Backspace;
        case GLFW_KEY_SPACE: return ImGuiKey_Space;
        case GLFW_KEY_ENTER: return ImGuiKey_Enter;
        case GLFW_KEY_KP_ENTER: return ImGuiKey_KeypadEnter;
        case GLFW_KEY_ESCAPE: return ImGuiKey_Escape;
        default: return ImGuiKey_None;
    }
}

}  // namespace

void note_key_repeat(ImGuiKey key) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || key == ImGuiKey_None) return;
    // One context takes the keyboard at a time: the events of another are stale.
    std::erase_if(repeat_events(), [&](const RepeatEvent& e) { return e.context != context; });
    // Between two frames the count is the last frame's: the event belongs to the next one.
    repeat_events().push_back(RepeatEvent{context, key, ImGui::GetFrameCount() + 1});
}

void note_glfw_key_repeat(int glfw_key) { note_key_repeat(imgui_key_of_glfw(glfw_key)); }

int key_repeat_count(ImGuiKey key) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return 0;
    const int frame = ImGui::GetFrameCount();
    std::vector<RepeatEvent>& events = repeat_events();
    std::erase_if(events, [&](const RepeatEvent& e) { return e.context == context && e.frame < frame; });
    if (!ImGui::IsKeyDown(key)) return 0;
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const RepeatEvent& e) { return e.context == context && e.key == key && e.frame == frame; }));
}

}  // namespace quennel
