// The pointer rules of all three views, applied to a tab after its listing was drawn: what a
// secondary click and a primary click (plain, Ctrl, Shift) do to the selection and the cursor.
#pragma once

#include <cstddef>

#include "pane/tab.h"

namespace quennel {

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
