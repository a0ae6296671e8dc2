/*
 * Linear lookups over the areas recorded for one pane: each walks its list in recorded order and
 * returns a copy of the first rectangle whose key matches, or nullopt when none does.
 */
#include "pane/pane_hit_areas.h"

namespace quennel {

std::optional<RowRect> PaneHitAreas::row(std::size_t position) const {
    for (const auto& [p, rect] : rows) {
        if (p == position) return rect;
    }
    return std::nullopt;
}

std::optional<RowRect> PaneHitAreas::toolbar_button(std::string_view icon) const {
    for (const auto& [name, rect] : toolbar) {
        if (name == icon) return rect;
    }
    return std::nullopt;
}

std::optional<RowRect> PaneHitAreas::header_title(SortColumn column) const {
    for (const auto& [c, rect] : header) {
        if (c == column) return rect;
    }
    return std::nullopt;
}

}  // namespace quennel
