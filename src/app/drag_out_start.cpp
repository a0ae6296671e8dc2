#include "app/drag_out_start.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "app/app.h"
#include "app/copy_move_request.h"
#include "app/status_message.h"
#include "pane/drag_out_model.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace quennel {

namespace {

// With GLFW on X11 the toolkit's coordinates are the window's pixels; the zoom scales sizes, not
// coordinates.
constexpr float pixels_per_point = 1.0f;

std::vector<DropTarget> drop_targets_of(const std::vector<RowDropTarget>& rows) {
    std::vector<DropTarget> targets;
    targets.reserve(rows.size());
    for (const RowDropTarget& row : rows) {
        targets.push_back(DropTarget{row.folder, DropRect{row.rect.min_x, row.rect.min_y, row.rect.max_x, row.rect.max_y}});
    }
    return targets;
}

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
    seams.queue_move = [](App& app, std::vector<PathString> sources, PathString destination) {
        enqueue_copy_move(app, true, std::move(sources), std::move(destination));
    };
    return seams;
}

}  // namespace

void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext& gui, const std::vector<RowDropTarget>& targets,
                    const DragOutSeams& seams) {
    const std::optional<std::vector<PathString>> paths = drag_out_paths(active_tab(pane_of(app, side)), row);
    if (!paths) return;
    app.active_side = side;
    if (!app.window_handle) return;

    const Result<DragOutResult> end = seams.run(*paths);
    hand_the_button_back(gui);
    if (!end.ok()) {
        open_message_box_with_text(app, drag_out_failure_title.get(), end.error());
        return;
    }
    std::optional<PathString> destination = finish_drag_out(*end, drop_targets_of(targets), *paths, pixels_per_point);
    if (destination) seams.queue_move(app, *paths, std::move(*destination));
}

void start_drag_out(App& app, Side side, std::size_t row, ImGuiContext& gui, const std::vector<RowDropTarget>& targets) {
    start_drag_out(app, side, row, gui, targets, app.drag_out_seams ? *app.drag_out_seams : window_system_seams(app));
}

}  // namespace quennel
