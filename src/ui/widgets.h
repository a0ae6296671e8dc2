// The small widgets every window and panel shares: the interaction of custom widgets, the title row
// of modal windows, section captions, framed clickable rows, buttons with a line icon, menu entries
// with a shortcut, choice chips, separators and labels, and the button row at the end of dialogs.
// Immediate-mode: each draws into the current window this frame and keeps no state of its own
// beyond what the toolkit keeps by id. Sizes are points (zoom applied).
//
// Index of this file:
// [SECTION] Interaction
// [SECTION] Keyboard focus of text fields
// [SECTION] Shared widgets
// [SECTION] Dialog button rows
#pragma once

#include <imgui.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "ui/appearance.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Interaction
//-----------------------------------------------------------------------------

// What a custom widget reports of the pointer's interaction with it this frame.
struct WidgetResponse {
    bool clicked = false;            // primary button pressed and released over the widget
    bool secondary_clicked = false;  // secondary button released over it
    bool double_clicked = false;
    bool hovered = false;
    bool held = false;  // primary button held down on it
    ImVec2 min, max;    // the widget's rectangle in screen pixels

    explicit operator bool() const { return clicked; }
};

// Lays out an item of the given size at the cursor, gives it click sense under id and returns the
// interaction. The item is the last item afterwards, so that hover texts and context menus attach
// to it. Items submitted before it and overlapping it keep the pointer.
WidgetResponse interactive_item(ImGuiID id, ImVec2 size);

// Gives click sense to a rectangle that is already laid out (no size added), as the last item.
WidgetResponse interact_with_rect(ImGuiID id, ImVec2 min, ImVec2 max);

//-----------------------------------------------------------------------------
// [SECTION] Keyboard focus of text fields
//-----------------------------------------------------------------------------

// Whether a text field holds the keyboard: then typed keys belong to it, and no keyboard shortcut
// or pane key may act on them.
//
// True while a text field of the current GUI context is being edited (it is the active item, or
// the toolkit reported at the end of the last frame that one wants text input). Reliable at the
// start of a frame, before any widget is drawn: a field clicked or focused in the previous frame
// counts from this frame on, and a field that Enter or Escape leaves in this frame still counts in
// this frame.
bool text_field_has_focus();

// Gives the keyboard to the first text field the current window draws after this call (in this
// frame; the field takes the keys from the next frame on), as Tab would, its text selected.
void focus_first_text_field();

// While a modal dialog is up, the main window draws no tooltip (one would lie over the dialog's
// buttons): the drawing pass holds tooltips while it draws the main window, each frame.
void hold_tooltips(bool held);
// The last item is hovered (ImGui::IsItemHovered with these flags) and tooltips are not held.
bool item_tooltip_wanted(ImGuiHoveredFlags flags = 0);

// Marks the current window as a tool window (call right after its Begin, each frame).
void mark_tool_window();
// Whether a tool window drawn in the last frame has the keyboard focus: then no key acts on the
// panes. Reliable at the start of a frame.
bool tool_window_has_focus();

//-----------------------------------------------------------------------------
// [SECTION] Shared widgets
//-----------------------------------------------------------------------------

// Vertical space of the given points between the previous item and the next, on top of nothing:
// the next item starts that much lower than it otherwise would.
void add_space(float points);

// A ring with a gap, turning once a second, in a square item `size` pixels across (0: as high as a
// text line).
void show_spinner(ImU32 colour, float size = 0.0f);

// The text in the colour, in the current font; the wrapped one breaks into lines at the window's edge.
void text_in(ImU32 colour, std::string_view text);
void wrapped_text_in(ImU32 colour, std::string_view text);

// The title row of a modal or tool window: the line icon at 15 points in icon_tint (primary, or
// danger for alerts), the title at 14 points in "GeistSans-SemiBold" in `text`, the close control at
// the right end; then 8 points, a separator and 6 points. True in the frame the close control is
// clicked.
bool show_dialog_title(const ThemePalette& palette, std::string_view icon_name, ImU32 icon_tint, std::string_view title);

