// Editing a tab's quick filter from typed text, Backspace and Escape.
#pragma once

#include <string_view>

#include "pane/tab.h"

namespace quennel {

// Appends the typed text without its white space and control characters; when something remains
// the filter is switched on and the cursor goes to the first entry the filter matches ("..", which
// every filter shows, only when nothing else matches). True when the filter changed.
bool type_into_quick_filter(Tab& tab, std::string_view typed);

// Removes the filter's last character while the filter is on and not empty, switching it off when
// it becomes empty; false (and no change) otherwise.
bool erase_last_filter_character(Tab& tab);

// Empties the filter and switches it off.
void clear_quick_filter(Tab& tab);

}  // namespace quennel
