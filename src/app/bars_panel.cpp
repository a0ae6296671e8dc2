// The main window's bars (bars_panel.h).
//
// Index of this file:
// [SECTION] Bar rows and texts
// [SECTION] Toolbar
// [SECTION] Session strip
// [SECTION] Bottom bar
// [SECTION] Zoom buttons
#include "app/bars_panel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/bars.h"
#include "app/compare_actions.h"
#include "app/palette.h"
#include "core/text.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Bar rows and texts
//-----------------------------------------------------------------------------

float font_line_height(ImFont* font) {
    // The font's own size times its own scale; the current window's font scale does not enter.
    // Measuring and drawing both go through this height, so a box computed by measure_text fits
    // what draw_text puts in it.
    if (font == nullptr) font = ImGui::GetFont();
    return font->FontSize * font->Scale;
}

// FLT_MAX and a wrap width of 0 mean no cutting and no wrapping: only a line break in the text
// makes a second line. The end pointer is passed because a string_view need not end with a zero.
ImVec2 measure_text(ImFont* font, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font_line_height(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// The position is rounded down to whole pixels to keep glyphs sharp. GetColorU32 multiplies in the
// style's alpha, which fades text inside BeginDisabled; pass the plain palette colour, since one
// that already went through GetColorU32 would be faded twice.
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    draw_list->AddText(font, font_line_height(font), ImVec2(std::floor(pos.x), std::floor(pos.y)), ImGui::GetColorU32(colour), text.data(),
                       text.data() + text.size());
}

BarRow::BarRow(bool whole_window) {
    // left_ and right_ are the two ends of the free room and move towards each other as items are
    // placed. A negative available size is taken as 0, so the row starts with right_ no smaller
    // than left_.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    start_ = ImGui::GetCursorScreenPos();
    left_ = start_.x;
    right_ = start_.x + std::max(0.0f, ImGui::GetContentRegionAvail().x);
    if (whole_window) {
        top_ = window->Pos.y;
        // The last argument false replaces the current clip instead of intersecting with it;
        // otherwise items centred on the full window would be cut at the content area. The flag
        // makes the destructor pop exactly what was pushed here.
        height_ = window->Size.y;
        ImGui::PushClipRect(window->Rect().Min, window->Rect().Max, false);
        clip_pushed_ = true;
    } else {
        top_ = start_.y;
        height_ = std::max(0.0f, ImGui::GetContentRegionAvail().y);
    }
}

BarRow::~BarRow() {
    if (clip_pushed_) ImGui::PopClipRect();
    // The row as one block of layout, no larger than the area, so the window never scrolls.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// Advances the left end past the item and returns its top-left corner. With the left end at 100, a
// gap of 4 and a 20 by 10 item in a row 28 high from y 0, the item goes to (104, 9) and the left
// end becomes 124.
ImVec2 BarRow::place_left(ImVec2 size, float gap_before) {
    left_ += gap_before;
    const ImVec2 pos(left_, std::floor(top_ + (height_ - size.y) * 0.5f));
    left_ += size.x;
    ImGui::SetCursorScreenPos(pos);
    return pos;
}

// The right end itself becomes the item's x: from 400, a gap of 2 and a width of 24 give 374.
// Neither placement checks whether the two ends cross, so callers compare right() - left() with
// the width they need beforehand.
ImVec2 BarRow::place_right(ImVec2 size, float gap_before) {
    right_ -= gap_before + size.x;
    const ImVec2 pos(right_, std::floor(top_ + (height_ - size.y) * 0.5f));
    ImGui::SetCursorScreenPos(pos);
    return pos;
}

namespace {

// Takes no item, so it has to be called directly after the item it explains. The text is passed as
// an argument with its length, so a percent sign in it is harmless and no closing zero is needed.
void hover_text(std::string_view text) {
    if (item_tooltip_wanted()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// The right-aligned group's placement: the first item at the right edge, then `gap` points apart.
class RightGroup {
public:
    // Keeps a reference to the row, which must outlive the group. The gap is in points and
    // converted at each placement. With a gap of 2 at scale 1, three items 24 wide in a row ending
    // at 400 land at 376, 350 and 324.
    RightGroup(BarRow& row, float gap) : row_(row), gap_(gap) {}
    void place(ImVec2 size) {
        row_.place_right(size, first_ ? 0.0f : px(gap_));
        first_ = false;
    }

private:
    BarRow& row_;
    float gap_;
    bool first_ = true;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Toolbar
//-----------------------------------------------------------------------------

namespace {

constexpr float toolbar_gap = 2.0f;
constexpr float app_icon_side = 18.0f;

// An icon button: the line icon at 16 points, tinted `primary` on `selection` when lit, else
// `text` on `control_fill`; the toolkit's hover and press visuals.
// At the cursor.
bool toolbar_icon_button_here(const char* id, std::string_view icon_name, bool lit, const ThemePalette& palette, std::string_view hover) {
    const float side = toolbar_button_side();
    ImGui::PushStyleColor(ImGuiCol_Button, lit ? palette.selection : palette.control_fill);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4.0f));
    const bool clicked = ImGui::Button(id, ImVec2(side, side));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // Read straight after the button, before another item becomes the last one. The id begins with
    // ##, so the button draws no text of its own and the icon is painted over it: a side of 24
    // with a 16 pixel icon gives an inset of 4.
    const ImVec2 min = ImGui::GetItemRectMin();
    const LucideImage icon = lucide_icon(icon_name, lit ? palette.primary : palette.text, 16.0f);
    const float inset = std::floor((side - icon.size) * 0.5f);
    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(min.x + inset, min.y + inset), icon);
    hover_text(hover);
    return clicked;
}

bool toolbar_icon_button(RightGroup& group, const char* id, std::string_view icon_name, bool lit, const ThemePalette& palette,
                         std::string_view hover) {
    const float side = toolbar_button_side();
    group.place(ImVec2(side, side));
    return toolbar_icon_button_here(id, icon_name, lit, palette, hover);
}

}  // namespace

// The icon is fetched only for its size, hence the tint 0. Whoever reserves room for a toolbar
// button uses this side, so placement and drawing agree.
float toolbar_button_side() { return std::max(px(24.0f), lucide_icon("list", 0, 16.0f).size + px(8.0f)); }

ImVec2 language_button_size(std::string_view label) {
    // As icon_label_button lays it out: padding, icon, 6 points, label, padding; at least 24 high.
    const ImGuiStyle& style = ImGui::GetStyle();
    const LucideImage icon = lucide_icon("languages", 0, 16.0f);
    const ImVec2 text = measure_text(ImGui::GetFont(), label);
    // Rounded up so that the reserved box is not narrower than the button. A change to the padding
    // or the 6 points in icon_label_button has to be made here too, or the neighbours' gaps go
    // wrong.
    return ImVec2(std::ceil(icon.size + px(6.0f) + text.x + style.FramePadding.x * 2.0f),
                  std::ceil(std::max(px(24.0f), std::max(icon.size, text.y) + style.FramePadding.y * 2.0f)));
}

ImVec2 command_search_box_size(std::string_view text) { return command_palette_button_size(text); }

namespace {

void show_toolbar(BarRow& row, const ThemePalette& palette, App& app) {
    // The group fills from the right edge, so the order of the code is the reverse of the order on
    // screen: help ends up rightmost and the verify switch leftmost. A click changes the app while
    // the row is being drawn; buttons submitted after it already show the new state, those before
    // it follow in the next frame.
    RightGroup group(row, toolbar_gap);
    if (toolbar_icon_button(group, "##toolbar_help", "circle-help", false, palette, tr(app_texts::help_hover))) {
        app.modal = ModalDialog(ModalDialog::Help{});
    }
    if (toolbar_icon_button(group, "##toolbar_theme", app.config.theme == Theme::Dark ? "moon" : "sun", false, palette,
                            tr(app_texts::switch_theme_hover))) {
        toggle_theme(app);
    }

    const std::string_view language = app.config.lang == UiLanguage::Fr ? "FR" : "EN";
    // ImGui does not display what follows ##, so the size below is measured from the bare language
    // code and not from this label.
    const std::string language_label = std::string(language) + "##toolbar_language";
    group.place(language_button_size(language));
    if (icon_label_button(palette.control_fill, palette.text, "languages", language_label).clicked) toggle_language(app);
    hover_text(tr(app_texts::switch_language_hover));

    if (toolbar_icon_button(group, "##toolbar_sidebar", "panel-left", app.sidebar_visible, palette, tr(app_texts::toggle_sidebar_hover))) {
        app.sidebar_visible = !app.sidebar_visible;
    }
    if (toolbar_icon_button(group, "##toolbar_large_icons", "grid-2x2", app.config.view_mode == ViewMode::LargeIcons, palette,
                            tr(app_texts::large_icons_view_hover))) {
        set_view_mode(app, ViewMode::LargeIcons);
    }
    if (toolbar_icon_button(group, "##toolbar_icons", "layout-grid", app.config.view_mode == ViewMode::Icons, palette,
                            tr(app_texts::icons_view_hover))) {
        set_view_mode(app, ViewMode::Icons);
    }
    if (toolbar_icon_button(group, "##toolbar_list", "list", app.config.view_mode == ViewMode::List, palette, tr(app_texts::list_view_hover))) {
        set_view_mode(app, ViewMode::List);
    }
    if (toolbar_icon_button(group, "##toolbar_hidden", "eye-off", app.config.show_hidden, palette, tr(app_texts::toggle_hidden_hover))) {
        toggle_show_hidden(app);
    }
    if (toolbar_icon_button(group, "##toolbar_verify", "shield-check", app.config.verify_after_copy, palette,
                            tr(app_texts::verify_after_copy_hover))) {
        toggle_verify_after_copy(app);
    }
}

// The search box in what the row leaves between its two ends: whole, or as its icon alone (its text
// in the hover) where the whole box does not fit.
void show_command_search(BarRow& row, const ThemePalette& palette, App& app) {
    const std::string_view text = tr(app_texts::search_or_command);
    const ImVec2 whole = command_search_box_size(text);
    const float gap = px(toolbar_gap);
    // A gap is kept on both sides of the box: with the ends at 200 and 500 and a gap of 2, the
    // room is 296. Placing it from the right leaves any spare room between the box and the compare
    // button.
    const float room = row.right() - row.left() - 2.0f * gap;
    if (room >= whole.x) {
        row.place_right(whole, gap);
        if (command_palette_button(palette, text).clicked) open_command_palette(app);
        hover_text(tr(app_texts::command_palette_hover));
        return;
    }
    const float side = toolbar_button_side();
    if (room < side) return;  // Ctrl+K still opens the palette
    row.place_right(ImVec2(side, side), gap);
    const std::string hover = std::string(text) + " \u00B7 " + std::string(tr(app_texts::command_palette_hover));
    if (toolbar_icon_button_here("##command_palette_button", "search", false, palette, hover)) open_command_palette(app);
}

// The buttons at the right end first, then the logo and the compare button at the left end (the
// logo left out where the search box would not keep even its icon), then the search box between.
void show_toolbar_row(BarRow& row, const ThemePalette& palette, App& app, const Texture& app_icon) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(toolbar_gap), ImGui::GetStyle().ItemSpacing.y));
    show_toolbar(row, palette, app);
    const float gap = px(toolbar_gap);
    const float side = toolbar_button_side();
    const ImVec2 icon_size(px(app_icon_side), px(app_icon_side));
    const ImVec2 separator_size(px(4.0f) * 2.0f + 1.0f, px(18.0f));
    const float logo_width = icon_size.x + gap + separator_size.x + gap;
    // Logo part, compare button, three gaps and the search icon. At scale 1 with buttons 24 wide:
    // 18 + 2 + 9 + 2 = 31 for the logo part, then 31 + 24 + 6 + 24 = 85. A row with 84 left drops
    // the logo and its separator, and the compare button starts at the left end.
    if (row.right() - row.left() >= logo_width + side + 3.0f * gap + side) {
        row.place_left(icon_size);
        if (app_icon.id != nullptr) {
            ImGui::Image(app_icon.id, icon_size);
        } else {
            // Without a texture an empty box of the same size takes its place, so the items after
            // it do not move.
            ImGui::Dummy(icon_size);
        }
        // The compare/sync button, after a separator.
        row.place_left(separator_size, gap);
        toolbar_separator(palette);
        row.place_left(ImVec2(side, side), gap);
    } else {
        row.place_left(ImVec2(side, side));
    }
    // Both branches above have only placed the cursor for this button; submitting it once here
    // keeps its id and behaviour the same with and without the logo.
    if (toolbar_icon_button_here("##toolbar_compare", "git-compare-arrows", false, palette, tr(app_texts::compare_hover)))
        open_compare_dialog(app);
    show_command_search(row, palette, app);
    ImGui::PopStyleVar();
}

}  // namespace

