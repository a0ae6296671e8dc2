// The session strip under the toolbar: one item per saved tab session (click restores, right click
// offers Rename and Delete), the "+" button and, at the right end, "Save layout". The strip only
// records what was clicked; the drawing pass carries it out right after the strip.
#pragma once

#include "app/sessions.h"
#include "ui/appearance.h"

namespace quennel {

struct App;
class BarRow;

// The strip's panel content.
void session_bar_layout(const App& app, const ThemePalette& palette, SessionStripRequest& request);
void show_session_bar(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request);

}  // namespace quennel
