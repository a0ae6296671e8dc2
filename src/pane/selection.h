// The selection, the keyboard cursor and the quick filter of a tab, and the entries the views show
// under the filter. Positions are indices into the tab's entries, never into the filtered view; the
// ".." row is never selected.
//
// Index of this file:
// [SECTION] Selection
// [SECTION] Cursor
// [SECTION] Quick filter
// [SECTION] Shown entries
// [SECTION] Pointer clicks on rows
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pane/tab.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Selection
//-----------------------------------------------------------------------------

// Adds every entry the quick filter shows, ".." excepted.
void select_all(Tab& tab);
void clear_selection(Tab& tab);
bool is_selected(const Tab& tab, std::size_t index);

// The selected entries' paths in listing order (paths matching no entry are left out).
std::vector<PathString> selected_paths(const Tab& tab);
// What an action works on: the selection, else the entry under the cursor when the quick filter
// shows it (never ".."), else none.
std::vector<PathString> selected_or_cursor_paths(const Tab& tab);

// Space / Insert: toggles the entry under the cursor (not ".."), then moves one row down.
void toggle_selection_at_cursor(Tab& tab);
// Selects exactly the entry with that path and puts the cursor on it; nothing when it is absent.
bool select_entry_by_path(Tab& tab, std::string_view path);

//-----------------------------------------------------------------------------
// [SECTION] Cursor
//-----------------------------------------------------------------------------

// Moves the cursor by a signed number of rows, clamped to the entries; nothing on an empty list.
void move_cursor(Tab& tab, std::int64_t rows);
// Puts the cursor on an existing row (Home: 0, End: last index); nothing otherwise.
void set_cursor(Tab& tab, std::size_t row);

//-----------------------------------------------------------------------------
// [SECTION] Quick filter
//-----------------------------------------------------------------------------

// The indices the views show: all without filter text; otherwise ".." and every entry whose
// lower-cased name contains the lower-cased filter text (an inactive filter with text filters too).
std::vector<std::size_t> quick_filter_matches(const Tab& tab);

// The text without Unicode white space and control characters (U+0000..U+001F, U+007F..U+009F).
std::string strip_whitespace_and_controls(std::string_view text);

// Appends the typed text without its white space and control characters; when something remains
// the filter is switched on and the cursor goes to the first entry the filter matches ("..", which
// every filter shows, only when nothing else matches). True when the filter changed.
bool type_into_quick_filter(Tab& tab, std::string_view typed);

// Removes the filter's last character while the filter is on and not empty, switching it off when
// it becomes empty; false (and no change) otherwise.
bool erase_last_filter_character(Tab& tab);

// Empties the filter and switches it off.
void clear_quick_filter(Tab& tab);

// "{filter} · {shown} of {total}" / "{filter} · {shown} sur {total}".
std::string quick_filter_pill_text(std::string_view filter, std::size_t shown, std::size_t total);

//-----------------------------------------------------------------------------
// [SECTION] Shown entries
//-----------------------------------------------------------------------------
// Kept per listing generation so that a frame does not walk the whole listing again.

// The shown positions and counts, recomputed only when the listing (its generation) or the filter
// text changed since the last call.
const ShownEntries& shown_entries(Tab& tab);
// Takes `all`, every position of the tab's entries in order (made off the UI thread), as its shown
// entries when no quick filter is typed; otherwise leaves them to shown_entries. `all` is left with
// the positions it replaced (for the caller to free).
void adopt_all_positions(Tab& tab, std::vector<std::size_t>& all);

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

//-----------------------------------------------------------------------------
// [SECTION] Pointer clicks on rows
//-----------------------------------------------------------------------------
// The pointer rules of all three views, applied to a tab after its listing was drawn: what a
// secondary click and a primary click (plain, Ctrl, Shift) do to the selection and the cursor.

// A secondary click on an entry that is not selected (and not "..") makes it the only selected
// one and puts the cursor on it; on a selected entry or on ".." nothing changes. A position past
// the entries changes nothing.
void apply_secondary_click(Tab& tab, std::size_t position);

// A primary click: Ctrl toggles the entry (Ctrl wins over Shift); Shift adds every entry that the
// quick filter shows from the cursor to the clicked one, ".." excepted, removing nothing; a plain
// click makes the entry the only selected one. The cursor then moves to the entry in every case;
// on ".." only the cursor moves. A position past the entries changes nothing.
void apply_primary_click(Tab& tab, std::size_t position, bool ctrl, bool shift);

}  // namespace quennel