void toolbar_panel_layout(const ThemePalette& palette, App& app, const Texture& app_icon) {
    BarRow row;
    show_toolbar_row(row, palette, app, app_icon);
}

//-----------------------------------------------------------------------------
// [SECTION] Session strip
//-----------------------------------------------------------------------------

namespace {

// Borrows the name and the time from the session in the settings, so an item must not outlive the
// loop step that builds it, nor may the sessions change while it is in use.
struct SessionItem {
    ImU32 text_colour;
    const std::string& name;
    bool active;
    std::size_t slot;
    ImU32 muted_colour;
    ImU32 bar_colour;
    const std::string& saved_at;
};

// Draws one item at the cursor; its click sense under ("session_tab", slot).
WidgetResponse show_session_item(BarRow& row, const SessionItem& item) {
    // Everything is measured first because the row needs the full size before anything is drawn.
    // With an icon of 13, a name of 50 and a number of 6 the width is 11 + 13 + 7 + 50 + 7 + 6 +
    // 11 = 105 at scale 1. The active item's medium font can make it wider than the same item when
    // inactive.
    ImFont* name_font = item.active ? font(FontFamily::GeistSansMedium, 13.0f) : font(FontFamily::Proportional, 13.0f);
    ImFont* number_font = font(FontFamily::GeistMonoMedium, 10.5f);
    const std::string number = std::to_string(item.slot + 1);
    const LucideImage icon = lucide_icon("layout-grid", item.text_colour, 13.0f);
    const ImVec2 name_size = measure_text(name_font, item.name);
    const ImVec2 number_size = measure_text(number_font, number);
    const float outer = px(11.0f), spacing = px(7.0f);
    const ImVec2 size(outer + icon.size + spacing + name_size.x + spacing + number_size.x + outer,
                      std::max({px(28.0f), icon.size, name_size.y, number_size.y}));
    const ImVec2 pos = row.place_left(size);
    // The slot goes on the id stack because all items share the string "session_tab"; without it
    // they would have one id and react together.
    ImGui::PushID(static_cast<int>(item.slot));
    const WidgetResponse response = interactive_item(ImGui::GetID("session_tab"), size);
    ImGui::PopID();

    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float mid_y = pos.y + size.y * 0.5f;
    float x = pos.x + outer;
    draw_lucide_image(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + spacing;
    draw_text(draw_list, name_font, ImVec2(x, mid_y - name_size.y * 0.5f), item.text_colour, item.name);
    x += name_size.x + spacing;
    draw_text(draw_list, number_font, ImVec2(x, mid_y - number_size.y * 0.5f), item.muted_colour, number);
    if (item.active) draw_list->AddRectFilled(ImVec2(pos.x, pos.y + size.y - px(2.0f)), ImVec2(pos.x + size.x, pos.y + size.y), item.bar_colour);
    return response;
}

void show_session_rename_delete_items(const ThemePalette& palette, std::size_t slot, SessionStripRequest& request) {
    // A choice is only noted in the request, with its slot; the sessions stay untouched while the
    // strip is still looping over them. The popup is closed explicitly in both cases.
    if (menu_item_with_shortcut(palette, "pencil", tr(pane_texts::rename_label), {}).clicked) {
        request.rename = slot;
        ImGui::CloseCurrentPopup();
    }
    if (menu_item_with_shortcut(palette, "trash-2", tr(pane_texts::delete_label), {}).clicked) {
        request.delete_slot = slot;
        ImGui::CloseCurrentPopup();
    }
}

void show_session_save_layout_item(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    // Leaves 8 points free at the row's end before the item is placed from the right.
    row.skip_right(px(8.0f));
    const bool enabled = app.config.active_session.has_value();
    ImFont* label_font = font(FontFamily::Proportional, 12.0f);
    const std::string_view label = tr(app_texts::save_layout);
    const LucideImage icon = lucide_icon("save", palette.text, 12.0f);
    const ImVec2 label_size = measure_text(label_font, label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = px(6.0f);
    const ImVec2 size(style.FramePadding.x * 2.0f + icon.size + gap + label_size.x,
                      std::max(px(appearance_metrics.interact_min_height), std::max(icon.size, label_size.y)));
    const ImVec2 pos = row.place_right(size);
    // The disabled state covers the interaction and all the drawing up to EndDisabled, since the
    // fading of icon and text comes from the style alpha it sets.
    ImGui::BeginDisabled(!enabled);
    const WidgetResponse response = interactive_item(ImGui::GetID("##session_save_layout"), size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Drawn before the icon and the text, because later shapes in a draw list cover earlier ones.
    if (enabled && (response.hovered || response.held)) {
        draw_list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                 ImGui::GetColorU32(response.held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered), px(4.0f));
    }
    const float mid_y = pos.y + size.y * 0.5f;
    // A copy whose tint has been through GetColorU32, so the icon fades with the disabled alpha as
    // the text does; draw_text applies it to its own colour.
    LucideImage faded = icon;
    faded.tint = ImGui::GetColorU32(icon.tint);
    draw_lucide_image(draw_list, ImVec2(pos.x + style.FramePadding.x, mid_y - icon.size * 0.5f), faded);
    draw_text(draw_list, label_font, ImVec2(pos.x + style.FramePadding.x + icon.size + gap, mid_y - label_size.y * 0.5f), palette.text, label);
    ImGui::EndDisabled();
    // With no active session there is nothing to save into: neither the hover text nor the request
    // is reached.
    if (!enabled) return;
    hover_text(tr(app_texts::save_layout_hover));
    if (response.clicked) request.save_layout = true;
}

void show_session_bar(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    const auto& sessions = app.config.sessions;
    for (std::size_t i = 0; i < std::min(sessions.size(), session_slot_count); ++i) {
        // Empty slots are skipped but keep their number: with slots 0 and 2 in use the strip shows
        // 1 and 3. An unset active_session equals no index, so then no item is marked active.
        if (!sessions[i]) continue;
        const bool active = app.config.active_session == i;
        const SessionItem item{active ? palette.text : palette.text_muted,
                               sessions[i]->name,
                               active,
                               i,
                               palette.text_muted,
                               palette.primary,
                               sessions[i]->saved_at};
        const WidgetResponse response = show_session_item(row, item);
        hover_text(fill(tr(app_texts::session_item_hover), {std::to_string(i + 1), item.saved_at}));
        if (response.clicked) request.restore = i;
        // One popup name per slot, so a right click opens the menu of its own session and the
        // menu's choices carry that slot.
        const std::string menu_id = "##session_menu" + std::to_string(i);
        if (response.secondary_clicked) ImGui::OpenPopup(menu_id.c_str());
        // A popup takes its padding when it begins, so the style is needed only around BeginPopup
        // and is popped whether or not the menu is open. EndPopup, in contrast, belongs only to a
        // popup that did open.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(appearance_metrics.menu_margin), px(appearance_metrics.menu_margin)));
        const bool menu_open = ImGui::BeginPopup(menu_id.c_str());
        ImGui::PopStyleVar();
        if (menu_open) {
            draw_current_window_shadow(ShadowKind::Popup);
            show_session_rename_delete_items(palette, i, request);
            ImGui::EndPopup();
        }
    }

    // The plus icon's box, worked out beforehand so that the row can centre it; it comes directly
    // after the last session shown, or at the left end when there is none.
    const float side = std::max(px(20.0f), lucide_icon("plus", 0, 13.0f).size);
    row.place_left(ImVec2(side, side));
    const WidgetResponse plus = show_lucide_icon("plus", palette.text_muted, "##session_new");
    hover_text(tr(app_texts::new_session_hover));
    if (plus.clicked) request.new_session = true;

    show_session_save_layout_item(row, app, palette, request);
}

}  // namespace

// The app is read only here; what the user asks for leaves through `request`, for the caller to
// carry out. The row spans the whole window height, so an active item's bar is not cut at the
// content margins.
void session_bar_layout(const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    BarRow row(true);
    show_session_bar(row, app, palette, request);
}

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar
//-----------------------------------------------------------------------------

namespace {

constexpr float legend_gap = 4.0f;
constexpr float status_gap = 8.0f;

// Four points on each side of a 1 pixel line, 9 wide at scale 1. The width also enters the fit
// calculations of the status bar and the message, so it has to match what toolbar_separator takes
// up.
ImVec2 separator_size() { return ImVec2(px(4.0f) * 2.0f + 1.0f, std::max(px(18.0f), ImGui::GetFrameHeight())); }

void separator(RightGroup& group, const ThemePalette& palette) {
    group.place(separator_size());
    toolbar_separator(palette);
}

// A plain label of the group, registered as the item `id` so that it can be found.
void label(RightGroup& group, ImFont* font, ImU32 colour, std::string_view text, const char* id = nullptr) {
    const ImVec2 size = measure_text(font, text);
    group.place(size);
    // The position is read before Dummy, which moves the cursor. Dummy gives the label its place
    // in the layout but no id; ItemAdd then registers the same rectangle under the given id
    // without moving anything.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    if (id != nullptr) ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), ImGui::GetID(id));
    draw_text(ImGui::GetWindowDrawList(), font, pos, colour, text);
}

// Used both to test whether a cell fits and to place it. Its margins of 7 and 1 points and its
// inner gap of 5 are repeated in show_function_key_cell and must stay equal there. A key 14 wide
// and a caption 40 wide give 14 + 14 + 5 + 40 = 73 at scale 1.
ImVec2 function_key_cell_size(const FunctionKeyCell& cell) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    const ImVec2 key_size = measure_text(mono, cell.key);
    const ImVec2 caption_size = measure_text(mono, cell.caption.get());
    return ImVec2(px(7.0f) * 2.0f + key_size.x + px(5.0f) + caption_size.x, px(1.0f) * 2.0f + std::max(key_size.y, caption_size.y));
}

void show_function_key_cell(BarRow& row, const FunctionKeyCell& cell, const ThemePalette& palette, bool first, std::size_t index) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string_view caption = cell.caption.get();
    const ImVec2 key_size = measure_text(mono, cell.key);
    const ImVec2 caption_size = measure_text(mono, caption);
    const ImVec2 margin(px(7.0f), px(1.0f));
    const float gap = px(5.0f);
    const ImVec2 size = function_key_cell_size(cell);
    const ImVec2 pos = row.place_left(size, first ? 0.0f : px(legend_gap));
    ImGui::Dummy(size);
    // The cells share one id string, so the index tells them apart.
    ImGui::PushID(static_cast<int>(index));
    ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), ImGui::GetID("##function_key"));
    ImGui::PopID();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(palette.control_fill), px(4.0f));
    const float mid_y = pos.y + size.y * 0.5f;
    draw_text(draw_list, mono, ImVec2(pos.x + margin.x, mid_y - key_size.y * 0.5f), palette.primary, cell.key);
    draw_text(draw_list, mono, ImVec2(pos.x + margin.x + key_size.x + gap, mid_y - caption_size.y * 0.5f), palette.text_muted, caption);
}

