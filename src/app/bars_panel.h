// The main window's bars: the toolbar, the single row at the top; the session strip under it; and
// the bottom bar, the legend of function keys on the left and the status bar on the right. Each is
// drawn from App every frame and keeps nothing between frames; what they show and the settings they
// switch are bars.h.
//
// Toolbar: the application icon on the left; on the right, from the right edge leftwards, help,
// theme, language, sidebar, the three view modes, hidden files, verify after copy and the command
// search box. Every control acts at once when clicked (before the next control is drawn) and saves
// the settings it changes. The compare/sync button follows the application icon and a separator.
//
// Session strip: one item per saved tab session (click restores, right click offers Rename and
// Delete), the "+" button and, at the right end, "Save layout". The strip only records what was
// clicked; the drawing pass carries it out right after the strip.
//
// Bottom bar: the legend, then the status bar: status message, counts of the active tab, free space
// of its drive, version label, zoom buttons.
//
// Index of this file:
// [SECTION] Bar rows and texts
// [SECTION] Toolbar
// [SECTION] Session strip
// [SECTION] Bottom bar
// [SECTION] Zoom buttons
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>

#include "app/sessions.h"
#include "ui/appearance.h"
#include "ui/texture_factory.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Bar rows and texts
//-----------------------------------------------------------------------------

// Drawing helpers shared by the bars and the command palette: texts in a given font, and a row
// whose items are placed from its left end rightwards and from its right end leftwards, each
// centred in the row's height.
float font_line_height(ImFont* font);
ImVec2 measure_text(ImFont* font, std::string_view text);
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text);

// A row over the current window's content area (or, with whole_window, its full height, so that
// items taller than the area's margins still centre on the window). Place an item, then submit it
// at the cursor: place_left moves the cursor right of the previous left item, place_right left of
// the previous right item.
class BarRow {
public:
    explicit BarRow(bool whole_window = false);
    ~BarRow();
    BarRow(const BarRow&) = delete;
    BarRow& operator=(const BarRow&) = delete;

    ImVec2 place_left(ImVec2 size, float gap_before = 0.0f);
    ImVec2 place_right(ImVec2 size, float gap_before = 0.0f);
    // Skips width at the right end (a gap before the first right item).
    void skip_right(float width) { right_ -= width; }

    float left() const { return left_; }
    float right() const { return right_; }
    float top() const { return top_; }
    float height() const { return height_; }

private:
    ImVec2 start_;
    float left_;
    float right_;
    float top_;
    float height_;
    bool clip_pushed_ = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Toolbar
//-----------------------------------------------------------------------------

// The top panel's content: one row as wide and high as the panel, items centred vertically.
void toolbar_panel_layout(const ThemePalette& palette, App& app, const Texture& app_icon);

// The side of a toolbar icon button (at least 24 points), the sizes of the language button for a
// label and of the command search box.
float toolbar_button_side();
ImVec2 language_button_size(std::string_view label);
// The command box of the toolbar, sized to its text in the current language.
ImVec2 command_search_box_size(std::string_view text);

//-----------------------------------------------------------------------------
// [SECTION] Session strip
//-----------------------------------------------------------------------------

// The strip's panel content.
void session_bar_layout(const App& app, const ThemePalette& palette, SessionStripRequest& request);

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar
//-----------------------------------------------------------------------------

// The bottom panel's content; zoom_request receives the step of a zoom button clicked this frame
// (left alone otherwise).
void show_function_key_bar_layout(App& app, const ThemePalette& palette, std::uint8_t& zoom_request);

//-----------------------------------------------------------------------------
// [SECTION] Zoom buttons
//-----------------------------------------------------------------------------

// The three zoom controls in a row (in, percentage, out); the control clicked in this frame
// writes its step code into request, which is left alone otherwise. Disabled at the end of the
// range.
void show_zoom_buttons(float scale, const ThemePalette& palette, std::uint8_t& request);
// The size the three controls take, for placing them before they are drawn.
ImVec2 zoom_buttons_size(float scale);

}  // namespace quennel
