// The command palette: a floating search box over the main window listing commands and places to
// go, filtered by what is typed; Enter or a click runs the highlighted row's action after the
// palette has closed. Drawn last in the frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/palette.h"
#include "ui/appearance.h"

namespace quennel {

struct App;

// The palette's step of the drawing pass, while it is open: Escape (any modifiers, not consumed)
// closes it; otherwise the rows are built and filtered, the highlight clamped and moved by the
// arrow keys (not consumed), the window drawn, and a picked row's action carried out once the
// palette is closed.
void show_command_palette_frame(App& app);

// The window's content: the search row (query edited in place; Enter picks the highlighted row),
// the rows, the key legend. chosen receives the action of a picked row.
void show_command_palette(std::string& query, const std::vector<PaletteItem>& items, std::string_view filter, std::size_t& highlighted,
                          std::optional<PaletteAction>& chosen);

// One row's icon, label (the filter's occurrence in `primary` and strong) and right-aligned detail.
void show_palette_row(const PaletteItem& item, std::string_view filter, bool highlighted, const ThemePalette& palette);

}  // namespace quennel