// The right-aligned items, from the right edge: zoom buttons, version, free space and counts. In a
// bar too narrow for all of them the free space goes first, then the version label, so that the
// counts and the zoom buttons always fit. `reserve` is kept free for the status message.
void show_status_bar(BarRow& row, RightGroup& group, std::uint8_t& zoom_request, const ThemePalette& palette, float scale,
                     const std::vector<DriveInfo>& drives, const Tab& tab, const TabCounts& counts, float reserve) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    ImFont* body = text_style_font(TextStyle::Body);
    const std::string counts_text = tab_counts_text(counts);
    const DriveInfo* drive = drive_of_path(drives, tab.path);
    const std::string free_text = drive ? free_space_text(*drive) : std::string();
    // What each further item costs besides its own text: a separator and the group's gap on both
    // sides of it, 9 + 16 = 25 at scale 1.
    const float step = separator_size().x + 2.0f * px(status_gap);
    const float room = row.right() - row.left() - reserve;
    // Starts with the parts that are shown regardless of the room, the zoom buttons and the
    // counts; the optional ones are then tested one after the other. With zoom buttons 84 and
    // counts 120 wide this is 84 + 25 + 120 = 229.
    float needed = zoom_buttons_size(scale).x + step + measure_text(body, counts_text).x;
    const float version_w = step + measure_text(mono, app_texts::version_label).x;
    // Tested before the free space and added to `needed`, so the free space gets only what the
    // version leaves. Continuing with a version of 50 and a free space text of 110: 304 with the
    // version, 439 with both, so a room of 350 shows the version alone.
    const bool version = needed + version_w <= room;
    if (version) needed += version_w;
    // The drive is checked as well, since a path on no known drive has an empty text that would
    // fit and leave a lone separator.
    const bool free_space = drive != nullptr && needed + step + measure_text(mono, free_text).x <= room;

    group.place(zoom_buttons_size(scale));
    show_zoom_buttons(scale, palette, zoom_request);
    if (version) {
        separator(group, palette);
        label(group, mono, palette.text_muted, app_texts::version_label);
    }
    if (free_space) {
        separator(group, palette);
        label(group, mono, palette.text_muted, free_text);
    }
    separator(group, palette);
    label(group, body, palette.text, counts_text, "##tab_counts");
}

