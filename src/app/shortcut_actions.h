// What the keyboard shortcuts do, and the operations on the panes that the palette and the
// toolbar share with them. Each takes the side that was active when the shortcut table started.
#pragma once

#include "app/pane_actions.h"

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

// Ctrl+C / Ctrl+X: the selection, else the entry under the cursor, into the internal clipboard.
void copy_to_internal_clipboard(App& app, Side side, bool cut);

// Ctrl+Shift+1..9: restores the slot's session, or saves the layout into an empty slot.
void session_key(App& app, std::size_t slot);

// Ctrl+H, the toolbar's and the palette's hidden-files switch: inverted, every tab reloaded, saved.
void toggle_show_hidden(App& app);

}  // namespace quennel
