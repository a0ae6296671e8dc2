// Where each pane and the rows or cells of its listing were drawn in the last frame, in GUI pixels.
// The pane drawing records them as it draws; files dropped onto the window land on the folder row
// or the pane under the pointer (app/file_drop.cpp).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "pane/row_events.h"
#include "settings/app_config.h"

namespace quennel {

struct PaneHitAreas {
    RowRect pane;
    std::vector<std::pair<std::size_t, RowRect>> rows;  // entry position, row or cell
};

// The areas recorded for the side in the last frame that drew it.
const PaneHitAreas& last_pane_hit_areas(Side side);

}  // namespace quennel
