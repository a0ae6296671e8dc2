// Dragging files out of a pane, the part without window system: which paths a drag takes, where a
// drag that ended over our own window lands, and the drag's debug log line.
//
// The pane's drag, as start_drag_out (app/drag_out_start.h) runs it:
//   auto paths = drag_out_paths(active_tab(pane), row);          // nothing: no drag
//   active side = side; no native window: stop
//   auto end = run_drag_out(display, window, *paths);            // platform/drag_out.h
//   the toolkit missed the release: io.AddMouseButtonEvent(0, false)
//   failed: message box pane_texts::drag_out_failure_title / end.error()
//   if (auto dest = finish_drag_out(*end, targets, *paths, ppp)) queue the move of *paths into *dest
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/tab.h"
#include "platform/drag_out.h"

namespace quennel {

// A rectangle in the GUI's window coordinates (logical points), bounds included.
struct DropRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

struct DropPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A folder row or folder cell drawn in this frame, where dragged items can land.
struct DropTarget {
    PathString folder;  // the folder the row stands for (the ".." row: the folder it opens)
    DropRect rect;
};

// The folder of the first target (in list order) whose rectangle holds the point, bounds included,
// skipping targets that are one of the dragged paths (compared component by component).
std::optional<PathString> drop_target_at(const std::vector<DropTarget>& targets, const std::vector<PathString>& dragged, DropPoint local);

// The paths a drag started on `row` of a tab takes: the selection in listing order when the row is
// selected; otherwise the row alone, which becomes the only selected entry and gets the cursor.
// Nothing (and no change) for a remote or archive tab, a row out of range and the ".." row.
std::optional<std::vector<PathString>> drag_out_paths(Tab& tab, std::size_t row);

// A physical screen position as a point of the window: position / ppp - the window's inner
// rectangle's top-left corner (screen, logical points).
DropPoint drop_local_position(std::int32_t physical_x, std::int32_t physical_y, float ppp, DropPoint inner_min);

// The debug log's line for one drag (without the line feed). Paths are quoted with `\`, `"`,
// control characters and bytes that are not UTF-8 escaped, so the line stays one line.
std::string drag_out_log_line(std::chrono::system_clock::time_point time, std::int32_t cursor_x, std::int32_t cursor_y, float ppp,
                              DropPoint inner_min, DropPoint local, const std::vector<DropTarget>& targets,
                              const std::optional<PathString>& destination);

// "quennel_dnd_debug.log" in the private temporary folder; none when that folder is unusable.
std::optional<PathString> drag_out_log_path();

// Appends the line and a line feed to the debug log; a failure is ignored.
void append_drag_out_log(std::string_view line);

// After the drag: where the dragged items go. Only a release over our own window on one of the
// targets gives a folder; a canceled drag, or one that ended over another window (even one lying
// over our window), gives none. `targets` are the pane's targets of the frame that started the
// drag, `ppp` the physical pixels per GUI point. Appends the log line in every case.
std::optional<PathString> finish_drag_out(const DragOutResult& end, const std::vector<DropTarget>& targets,
                                          const std::vector<PathString>& dragged, float ppp);

}  // namespace quennel