// The close control of the title row: a frameless button of at least 20 x 20 points showing "x" at
// 14 points in `text_muted`.
WidgetResponse dialog_close_button(const ThemePalette& palette);

// 6 points of space, the text at 10.5 points in "GeistMono-Medium" in the colour, 4 points of space.
void section_header(ImU32 colour, std::string_view text);

// A full-width row framed in `selection` when selected (else no fill), corner radius 4, 8 points of
// margin left and right. content draws the row's items (a horizontal row: use SameLine between them)
// in the text colour it is given: `primary` when selected, `text` otherwise. A click anywhere on the
// row counts; interactive items inside the content keep their own clicks.
WidgetResponse framed_clickable_row(const char* str_id, const ThemePalette& palette, const std::function<void(ImU32 text_colour)>& content,
                                    bool selected);

// The toolbar's command box: a box of at least 200 x 24 points with a 1-point `border` stroke, the
// "search" icon, the text and the key hint "Ctrl K", all muted, wide enough for the whole text. The
// caller adds the hover text.
WidgetResponse command_palette_button(const ThemePalette& palette, std::string_view text);
ImVec2 command_palette_button_size(std::string_view text);

// A hyperlink: the text in the theme's hyperlink colour, underlined while the pointer is over it,
// with the hand cursor; true when clicked. `id` names its item.
bool hyperlink(std::string_view text, const char* id);

// The theme's shadow of the current window, drawn around the window and never over it: rounded
// rectangles of decreasing opacity over the blur, shifted by the offset. Call right after Begin.
enum class ShadowKind : unsigned char { Window, Popup };
void draw_current_window_shadow(ShadowKind kind);

// A framed button: the line icon at 16 points in colour, then the label in colour, on fill; at least
// 24 points high. Labels follow the toolkit's convention: "##suffix" is part of the id only.
WidgetResponse icon_label_button(ImU32 fill, ImU32 colour, std::string_view icon_name, std::string_view label);

// A framed button: the line icon at 14 points in text_colour when icon_name is not empty, then the
// label, strong, in text_colour, on fill; at least 26 points high.
WidgetResponse icon_text_button(ImU32 fill, ImU32 text_colour, std::string_view icon_name, std::string_view label);

// icon_text_button with the icon "trash-2" and the fixed text colour #FFF3F1; fill is the caller's
// (the palette's `danger`).
inline constexpr ImU32 danger_button_text = rgb(0xFFF3F1);
WidgetResponse danger_button(ImU32 fill, std::string_view label);

// 4 points, a 1 x 18-point bar in `border`, 4 points (one item; use SameLine around it).
void toolbar_separator(const ThemePalette& palette);

// A full-width menu entry: the line icon at 14 points in `text_muted`, the label in `text` and, at
// the right end, the shortcut as a key hint. Its id is made from ("menu_item", label) alone, so two
// entries with one label share it whatever menu they are in.
WidgetResponse menu_item_with_shortcut(const ThemePalette& palette, std::string_view icon_name, std::string_view label,
                                       std::string_view shortcut);

// One chip of a choice row: its label at 12.5 points in "GeistMono-Medium", at least 26 points high;
// chosen: fill `selection`, label `text`; otherwise no fill and `text_muted`.
WidgetResponse choice_chip(const ThemePalette& palette, std::string_view label, bool chosen);
// The width choice_chip takes for the label.
float choice_chip_width(std::string_view label);
// Goes on after the last item when `width` more (after `spacing`) fits in the window's content
// region, else leaves the next item to a new line.
void same_line_if_fits(float width, float spacing = -1.0f);

