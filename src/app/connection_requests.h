// The connection dialog on the App: opening it (Ctrl+N, the palette, a pane's globe button, a saved
// connection of the sidebar), Connect, what its window asked for, and the intake of the attempt's
// events by the logic pass: a host-key question, a failure shown in the window, or the new remote
// tab (and the favorite saved when asked).
#pragma once

#include <cstddef>

#include "remote/connection_form.h"

namespace quennel {

struct App;

// The form, open or not, is replaced by a fresh one aimed at the active side.
void open_connection_dialog(App& app);
// The pane's globe button: that side becomes active and the dialog is aimed at it.
void open_connection_dialog_for(App& app, Side side);
// The dialog closes: its attempt, if any, is abandoned (a question still waiting is refused and the
// late result dropped).
void close_connection_dialog(App& app);

// Connect: the form's checks, then an attempt as a task; an error of the checks is shown in the
// window and leaves a running attempt alone. Nothing without a form.
void submit_connection_form(App& app);

// A saved connection of the sidebar: the dialog opens filled from it and connects at once. A stale
// index does nothing.
void connect_remote_favorite(App& app, std::size_t index);

// What the window asked for in this frame.
void carry_out_connection_dialog_requests(App& app, const ConnectionDialogRequests& requests);

// One event of the running attempt, without waiting; true while an attempt runs afterwards.
bool take_connection_result(App& app);

}  // namespace quennel
