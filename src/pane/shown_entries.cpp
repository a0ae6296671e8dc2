/*
 * Holds the list of entry positions that pass a tab's quick filter and answers questions about
 * rows in it. shown_entries fills the list in the tab's view cache and returns a reference into
 * it, so a later call that recomputes changes what earlier callers see. The row helpers take that
 * list and binary search it, which requires the positions to be in ascending order.
 */
#include "pane/shown_entries.h"

#include <algorithm>

#include "core/unicode_text.h"
#include "pane/selection.h"

namespace quennel {

const ShownEntries& shown_entries(Tab& tab) {
    TabViewCache& cache = tab.view_cache;
    // A hit needs the generation, entry count, storage address and filter text all to match. The
    // address and count catch an entries vector that was replaced or grew while the generation
    // stayed the same.
    if (cache.shown_valid && cache.shown_generation == tab.listing_generation && cache.shown_entry_count == tab.entries.size() &&
        cache.shown_entries_data == static_cast<const void*>(tab.entries.data()) && cache.shown_filter == tab.filter_text) {
        return cache.shown;
    }
    ShownEntries& shown = cache.shown;
    shown.positions = quick_filter_matches(tab);
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    shown.total_count = tab.entries.size() - (has_parent ? 1 : 0);
    // Both counts leave out "..": with four entries led by "..", and positions {0, 2}, total_count
    // is 3 and shown_count is 1.
    const bool parent_shown = !shown.positions.empty() && tab.entries[shown.positions.front()].is_parent;
    shown.shown_count = shown.positions.size() - (parent_shown ? 1 : 0);
    cache.shown_valid = true;
    cache.shown_generation = tab.listing_generation;
    cache.shown_filter = tab.filter_text;
    cache.shown_entry_count = tab.entries.size();
    cache.shown_entries_data = tab.entries.data();
    return shown;
}

bool is_shown(const Tab& tab, std::size_t position) {
    if (position >= tab.entries.size()) return false;
    const FileEntry& e = tab.entries[position];
    if (tab.filter_text.empty() || e.is_parent) return true;
    return contains_lowered(e.name, unicode_lower(tab.filter_text));
}

std::size_t item_count(const Tab& tab) {
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    return tab.entries.size() - (has_parent ? 1 : 0);
}

// With positions {2, 5, 9}, position 5 gives row 1, hidden 6 gives row 2, and 12 falls back to the
// last row, 2.
std::optional<std::size_t> shown_row_of(const ShownEntries& shown, std::size_t position) {
    if (shown.positions.empty()) return std::nullopt;
    const auto it = std::lower_bound(shown.positions.begin(), shown.positions.end(), position);
    if (it == shown.positions.end()) return shown.positions.size() - 1;
    return static_cast<std::size_t>(it - shown.positions.begin());
}

std::optional<std::size_t> shown_position_moved(const ShownEntries& shown, std::size_t position, std::int64_t rows) {
    if (shown.positions.empty()) return std::nullopt;
    const auto it = std::lower_bound(shown.positions.begin(), shown.positions.end(), position);
    // For a hidden position this is the row of the next shown one. With positions {2, 5, 9} and
    // position 6 the row is 2: one step up gives row 1 (5), and one step down starts from row 1
    // and lands on 9.
    auto row = static_cast<std::int64_t>(it - shown.positions.begin());
    const bool on_shown = it != shown.positions.end() && *it == position;
    // From a hidden position the first step down lands on the next shown entry itself.
    if (!on_shown && rows > 0) --row;
    const auto last = static_cast<std::int64_t>(shown.positions.size()) - 1;
    row = std::clamp<std::int64_t>(row + rows, 0, last);
    return shown.positions[static_cast<std::size_t>(row)];
}

std::optional<std::size_t> nearest_shown_position(const ShownEntries& shown, std::size_t position) {
    if (shown.positions.empty()) return std::nullopt;
    // upper_bound finds the first position beyond the given one, so the element before it is the
    // position itself or the last shown one ahead of it: with {2, 5, 9}, 5 and 6 both give 5, and
    // 1 gives 2.
    const auto it = std::upper_bound(shown.positions.begin(), shown.positions.end(), position);
    if (it == shown.positions.begin()) return shown.positions.front();
    return *(it - 1);
}

}  // namespace quennel
