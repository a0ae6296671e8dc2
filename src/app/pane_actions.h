// The pane operations on the App that the keyboard shortcuts, the command palette, the toolbars
// and the views call. Each works on the active tab of the given side's pane. Cursor operations move
// over the rows the quick filter shows, and nothing acts on an entry the filter hides.
//
// Index of this file:
// [SECTION] Opening entries
// [SECTION] Cursor and selection
// [SECTION] Tabs and the quick filter
// [SECTION] Row events and openers
// [SECTION] Sidebar actions
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pane/listing_items.h"
#include "pane/sidebar.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Opening entries
//-----------------------------------------------------------------------------

// Opens an entry of the side's active tab: a folder (or the ".." row) is entered, any other file is
// handed to its default application; failures open the "Cannot open" message box.
void open_entry(App& app, Side side, std::string_view path, bool is_dir);
// Enter: opens the entry under the cursor when the quick filter shows it.
void open_under_cursor(App& app, Side side);
// Arrow Right: enters the folder (or "..") under the cursor; never starts an application.
void enter_under_cursor(App& app, Side side);

//-----------------------------------------------------------------------------
// [SECTION] Cursor and selection
//-----------------------------------------------------------------------------

// Up/Down/Page keys: the cursor moves by rows of the filtered view, clamped, and the view scrolls
// to it.
void move_cursor(App& app, Side side, std::int64_t rows);
// Home/End: the cursor goes to the entry position, or to the nearest entry the filter shows.
void set_cursor(App& app, Side side, std::size_t position);
// Space/Insert: toggles the entry under the cursor (not ".."), then moves one shown row down.
void toggle_selection_at_cursor(App& app, Side side);
// Ctrl+A: selects every entry the quick filter shows.
void select_all(App& app, Side side);
// The entry with that path becomes the only selected one, with the cursor on it.
void select_entry_by_path(App& app, Side side, std::string_view path);

//-----------------------------------------------------------------------------
// [SECTION] Tabs and the quick filter
//-----------------------------------------------------------------------------

// Ctrl+W and the tab strip: closes the tab; a pinned tab is refused with a status message, the
// last tab of a pane stays.
void close_tab(App& app, Side side, std::size_t index);

// Typed text, Backspace and Escape of the quick filter (see pane/selection.h). Backspace with
// nothing left to erase goes to the parent folder.
void type_into_quick_filter(App& app, Side side, std::string_view typed);
void quick_filter_backspace(App& app, Side side);
void clear_selection_and_filter(App& app, Side side);

//-----------------------------------------------------------------------------
// [SECTION] Row events and openers
//-----------------------------------------------------------------------------

// What the rows reported in a frame, applied after the listing: secondary click, primary click,
// double click, then the context command on its entry (Properties, favorite toggle, Open, ...).
void run_entry_context_command(App& app, Side side, bool ctrl, bool shift, const RowEvents& events);

// The failures that openers reported since the last frame, each shown in the message box.
void show_opener_failures(App& app);

//-----------------------------------------------------------------------------
// [SECTION] Sidebar actions
//-----------------------------------------------------------------------------

// What a sidebar row's action does to the App (pane/sidebar.h), carried out by the drawing pass
// right after the sidebar: a folder or drive opens in the active tab of the active pane; a favorite
// removed from the list saves the settings; a saved connection opens the connection dialog and
// connects at once.
void carry_out_sidebar_action(App& app, SidebarAction action);

}  // namespace quennel
