// The selection, the keyboard cursor and the quick filter of a tab. Positions are indices into the
// tab's entries, never into the filtered view; the ".." row is never selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pane/tab.h"

namespace quennel {

// Adds every entry the quick filter shows, ".." excepted.
void select_all(Tab& tab);
void clear_selection(Tab& tab);
bool is_selected(const Tab& tab, std::size_t index);

// The selected entries' paths in listing order (paths matching no entry are left out).
std::vector<PathString> selected_paths(const Tab& tab);
// What an action works on: the selection, else the entry under the cursor when the quick filter
// shows it (never ".."), else none.
std::vector<PathString> selected_or_cursor_paths(const Tab& tab);

// The indices the views show: all without filter text; otherwise ".." and every entry whose
// lower-cased name contains the lower-cased filter text (an inactive filter with text filters too).
std::vector<std::size_t> quick_filter_matches(const Tab& tab);

// The text without Unicode white space and control characters (U+0000..U+001F, U+007F..U+009F).
std::string strip_whitespace_and_controls(std::string_view text);

// Moves the cursor by a signed number of rows, clamped to the entries; nothing on an empty list.
void move_cursor(Tab& tab, std::int64_t rows);
// Puts the cursor on an existing row (Home: 0, End: last index); nothing otherwise.
void set_cursor(Tab& tab, std::size_t row);
// Space / Insert: toggles the entry under the cursor (not ".."), then moves one row down.
void toggle_selection_at_cursor(Tab& tab);
// Selects exactly the entry with that path and puts the cursor on it; nothing when it is absent.
bool select_entry_by_path(Tab& tab, std::string_view path);

}  // namespace quennel
