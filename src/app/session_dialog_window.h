// The session name dialog, drawn by the dialog slot for ModalDialog::SessionName.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/dialog_outcome.h"
#include "ui/appearance.h"

namespace quennel {

// At least 320 points wide: the title row ("layout-grid"), for a new session the explanation, the
// name field (which keeps the keyboard focus; Enter confirms), then the button row. Confirming
// stores DialogOutcome::SessionName with the name as typed and sets close_request; "Cancel" and
// the close control only set close_request.
void show_save_session_dialog(std::string_view title, bool& close_request, bool is_new, std::string& name, std::string_view confirm_label,
                              DialogOutcome& outcome, std::size_t slot);
void show_save_session_buttons(const ThemePalette& palette, std::string_view confirm_label, bool enter_confirmed, DialogOutcome& outcome,
                               std::size_t slot, const std::string& name, bool is_new, bool& close_request);

}  // namespace quennel
