// What the rows or cells of one pane's listing report in a frame. Positions are indices into the
// active tab's entries, never row numbers of the filtered view. A later report of one kind in the
// same frame replaces the earlier one.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/path_text.h"
#include "pane/context_command.h"

namespace quennel {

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

}  // namespace quennel
