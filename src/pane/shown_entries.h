// The entries a tab's views show under its quick filter, kept per listing generation so that a
// frame does not walk the whole listing again.
#pragma once

#include <cstddef>
#include <optional>

#include "pane/tab.h"

namespace quennel {

// The shown positions and counts, recomputed only when the listing (its generation) or the filter
// text changed since the last call.
const ShownEntries& shown_entries(Tab& tab);

// Whether the entry at the position is shown under the tab's quick filter (one entry, no cache).
bool is_shown(const Tab& tab, std::size_t position);

// The entries other than "..".
std::size_t item_count(const Tab& tab);

// The row (index into the shown positions) that shows the position; when it is hidden, the row of
// the next shown position, else the last row. None when nothing is shown.
std::optional<std::size_t> shown_row_of(const ShownEntries& shown, std::size_t position);

// The shown position `rows` rows away from the row of `position` (clamped to the shown rows); none
// when nothing is shown.
std::optional<std::size_t> shown_position_moved(const ShownEntries& shown, std::size_t position, std::int64_t rows);

// The shown position nearest to `position`: itself when shown, else the last shown before it, else
// the first shown after it; none when nothing is shown.
std::optional<std::size_t> nearest_shown_position(const ShownEntries& shown, std::size_t position);

}  // namespace quennel
