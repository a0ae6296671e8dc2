#include "app/drag_out_start_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/drag_out_start.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace quennel {

namespace {

// The press that began the drag was released outside the toolkit's sight: the item it holds lets
// go (its release must not count as a click on it), and the button is up from the next frame.
void hand_the_button_back(ImGuiContext& gui) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(&gui);
    ImGui::ClearActiveID();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    ImGui::SetCurrentContext(previous);
}

DragOutSeams window_system_seams(const App& app) {
    DragOutSeams seams;
    const unsigned long window = static_cast<unsigned long>(app.window_handle.value_or(0));
    seams.run = [window](const std::vector<PathString>& paths) {
        return run_drag_out(glfwGetX11Display(), window, paths);
    };
    seams.queue_move = queue_dropped_move;
    return seams;
}

}  // namespace

void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext& gui, const std::vector<RowDropTarget>& targets) {
    const DragOutSeams& seams = app.drag_out_seams ? *app.drag_out_seams : window_system_seams(app);
    const DragOutSeams handing_back{
        [&](const std::vector<PathString>& paths) {
            Result<DragOutResult> end = seams.run(paths);
            hand_the_button_back(gui);
            return end;
        },
        seams.queue_move,
    };
    start_drag_out(app, side, row, targets, handing_back);
}

}  // namespace quennel
