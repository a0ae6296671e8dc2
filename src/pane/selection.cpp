// Index of this file:
// [SECTION] Selection
// [SECTION] Cursor
// [SECTION] Quick filter
// [SECTION] Shown entries
// [SECTION] Pointer clicks on rows
#include "pane/selection.h"

#include <algorithm>
#include <numeric>

#include "core/natural_order.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/pane_texts.h"

namespace quennel {

namespace {

// The entry's path in a reused buffer, for look-ups in the selection.
std::string_view path_in(std::string& buffer, const FileEntry& e) {
    // append_path adds to what is there, hence the clearing. The returned view points into the
    // buffer and holds only until the buffer next changes.
    buffer.clear();
    e.append_path(buffer);
    return buffer;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Selection
//-----------------------------------------------------------------------------

void select_all(Tab& tab) {
    // Only what the quick filter shows: entries the user cannot see are never selected.
    std::string buffer;
    // Nothing is cleared first, so paths selected earlier stay selected even when the filter now
    // hides them.
    for (const std::size_t i : quick_filter_matches(tab)) {
        const FileEntry& e = tab.entries[i];
        if (!e.is_parent) tab.selection.insert(path_in(buffer, e));
    }
}

void clear_selection(Tab& tab) { tab.selection.clear(); }

bool is_selected(const Tab& tab, std::size_t index) {
    if (index >= tab.entries.size() || tab.selection.empty()) return false;
    const FileEntry& e = tab.entries[index];
    if (e.is_parent) return false;
    // Keeps its capacity from one call to the next, so asking for row after row does not need a
    // new buffer each time; each thread has its own.
    thread_local std::string buffer;
    return tab.selection.contains_normalized(path_in(buffer, e));
}

std::vector<PathString> selected_paths(const Tab& tab) {
    std::vector<PathString> out;
    if (tab.selection.empty()) return out;
    std::string buffer;
    // Walks the listing rather than the set, because a hash map has no useful order; this also
    // drops selected paths that no entry has any more.
    for (const FileEntry& e : tab.entries) {
        if (e.is_parent) continue;
        // path_in has just filled the buffer with this entry's path, so the buffer itself is what
        // gets copied out.
        if (tab.selection.contains_normalized(path_in(buffer, e))) out.push_back(buffer);
    }
    return out;
}

std::vector<PathString> selected_or_cursor_paths(const Tab& tab) {
    // The quick filter is not consulted for the selection: a selected entry that the filter hides
    // is still returned. Only the fallback to the cursor checks what is shown.
    std::vector<PathString> out = selected_paths(tab);
    if (!out.empty()) return out;
    // The cursor's entry counts only while the quick filter shows it.
    if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent && is_shown(tab, tab.cursor)) {
        out.push_back(tab.entries[tab.cursor].path());
    }
    return out;
}

void toggle_selection_at_cursor(Tab& tab) {
    if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent) {
        const PathString p = tab.entries[tab.cursor].path();
        // erase reports whether the path was there, so a failed erase means it was not selected
        // and has to be added.
        if (!tab.selection.erase(p)) tab.selection.insert(p);
    }
    // Stands outside the check above so that the cursor also moves on from ".."; on the last entry
    // it stays put, as move_cursor clamps.
    if (!tab.entries.empty()) move_cursor(tab, 1);
}

bool select_entry_by_path(Tab& tab, std::string_view path) {
    // Normalized once, before the loop, so that every entry is compared with the same key and the
    // selection receives that same form.
    const PathString key = normalize_path(path);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        if (!tab.entries[i].has_path(key)) continue;
        // Cleared only after a match, so an absent path leaves the old selection and cursor as
        // they were. When the match is "..", the selection ends up empty and only the cursor goes
        // there.
        tab.selection.clear();
        if (!tab.entries[i].is_parent) tab.selection.insert(key);
        tab.cursor = i;
        tab.scroll_to_cursor = true;
        return true;
    }
    return false;
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor
//-----------------------------------------------------------------------------

void move_cursor(Tab& tab, std::int64_t rows) {
    if (tab.entries.empty()) return;
    const auto last = static_cast<std::int64_t>(tab.entries.size() - 1);
    // A cursor left beyond a shortened listing is first pulled back to the last entry. The sum is
    // signed because it can fall below zero: with 10 entries, cursor 2 and rows -5 give -3,
    // clamped to 0, while cursor 25 and rows -1 give 9 - 1 = 8.
    std::int64_t target = static_cast<std::int64_t>(std::min(tab.cursor, tab.entries.size() - 1)) + rows;
    if (target < 0) target = 0;
    if (target > last) target = last;
    tab.cursor = static_cast<std::size_t>(target);
    tab.scroll_to_cursor = true;
}

void set_cursor(Tab& tab, std::size_t row) {
    // Unlike move_cursor, a row out of range is ignored, not clamped, and no scroll is asked for.
    if (row >= tab.entries.size()) return;
    tab.cursor = row;
    tab.scroll_to_cursor = true;
}

//-----------------------------------------------------------------------------
// [SECTION] Quick filter
//-----------------------------------------------------------------------------

std::vector<std::size_t> quick_filter_matches(const Tab& tab) {
    std::vector<std::size_t> out;
    if (tab.filter_text.empty()) {
        out.resize(tab.entries.size());
        // Without filter text each row shows the entry of the same index: 0, 1, 2 and so on.
        std::iota(out.begin(), out.end(), std::size_t{0});
        return out;
    }
    // Lower-cased once for the whole walk; contains_lowered is handed a needle that is already in
    // lower case.
    const std::string needle = unicode_lower(tab.filter_text);
    for (std::size_t i = 0; i < tab.entries.size(); ++i) {
        const FileEntry& e = tab.entries[i];
        // Positions are added in ascending order. The binary searches in shown_row_of,
        // shown_position_moved, nearest_shown_position and apply_primary_click depend on that, so
        // any other way of filling the list must keep it.
        if (e.is_parent || contains_lowered(e.name, needle)) out.push_back(i);
    }
    return out;
}

std::string strip_whitespace_and_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        // Decoding moves pos past the character, which is why the continue below cannot loop
        // forever.
        const char32_t c = decode_utf8_at(text, pos);
        if (is_unicode_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        // Copies the original bytes instead of encoding the character again; "a", tab, "b" comes
        // out as "ab".
        out.append(text.substr(start, pos - start));
    }
    return out;
}

