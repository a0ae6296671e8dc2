/*
 * Turns a click on a listing position into changes of the tab's selection and cursor. Both
 * functions ignore a position past the entries and never select "..". A Shift click takes its
 * range from the cursor as it stood before the click, and the clicked entry then becomes the
 * cursor, so a second Shift click goes on from there.
 */
#include "pane/row_clicks.h"

#include <algorithm>

#include "pane/shown_entries.h"

namespace quennel {

void apply_secondary_click(Tab& tab, std::size_t position) {
    if (position >= tab.entries.size()) return;
    const FileEntry& e = tab.entries[position];
    if (e.is_parent) return;
    const PathString path = e.path();
    // A selection of several entries stays whole when the click falls on one of them.
    if (tab.selection.contains_normalized(path)) return;
    tab.selection.clear();
    tab.selection.insert(path);
    tab.cursor = position;
}

void apply_primary_click(Tab& tab, std::size_t position, bool ctrl, bool shift) {
    if (position >= tab.entries.size()) return;
    const FileEntry& clicked = tab.entries[position];
    if (!clicked.is_parent) {
        if (ctrl) {
            const PathString path = clicked.path();
            if (!tab.selection.erase(path)) tab.selection.insert(path);
        } else if (shift) {
            // The range runs over the rows the user sees: entries hidden by the quick filter
            // between the two ends are left alone.
            const std::size_t lo = std::min(tab.cursor, position);
            const std::size_t hi = std::max(tab.cursor, position);
            const ShownEntries& shown = shown_entries(tab);
            const auto first = std::lower_bound(shown.positions.begin(), shown.positions.end(), lo);
            std::string buffer;
            // With the cursor at 2, a click on 7 and positions 0, 3, 5, 7 and 9 shown, this adds
            // 3, 5 and 7.
            for (auto it = first; it != shown.positions.end() && *it <= hi; ++it) {
                const FileEntry& e = tab.entries[*it];
                if (e.is_parent) continue;
                buffer.clear();
                e.append_path(buffer);
                tab.selection.insert(buffer);
            }
        } else {
            tab.selection.clear();
            tab.selection.insert(clicked.path());
        }
    }
    tab.cursor = position;
}

}  // namespace quennel