// A row of chips 2 points apart, identified by the address of current; a chip that does not fit in
// the window's width goes to the next line. A click on a chip other than the current one makes its
// value current and sets changed; a click on the current chip changes nothing.
template <class T>
void show_choice_chips(const ThemePalette& palette, std::span<const std::pair<T, std::string_view>> choices, T& current, bool& changed) {
    bool first = true;
    ImGui::PushID(&current);
    for (const auto& [value, label] : choices) {
        if (!first) same_line_if_fits(choice_chip_width(label), px(2.0f));
        first = false;
        if (choice_chip(palette, label, value == current).clicked && !(value == current)) {
            current = value;
            changed = true;
        }
    }
    ImGui::PopID();
}

// A check box whose label breaks into lines at the window's edge; otherwise as ImGui::Checkbox
// (same id, a click on the label toggles it too). True in the frame it is toggled.
bool wrapped_checkbox(const char* label, bool* value);

// One label: the text in the colour, in the body style.
void show_colored_label(ImU32 colour, std::string_view text);

// The widest of the texts in either language, in the current font.
float widest_text(std::initializer_list<const TextPair*> texts);

// Records the item just drawn (a text) for the item hooks under `id`, labelled with the text; it
// takes no input.
void record_text_item(const char* id, std::string_view text);
// The same for something drawn in that rectangle (screen pixels) without an item of its own.
void record_text_item(const char* id, std::string_view text, ImVec2 min, ImVec2 max);

// A key text ("Ctrl K", "F5") in "GeistMono-Medium" at 11 points in `text_muted`.
void show_key_hint(const ThemePalette& palette, std::string_view text);

// The small caption of the panels' header rows: an optional line icon at 10 points, 5 points of gap,
// then the text at 11.5 points, both in the colour. Not clickable.
struct PanelIconCaption {
    std::string_view icon_name;  // empty: no icon
    std::string_view text;
    ImU32 colour = 0;
};
void show_panel_icon_button(const PanelIconCaption& caption);
// The caption laid out as one horizontal group.
void show_panel_icon_button_area(const PanelIconCaption& caption);

//-----------------------------------------------------------------------------
// [SECTION] Dialog button rows
//-----------------------------------------------------------------------------

// The end of the message box, the About and the help windows: a gap, a separator, a gap and a row
// of buttons laid out from the right edge, the first one a primary button.
//
// 4 points of space, a separator, 6 points of space.
void dialog_button_row_start();
// What dialog_button_row_start and a row of buttons that tall take below the item before them.
float dialog_button_row_height(float tallest_button_height);

// A dialog's content width of at least `points`, but no wider than the main window holds beside
// the dialog's margins.
float dialog_content_width(float points);
// The height left for a dialog's body from the cursor down, when `below` pixels follow it, for a
// dialog centred in the main window and no taller than it.
float dialog_body_room(float below);

// A button filled `primary` with its text strong in `on_primary`, corner radius 4, at least 26
// points high; its size for a label.
ImVec2 primary_button_size(std::string_view label);
bool primary_button(const ThemePalette& palette, std::string_view label);

// The confirming primary button at the right end and "Cancel" to its left; true when the confirming
// button was clicked. Cancel sets close_request.
bool confirm_and_cancel_buttons(const ThemePalette& palette, std::string_view confirm_label, bool& close_request);

// The size of a button of the toolkit's own look (ImGui::Button) for a label.
ImVec2 default_button_size(std::string_view label);

// Places items from the right edge of the content towards the left, centred in a row as high as
// the tallest item and at least the minimum interactive height.
class RightToLeftRow {
public:
    // The heights of the items the row will hold, to centre them.
    explicit RightToLeftRow(float tallest_item_height);
    ~RightToLeftRow();
    RightToLeftRow(const RightToLeftRow&) = delete;
    RightToLeftRow& operator=(const RightToLeftRow&) = delete;

    // Moves the cursor to where the next item of this size goes.
    void place(ImVec2 item_size);

private:
    ImVec2 start_;
    float width_;
    float right_;
    float height_;
};

}  // namespace quennel
