// Where the parts of each pane were drawn in the last frame, in GUI pixels: the listing's rows or
// cells, the header titles, the tabs and their buttons, the toolbar buttons, the path field. The
// pane drawing records them as it draws; tests and tools that drive the window read them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pane/row_events.h"
#include "settings/app_config.h"

namespace quennel {

struct TabHitArea {
    RowRect tab;
    std::optional<RowRect> pin;
    std::optional<RowRect> close;
};

struct PaneHitAreas {
    RowRect pane;
    std::vector<TabHitArea> tabs;
    std::optional<RowRect> new_tab;
    std::vector<std::pair<std::string, RowRect>> toolbar;  // by icon name, left to right
    std::optional<RowRect> path_field;
    std::vector<std::pair<SortColumn, RowRect>> header;  // clickable title areas
    std::vector<std::pair<std::size_t, RowRect>> rows;   // entry position, row or cell
    std::optional<RowRect> listing;                      // the scroll area of the rows
    std::optional<RowRect> placeholder_button;
    bool details = false;  // the listing drawn was the details table

    // The rectangle of the row or cell of the entry position, when it was built.
    std::optional<RowRect> row(std::size_t position) const;
    std::optional<RowRect> toolbar_button(std::string_view icon) const;
    std::optional<RowRect> header_title(SortColumn column) const;
};

// The areas recorded for the side in the last frame that drew it.
const PaneHitAreas& last_pane_hit_areas(Side side);

}  // namespace quennel