bool type_into_quick_filter(Tab& tab, std::string_view typed) {
    const std::string text = strip_whitespace_and_controls(typed);
    if (text.empty()) return false;
    tab.filter_text += text;
    tab.filter_active = true;
    // Must come after the text was changed: the cache sees a different filter text and recomputes,
    // so the positions belong to the new filter. When nothing is shown, the cursor keeps its
    // place.
    const ShownEntries& shown = shown_entries(tab);
    if (!shown.positions.empty()) {
        std::size_t target = shown.positions.front();
        // With positions 0, 4 and 9 shown and ".." at 0, the cursor goes to 4; with ".." alone it
        // goes to 0.
        for (const std::size_t p : shown.positions) {
            if (!tab.entries[p].is_parent) {
                target = p;
                break;
            }
        }
        tab.cursor = target;
        tab.scroll_to_cursor = true;
    }
    return true;
}

bool erase_last_filter_character(Tab& tab) {
    // The test for empty text also keeps size() - 1 below from wrapping round.
    if (!tab.filter_active || tab.filter_text.empty()) return false;
    // The last character, not the last byte.
    tab.filter_text.erase(utf8_character_start(tab.filter_text, tab.filter_text.size() - 1));
    if (tab.filter_text.empty()) tab.filter_active = false;
    return true;
}

void clear_quick_filter(Tab& tab) {
    // The cached positions need no reset here, since shown_entries compares the filter text and
    // recomputes at its next call.
    tab.filter_text.clear();
    tab.filter_active = false;
}

std::string quick_filter_pill_text(std::string_view filter, std::size_t shown, std::size_t total) {
    return fill(tr(pane_texts::filter_pill), {filter, std::to_string(shown), std::to_string(total)});
}

//-----------------------------------------------------------------------------
// [SECTION] Shown entries
//-----------------------------------------------------------------------------

