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

// While a drag runs the window draws at about the display's pace, so what the drag picture passed
// over is drawn again.
constexpr std::chrono::milliseconds drag_frame_interval{16};

// The press that began the drag was released outside the toolkit's sight: the item it holds lets
// go (its release must not count as a click on it), and the button is up from the next frame.
void hand_the_button_back(ImGuiContext& gui) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(&gui);
    ImGui::ClearActiveID();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    ImGui::SetCurrentContext(previous);
}

DragOutHandlers window_system_handlers(const App& app) {
    DragOutHandlers handlers;
    const unsigned long window = static_cast<unsigned long>(app.window_handle.value_or(0));
    handlers.run = [display = glfwGetX11Display(), window](const std::vector<PathString>& paths) {
        return run_drag_out(display, window, paths);
    };
    handlers.queue_move = queue_dropped_move;
    return handlers;
}

}  // namespace

void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext&, const std::vector<RowDropTarget>& targets) {
    const DragOutHandlers handlers = app.drag_out_handlers ? *app.drag_out_handlers : window_system_handlers(app);
    start_drag_out(app, side, row, targets, handlers);
}

void continue_drag_out(App& app, ImGuiContext& gui) {
    if (!app.drag_out) return;
    if (!take_drag_out_end(app, [&] { hand_the_button_back(gui); })) app.repaint.after(drag_frame_interval);
}

}  // namespace quennel
