// The Properties dialog's content, drawn by the dialog slot for the entries it summarises.
#pragma once

#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "pane/entry_commands.h"

namespace quennel {

// The window's title, "Proprietes" / "Properties".
std::string_view properties_dialog_title();

// At least 360 points wide: the title row, the heading, the counts, then "Close" at the right. The
// close control and "Close" set close_request.
void show_properties_dialog(const std::vector<PathString>& paths, const PropertiesCounts& counts, bool& close_request);

}  // namespace quennel
