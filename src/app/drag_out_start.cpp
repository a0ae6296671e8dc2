#include "app/drag_out_start.h"

#include <optional>

#include "app/app.h"
#include "app/copy_move_request.h"
#include "pane/drag_out_model.h"
#include "pane/pane_texts.h"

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

}  // namespace

void start_drag_out(App& app, Side side, std::size_t row, const std::vector<RowDropTarget>& targets, const DragOutHandlers& handlers) {
    const std::optional<std::vector<PathString>> paths = drag_out_paths(active_tab(pane_of(app, side)), row);
    if (!paths) return;
    app.active_side = side;
    if (!app.window_handle) return;

    const Result<DragOutResult> end = handlers.run(*paths);
    if (!end.ok()) {
        open_message_box_with_text(app, pane_texts::drag_out_failure_title.get(), end.error());
        return;
    }
    std::optional<PathString> destination = finish_drag_out(*end, drop_targets_of(targets), *paths, pixels_per_point);
    if (destination) handlers.queue_move(app, *paths, std::move(*destination));
}

void queue_dropped_move(App& app, std::vector<PathString> sources, PathString destination) {
    enqueue_copy_move(app, true, std::move(sources), std::move(destination));
}

}  // namespace quennel
