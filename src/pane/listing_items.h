// The rows of the details view and the cells of the icon views, as the model sees them: what they
// report in a frame and where they were drawn in the last frame. What a file's hover preview shows
// is view/preview_content.h.
//
// Index of this file:
// [SECTION] What rows report
// [SECTION] Where rows were drawn
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "pane/entry_commands.h"
#include "pane/tab.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] What rows report
//-----------------------------------------------------------------------------
// What the rows or cells of one pane's listing report in a frame. Positions are indices into the
// active tab's entries, never row numbers of the filtered view. A later report of one kind in the
// same frame replaces the earlier one.

// A rectangle in the GUI's coordinates (pixels of the window), bounds included.
struct RowRect {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
};

// A folder row or cell built in this frame: where dragged items could land.
struct RowDropTarget {
    PathString folder;  // the folder the row stands for (for "..", the parent folder)
    RowRect rect;
};

struct ContextChoice {
    std::size_t position = 0;
    ContextCommand command = ContextCommand::Open;
};

struct RowEvents {
    std::optional<std::size_t> clicked;
    std::optional<std::size_t> secondary_clicked;
    std::optional<std::size_t> double_clicked;
    std::optional<std::size_t> drag_started;  // never the ".." row
    std::vector<RowDropTarget> drop_targets;  // in the order the rows were built
    std::optional<ContextChoice> context_command;
};

//-----------------------------------------------------------------------------
// [SECTION] Where rows were drawn
//-----------------------------------------------------------------------------
// Where each pane and the rows or cells of its listing were drawn in the last frame, in GUI pixels.
// The pane drawing records them as it draws; files dropped onto the window land on the folder row
// or the pane under the pointer (app/copy_move_request.cpp).

struct PaneHitAreas {
    RowRect pane;
    std::vector<std::pair<std::size_t, RowRect>> rows;  // entry position, row or cell
};

// The areas recorded for the side in the last frame that drew it.
const PaneHitAreas& last_pane_hit_areas(Side side);

}  // namespace quennel
