// What the keyboard shortcuts do, and the operations on the panes that the palette and the
// toolbar share with them. Each takes the side that was active when the shortcut table started.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/shortcuts.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

void run_shortcut_action(App& app, Side side, const ShortcutBinding& binding);

// Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab of the side's pane, wrapping around.
void cycle_tab(App& app, Side side, int step);

// Ctrl+T: a new tab on the folder of the active tab. Ctrl+W: closes the active tab (a pinned tab
// is refused with a status message).
void new_tab_on_active_folder(App& app, Side side);
void close_active_tab(App& app, Side side);

// Backspace: the last character of a quick filter that is on and not empty (switched off when it
// becomes empty), else the parent folder.
void filter_backspace_or_parent(App& app, Side side);

// Right arrow: the folder under the cursor ("..": the parent folder). Enter: the same for a folder;
// a file is handed to the system's default application.
void enter_under_cursor(App& app, Side side);
void open_under_cursor(App& app, Side side);

// Ctrl+C / Ctrl+X: the selection, else the entry under the cursor, into the internal clipboard.
void copy_to_internal_clipboard(App& app, Side side, bool cut);

// Escape: no selection, an empty quick filter switched off.
void clear_selection_and_filter(App& app, Side side);

// Ctrl+Shift+1..9: restores the slot's session, or saves the layout into an empty slot.
void session_key(App& app, std::size_t slot);

// Typed text: without white space and control characters, appended to the quick filter, which is
// switched on; the cursor goes to the first entry the filter shows, ".." only when nothing else.
void type_into_quick_filter(App& app, Side side, std::string_view typed);

// Ctrl+H, the toolbar's and the palette's hidden-files switch: inverted, every tab reloaded, saved.
void toggle_show_hidden(App& app);

}  // namespace quennel
