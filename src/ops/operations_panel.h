// The two views of the operations queue at the bottom of the main window: the operations panel
// (F10) and the compact list. They draw every operation in queue order and only record what the
// user asked for; the drawing pass carries the requests out afterwards (ops/operation_queue.h).
#pragma once

#include <cstdint>
#include <optional>

#include "ops/operation_queue.h"
#include "ui/appearance.h"

namespace quennel {

// The panel's content: header with counts and the close button, one block per operation, footer
// with the total remaining volume and the buttons of the whole queue. The rename fields edit the
// operations' `rename_text`. Both views set the queue's `rows_held` while the pointer is over them;
// meanwhile each block keeps at least the height it had, so that no row moves under the pointer.
void operations_panel_layout(const ThemePalette& palette, OperationQueue& queue, OperationsPanelRequest& request);

// The panel's height in points for the queue as it is: the header, every block as its state draws
// it (a conflict question with its field and buttons, a running block with its counts line) and the
// footer, so that no block loses a line; at most `most` unless one block alone needs more. While the
// rows are held, the height the panel had.
float operations_panel_fitted_height(OperationQueue& queue, float least, float most);

// The compact list's height in points: that of its blocks as last drawn (so that a job's error lines
// are whole in view), at least `least`, at most `most` unless one block alone needs more.
float operations_list_fitted_height(const OperationQueue& queue, float least, float most);

// The compact list's content: one block per operation with its own Cancel, pause and Close buttons.
void show_operations_queue_area(OperationQueue& queue, const ThemePalette& palette, QueueListRequest& request);

// The answer buttons of a conflict question: short form (panel) Replace, Skip, Rename; long form
// (list) Rename, Replace, Replace all, Skip, Skip all, Cancel all. They run from `left` to `right`
// (the window's own x), a button that does not fit going to the next line.
void show_conflict_buttons(const ThemePalette& palette, const Operation& op, bool long_form, float left, float right,
                           std::optional<ConflictAnswer>& answer);
// The answer buttons of a failed move to the Recycle Bin; the long form adds Cancel all. Laid out
// as the conflict's.
void show_recycle_failure_buttons(const ThemePalette& palette, std::uint64_t id, bool long_form, float left, float right,
                                  std::optional<RecycleAnswer>& answer);
// The footer's "Clear finished" and "Pause all" / "Resume all".
void show_queue_footer_buttons(const ThemePalette& palette, bool all_paused, bool& clear_finished, bool& pause_or_resume_all);

}  // namespace quennel
