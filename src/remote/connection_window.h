// The body of the "Network connection" window: the protocol chips, the saved connections, the
// server's fields, the favorite check boxes, the last error and the button row ("Connecting..."
// while an attempt runs). It edits the form and reports what the user asked for; the caller
// carries that out after drawing.
#pragma once

#include <span>

#include "remote/connection_form.h"
#include "settings/app_config.h"

namespace quennel {

// At least 360 points wide. The fields stay editable while an attempt runs.
void show_connection_dialog(ConnectionForm& form, std::span<const RemoteFavorite> favorites, ConnectionDialogRequests& requests);

}  // namespace quennel
