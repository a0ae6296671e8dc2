// A drag of entries out of a pane, begun on one of its rows or cells: the files go to whatever
// application takes them (as copies); a release over a folder row or cell of the same pane, in
// our own window, moves them into that folder through the operations queue. The window system's
// drag runs as a task while the window goes on drawing its frames (no trails under the picture).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "pane/listing_items.h"
#include "platform/drag_out.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

// The window system's part of the drag: runs it for the paths and tells where it ended.
using DragOutRunner = std::function<Result<DragOutResult>(const std::vector<PathString>& paths)>;

// Where a drop on one of the pane's folders is queued: a move of `sources` into `destination`.
using DroppedMoveQueue = std::function<void(App& app, std::vector<PathString> sources, PathString destination)>;

// The two steps of a drag out that reach beyond the App: the window system's drag and the queue of
// a dropped move (tests put their own in App::drag_out_handlers).
struct DragOutHandlers {
    DragOutRunner run;
    DroppedMoveQueue queue_move;
};

// A drag under way: the task's end to come, what was dragged and the folder rows or cells it can
// be dropped on (as the pane drew them when it began).
struct DragOutRun {
    Receiver<Result<DragOutResult>> end;
    std::vector<PathString> paths;
    std::vector<RowDropTarget> targets;
    DroppedMoveQueue queue_move;
};

// The drag begun on entry position `row` of the side's active tab, `targets` being the folder rows
// or cells the pane drew this frame, run as a task through the handlers (App::drag_out). Nothing for
// a remote or archive tab, the ".." row, a bad row, or while another drag runs; otherwise the side
// becomes the active one and, when the App knows its window, the drag starts. The drawing pass
// starts it (drag_out_start_ui.h).
void start_drag_out(App& app, Side side, std::size_t row, const std::vector<RowDropTarget>& targets, const DragOutHandlers& handlers);

// Takes the end of the drag under way when it came: `on_end` is called first, then a dropped move
// is queued or a failure opens the message box. True when a drag ended here.
bool take_drag_out_end(App& app, const std::function<void()>& on_end = {});

// What a drop on one of the pane's folders queues outside the tests: a move through the queue.
void queue_dropped_move(App& app, std::vector<PathString> sources, PathString destination);

}  // namespace quennel
