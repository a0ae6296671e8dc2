// The built-in editor on the App: opening a pane's file (F4, the palette, the context menu, the new
// file dialog, the quick view, the search), saving, Save as, reloading, closing with the question
// about unsaved changes (also when the main window closes), the editor's keys, the taking in of its
// background work by the logic pass and the requests of its window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "editor/editor_state.h"
#include "platform/window_host.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

// F4 and the palette's Edit: the one path the side's active tab works on, unless it is a folder.
void edit_selected_file(App& app, Side side);

// Opens a path of the side's active tab in the editor, in the background: the window shows the
// opening until the document is read; then the document replaces the open one (after the question
// when that one has unsaved changes), or a message box says why it cannot be edited and the open
// one stays. With a line, the cursor goes to the start of that line once the document is open.
void open_in_editor(App& app, Side side, std::string_view path, std::optional<std::uint64_t> line = std::nullopt);

// Ctrl+S, the toolbar's Save and "Overwrite disk": saves in the background (one save at a time).
void save_editor_document(App& app);
// Ctrl+Shift+S: the desktop's save dialog, then the document written to the chosen file.
void save_editor_document_as(App& app);
// "Reload and lose my changes".
void reload_editor_document(App& app);

// The close button, Escape and "Close": asks first when the document has unsaved changes.
void request_editor_close(App& app);
// Escape in the editor: closes the find bar, else the go-to bar, else the window (as above).
void editor_escape(App& app);
// "Cancel" of the question: the document stays, and so does the main window.
void keep_editing(App& app);
// Drops the opening under way.
void cancel_editor_opening(App& app);

// The logic pass: the answers of the editor's background work (opening, saving, the Save as dialog,
// reloading, the write permission, the find bar's search). A save that ends a closing of the program closes the window.
void take_editor_results(App& app, WindowHost& host);

// The drawing pass, right after the editor window: its requests, in their order.
void carry_out_editor_requests(App& app, const EditorWindowRequests& requests, WindowHost& host);

// The main window asks to close: false while the editor holds unsaved changes (the question is
// shown, and a discard then closes the program) or a save is under way (the question "Quit anyway"
// or "Wait" is shown: the program ends at once, or when the save ends well).
bool editor_allows_program_close(App& app);

}  // namespace quennel
