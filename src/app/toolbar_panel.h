// The toolbar: the single row at the top of the main window. The application icon on the left;
// on the right, from the right edge leftwards, help, theme, language, sidebar, the three view
// modes, hidden files, verify after copy and the command search box. Every control acts at once
// when clicked (before the next control is drawn) and saves the settings it changes.
//
// The compare/sync button (after the application icon and a separator) comes with the compare
// window.
#pragma once

#include <imgui.h>

#include <string_view>

#include "ui/appearance.h"
#include "ui/texture_factory.h"

namespace quennel {

struct App;
class BarRow;

// The top panel's content: one row as wide and high as the panel, items centred vertically.
void toolbar_panel_layout(const ThemePalette& palette, App& app, const Texture& app_icon);
// The left part of the row, then the right-aligned group.
void show_toolbar_row(BarRow& row, const ThemePalette& palette, App& app, const Texture& app_icon);
void show_toolbar(BarRow& row, const ThemePalette& palette, App& app);

// The side of a toolbar icon button (at least 24 points), the sizes of the language button for a
// label and of the command search box.
float toolbar_button_side();
ImVec2 language_button_size(std::string_view label);
ImVec2 command_search_box_size();

}  // namespace quennel
