// The message box's content, drawn by the dialog slot for ModalDialog::Message.
#pragma once

#include <string_view>

#include "ui/appearance.h"

namespace quennel {

// At least 360 points wide: the title row ("triangle-alert" in `danger`, the title, the close
// control), the text, then the button row with "OK". The close control and "OK" set close_request.
void show_message_box(std::string_view title, bool& close_request, std::string_view text);
void show_message_box_buttons(const ThemePalette& palette, bool& close_request);

}  // namespace quennel
