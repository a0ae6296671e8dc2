// The session strip under the toolbar: one item per saved tab session (click restores, right click
// offers Rename and Delete), the "+" button and, at the right end, "Save layout". The strip only
// records what was clicked; the drawing pass carries it out right after the strip.
#pragma once

#include <cstddef>
#include <optional>

#include "ui/theme_palette.h"

namespace quennel {

struct App;
class BarRow;

struct SessionStripRequest {
    std::optional<std::size_t> restore;
    std::optional<std::size_t> rename;
    std::optional<std::size_t> delete_slot;
    bool new_session = false;
    bool save_layout = false;
};

// The strip's panel content.
void session_bar_layout(const App& app, const ThemePalette& palette, SessionStripRequest& request);
void show_session_bar(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request);

// In this order: restore, new session, save layout (only with an active session), rename, delete.
void carry_out_session_strip_request(App& app, const SessionStripRequest& request);

}  // namespace quennel