const ShownEntries& shown_entries(Tab& tab) {
    TabViewCache& cache = tab.view_cache;
    // The cache holds only while generation, entry count, array address and filter text all match.
    // Entries changed in place keep their count and address, so such a change has to come with a
    // new listing_generation or the old positions are returned.
    if (cache.shown_valid && cache.shown_generation == tab.listing_generation && cache.shown_entry_count == tab.entries.size() &&
        cache.shown_entries_data == static_cast<const void*>(tab.entries.data()) && cache.shown_filter == tab.filter_text) {
        return cache.shown;
    }
    ShownEntries& shown = cache.shown;
    // Overwrites the list in the tab's cache, so a reference from an earlier call shows the new
    // content, and iterators into the old positions must not be kept across a recompute.
    shown.positions = quick_filter_matches(tab);
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    // Both counts leave "..", looked for only at the front, out: with ".." and 9 files of which 3
    // match, there are 4 positions, a shown_count of 3 and a total_count of 9.
    shown.total_count = tab.entries.size() - (has_parent ? 1 : 0);
    const bool parent_shown = !shown.positions.empty() && tab.entries[shown.positions.front()].is_parent;
    shown.shown_count = shown.positions.size() - (parent_shown ? 1 : 0);
    cache.shown_valid = true;
    cache.shown_generation = tab.listing_generation;
    cache.shown_filter = tab.filter_text;
    cache.shown_entry_count = tab.entries.size();
    cache.shown_entries_data = tab.entries.data();
    return shown;
}

void adopt_all_positions(Tab& tab, std::vector<std::size_t>& all) {
    // The size test turns away a list built for a listing of another length; `all` is then left
    // untouched.
    if (!tab.filter_text.empty() || all.size() != tab.entries.size()) return;
    TabViewCache& cache = tab.view_cache;
    ShownEntries& shown = cache.shown;
    // A swap moves no elements, and the old list is released by the caller instead of here.
    shown.positions.swap(all);
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    shown.total_count = tab.entries.size() - (has_parent ? 1 : 0);
    shown.shown_count = shown.total_count;
    // Fills in the same key that shown_entries checks, so its next call returns these positions
    // without a walk. The filter text stored is empty because only that case gets this far.
    cache.shown_valid = true;
    cache.shown_generation = tab.listing_generation;
    cache.shown_filter.clear();
    cache.shown_entry_count = tab.entries.size();
    cache.shown_entries_data = tab.entries.data();
}

bool is_shown(const Tab& tab, std::size_t position) {
    if (position >= tab.entries.size()) return false;
    const FileEntry& e = tab.entries[position];
    // The same rule as in quick_filter_matches, for one entry; the two have to change together, or
    // an action on the cursor's entry would disagree with the rows shown.
    if (tab.filter_text.empty() || e.is_parent) return true;
    return contains_lowered(e.name, unicode_lower(tab.filter_text));
}

std::size_t item_count(const Tab& tab) {
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    return tab.entries.size() - (has_parent ? 1 : 0);
}

std::optional<std::size_t> shown_row_of(const ShownEntries& shown, std::size_t position) {
    if (shown.positions.empty()) return std::nullopt;
    // With positions 0, 3 and 7 shown, position 3 gives row 1, the hidden 5 gives row 2, and 9,
    // past them all, gives the last row, 2.
    const auto it = std::lower_bound(shown.positions.begin(), shown.positions.end(), position);
    if (it == shown.positions.end()) return shown.positions.size() - 1;
    return static_cast<std::size_t>(it - shown.positions.begin());
}

std::optional<std::size_t> shown_position_moved(const ShownEntries& shown, std::size_t position, std::int64_t rows) {
    if (shown.positions.empty()) return std::nullopt;
    const auto it = std::lower_bound(shown.positions.begin(), shown.positions.end(), position);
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
    // upper_bound finds the first shown position beyond the given one, so the element before it is
    // the position itself or the last one below. With 3 and 7 shown, 7 gives 7, 5 gives 3, and 1
    // has nothing before it and gives 3.
    const auto it = std::upper_bound(shown.positions.begin(), shown.positions.end(), position);
    if (it == shown.positions.begin()) return shown.positions.front();
    return *(it - 1);
}

//-----------------------------------------------------------------------------
// [SECTION] Pointer clicks on rows
//-----------------------------------------------------------------------------

void apply_secondary_click(Tab& tab, std::size_t position) {
    if (position >= tab.entries.size()) return;
    const FileEntry& e = tab.entries[position];
    if (e.is_parent) return;
    const PathString path = e.path();
    // Returning here keeps a selection of several entries, and the cursor, as they were when the
    // click falls on one of them.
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
            // Starts at the first shown entry at or after the lower end, which need not be shown
            // itself: the filter may have hidden the cursor's entry since.
            const auto first = std::lower_bound(shown.positions.begin(), shown.positions.end(), lo);
            std::string buffer;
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
    // Set last, because the Shift range above needs the previous cursor as its other end. No
    // scroll is requested, unlike in move_cursor.
    tab.cursor = position;
}

}  // namespace quennel