// The status message in the room the legend leaves: cut at its end with an ellipsis when it does
// not fit, the whole text shown on hover.
void show_status_message(BarRow& row, RightGroup& group, const ThemePalette& palette, std::string_view message, float legend_end) {
    ImFont* body = text_style_font(TextStyle::Body);
    const float gap = px(status_gap);
    const ImVec2 separator_box = separator_size();
    // The row's right end is already left of the counts. Taken off are the separator with a gap on
    // each side and one gap after the legend: with the right end at 600, the legend ending at 300,
    // gaps of 8 and a separator of 9, 267 remain.
    const float room = row.right() - gap - separator_box.x - gap - (legend_end + gap);
    const ImVec2 full = measure_text(body, message);
    const float ellipsis_w = measure_text(body, "...").x;
    if (room < ellipsis_w + px(8.0f)) return;  // no room even for a beginning
    separator(group, palette);
    // A short message takes its own width and so sits against its separator; a long one is limited
    // to the room.
    const ImVec2 size(std::min(full.x, room), full.y);
    group.place(size);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect box(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    // ItemSize advances the layout and ItemAdd registers the box under its id, which the hover
    // test further down relies on. Both work with the position read before the cursor moved.
    ImGui::ItemSize(size);
    const ImGuiID id = ImGui::GetID("##status_message");
    ImGui::ItemAdd(box, id);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(palette.text_muted);
    if (full.x <= room) {
        draw_text(draw_list, body, pos, palette.text_muted, message);
        return;
    }
    // RenderTextEllipsis takes no font or colour, but draws with the current ones, so both are
    // pushed around it. The size already measured is handed over to spare a second measurement.
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushFont(body);
    ImGui::RenderTextEllipsis(draw_list, box.Min, box.Max, box.Max.x, box.Max.x, message.data(), message.data() + message.size(), &full);
    ImGui::PopFont();
    ImGui::PopStyleColor();
    if (item_tooltip_wanted()) {
        ImGui::BeginTooltip();
        // Wraps the full message at 35 font sizes, for example 560 pixels at a font size of 16, so
        // that a long one becomes several lines.
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted(message.data(), message.data() + message.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void show_bottom_bar(BarRow& row, App& app, const ThemePalette& palette, std::uint8_t& zoom_request) {
    // The status items first, from the right edge; the legend takes the room they leave, its last
    // cells left out when they do not fit; the status message takes what is left between them.
    const Tab& tab = active_tab(active_pane(app));
    const TabCounts counts = tab_counts(tab);
    // A status message that the bar can hold whole beside the counts and the zoom buttons is shown
    // whole: the legend gives way to it first, then the free space, then the version label.
    const std::optional<std::string_view> message = shown_status_message(app, StatusClock::now());
    // Stays 0 when there is no message, or when it cannot be shown whole even with all optional
    // items gone. In the second case nothing gives way and the message gets the leftover room,
    // shortened.
    float reserve = 0.0f;
    if (message) {
        const float gap = px(status_gap);
        // The counterpart of `room` in show_status_message with no legend cell drawn: three gaps
        // and the separator are what it subtracts. A message 200 wide needs 24 + 9 + 200 = 233; if
        // the two formulas drift apart, a message meant to be whole is cut.
        const float need = 3.0f * gap + separator_size().x + measure_text(text_style_font(TextStyle::Body), *message).x;
        // The same sum as the first value of `needed` in show_status_bar. With its example of 229
        // and a message needing 233, the bar must be at least 462 wide for the reserve to be made.
        const float least = zoom_buttons_size(app.config.scale).x + separator_size().x + 2.0f * gap +
                            measure_text(text_style_font(TextStyle::Body), tab_counts_text(counts)).x;
        if (least + need <= row.right() - row.left()) reserve = need;
    }
    RightGroup group(row, status_gap);
    show_status_bar(row, group, zoom_request, palette, app.config.scale, app.drives, tab, counts, reserve);
    // Read after show_status_bar has moved the right end, so it must not be computed earlier. The
    // reserve is taken off again here, which is how the legend gives way to the message.
    const float legend_limit = row.right() - px(status_gap) - reserve;
    const std::span<const FunctionKeyCell> cells = function_key_cells();
    float legend_end = row.left();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The end is computed before the cell is placed, so none is drawn partly. Stopping at the
        // first that does not fit, instead of trying shorter ones after it, keeps the legend an
        // unbroken beginning of its order.
        const float end = row.left() + (i == 0 ? 0.0f : px(legend_gap)) + function_key_cell_size(cells[i]).x;
        if (end > legend_limit) break;
        show_function_key_cell(row, cells[i], palette, i == 0, i);
        // After placement the row's left end is the right edge of the cell just drawn; with no
        // cell it remains the start of the row.
        legend_end = row.left();
    }
    // Uses the same group as the status items, so the message continues leftwards from the counts
    // with the usual gap.
    if (message) show_status_message(row, group, palette, *message, legend_end);
}

}  // namespace

// Spans the full window height, so cells and buttons taller than the content area are centred on
// the bar and not clipped. A zoom click is only reported in `zoom_request`; the scale does not
// change during drawing.
void show_function_key_bar_layout(App& app, const ThemePalette& palette, std::uint8_t& zoom_request) {
    BarRow row(true);
    show_bottom_bar(row, app, palette, zoom_request);
}

//-----------------------------------------------------------------------------
// [SECTION] Zoom buttons
//-----------------------------------------------------------------------------

namespace {

// A frameless icon button, drawn faded and inert when disabled, with its hover text.
bool zoom_icon_button(const char* icon, bool enabled, const ThemePalette& palette, std::string_view hover) {
    ImGui::BeginDisabled(!enabled);
    // GetColorU32 applies the disabled style's transparency.
    const WidgetResponse response = show_lucide_icon(icon, ImGui::GetColorU32(palette.text_muted));
    ImGui::EndDisabled();
    // ImGui reports no hover for disabled items unless this flag is given, so the text also
    // appears on a button that has reached its limit.
    if (item_tooltip_wanted(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    return enabled && response.clicked;
}

ImVec2 percent_text_size(ImFont* percent_font, const std::string& percent) {
    // Without the font the current one is measured; the drawing in show_zoom_buttons falls back to
    // the current size in the same case.
    if (percent_font == nullptr) return ImGui::CalcTextSize(percent.c_str());
    return percent_font->CalcTextSizeA(percent_font->FontSize * percent_font->Scale, FLT_MAX, 0.0f, percent.c_str());
}

ImVec2 percent_button_size(ImVec2 text_size) {
    // The minimum of 44 points keeps the zoom buttons from shifting as the percentage changes:
    // texts 22 and 30 wide with a padding of 4 need 26 and 34, and both get 44 at scale 1.
    return ImVec2(std::max(px(44.0f), std::ceil(text_size.x + ImGui::GetStyle().FramePadding.x)), std::max(px(20.0f), text_size.y));
}

// The side of the zoom-in and zoom-out buttons (show_lucide_icon).
float zoom_icon_button_side() { return std::max(px(20.0f), lucide_icon("zoom-in", 0, 13.0f).size); }

bool show_zoom_in_button(bool enabled, const ThemePalette& palette) {
    return zoom_icon_button("zoom-in", enabled, palette, tr(app_texts::zoom_in_hover));
}

bool show_zoom_out_button(bool enabled, const ThemePalette& palette) {
    return zoom_icon_button("zoom-out", enabled, palette, tr(app_texts::zoom_out_hover));
}

}  // namespace

// show_status_bar reserves this size before drawing, so it has to equal what show_zoom_buttons
// lays out: two icon sides and the percentage, with no spacing between. Two sides of 20 and a
// percentage of 44 make 84.
ImVec2 zoom_buttons_size(float scale) {
    const ImVec2 percent = percent_button_size(percent_text_size(font(FontFamily::GeistMonoMedium, 11.0f), zoom_percent_text(scale)));
    const float side = zoom_icon_button_side();
    return ImVec2(side * 2.0f + percent.x, std::max(side, percent.y));
}

// Zoom in, the percentage and zoom out, from left to right, in one ImGui group. `request` is
// written only on a click and otherwise left as it came, so the caller sets it to no_zoom_request
// beforehand.
void show_zoom_buttons(float scale, const ThemePalette& palette, std::uint8_t& request) {
    ImGui::BeginGroup();
    // The horizontal spacing is set to 0 so that SameLine puts the three parts edge to edge, as
    // zoom_buttons_size counts them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    // The limit is 0.001 below the top level, and the one for zooming out 0.001 above the lowest,
    // so a scale a rounding error away from 2 or 0.5 already disables the button that could no
    // longer change it.
    if (show_zoom_in_button(scale < 1.999f, palette)) request = zoom_in_step;

    ImGui::SameLine();
    ImFont* percent_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string percent = zoom_percent_text(scale);
    const ImVec2 text_size = percent_text_size(percent_font, percent);
    const ImVec2 size = percent_button_size(text_size);
    const WidgetResponse percent_button = interactive_item(ImGui::GetID("##zoom_percent"), size);
    if (ImGui::IsItemVisible()) {
        // Centres the text in the box the item reports, rounded down to whole pixels for sharp
        // glyphs.
        const ImVec2 pos(std::floor((percent_button.min.x + percent_button.max.x - text_size.x) * 0.5f),
                         std::floor((percent_button.min.y + percent_button.max.y - text_size.y) * 0.5f));
        ImGui::GetWindowDrawList()->AddText(percent_font, percent_font ? percent_font->FontSize * percent_font->Scale : ImGui::GetFontSize(),
                                            pos, ImGui::GetColorU32(palette.text_muted), percent.c_str());
    }
    // Copied into a string because %s needs a closing zero, which a string_view does not promise.
    if (percent_button.hovered && item_tooltip_wanted()) ImGui::SetTooltip("%s", std::string(tr(app_texts::actual_size_hover)).c_str());
    if (percent_button.clicked) request = zoom_reset_step;

    ImGui::SameLine();
    if (show_zoom_out_button(scale > 0.501f, palette)) request = zoom_out_step;
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

}  // namespace quennel
