/*
 * Runs one drag out of a pane at a time, as a task, with its record in app.drag_out. Starting
 * stores the dragged paths, the drop targets and the task's receiver there; the taking function
 * polls the receiver and clears the record at the end. Depending on where the drag ended, it then
 * queues a move, opens a message box or does nothing more.
 */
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
    if (app.drag_out) return;
    std::optional<std::vector<PathString>> paths = drag_out_paths(active_tab(pane_of(app, side)), row);
    if (!paths) return;
    // Set before the window is checked, so the side becomes active even when no drag can start.
    app.active_side = side;
    if (!app.window_handle) return;

    // The task gets its own copy of the paths, because the record below takes the originals by
    // move.
    ResultTask<Result<DragOutResult>> task = app.tasks.start_with_result<Result<DragOutResult>>(
        "drag out", TaskGroup{}, app.repaint, [run = handlers.run, paths = *paths](TaskContext&) { return run(paths); });
    app.drag_out = DragOutRun{std::move(task.receiver), std::move(*paths), targets, handlers.queue_move};
}

bool take_drag_out_end(App& app, const std::function<void()>& on_end) {
    if (!app.drag_out) return false;
    std::optional<Result<DragOutResult>> end = app.drag_out->end.try_recv();
    if (!end) {
        // A channel closed without a result counts as a failure; otherwise the record would stay
        // and block further drags.
        if (!app.drag_out->end.disconnected()) return false;
        end = Result<DragOutResult>(make_error("the drag ended without a result"));
    }
    // The record is moved out and cleared before anything else is called, so on_end and the queue
    // already see no drag under way.
    DragOutRun run = std::move(*app.drag_out);
    app.drag_out.reset();
    if (on_end) on_end();
    if (!end->ok()) {
        open_message_box_with_text(app, pane_texts::drag_out_failure_title.get(), end->error());
        return true;
    }
    // The rows recorded at the start decide the target, not those drawn now. Without a destination
    // nothing is queued.
    std::optional<PathString> destination = finish_drag_out(**end, drop_targets_of(run.targets), run.paths, pixels_per_point);
    if (destination) run.queue_move(app, std::move(run.paths), std::move(*destination));
    return true;
}

void queue_dropped_move(App& app, std::vector<PathString> sources, PathString destination) {
    enqueue_copy_move(app, true, std::move(sources), std::move(destination));
}

}  // namespace quennel
