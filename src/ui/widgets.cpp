// Index of this file:
// [SECTION] Interaction
// [SECTION] Keyboard focus of text fields
// [SECTION] Shared widgets
// [SECTION] Dialog button rows

#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/lucide.h"
#include "ui/ui_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Interaction
//-----------------------------------------------------------------------------

WidgetResponse interact_with_rect(ImGuiID id, ImVec2 min, ImVec2 max) {
    WidgetResponse response;
    // The rectangle is filled in before the visibility test, so callers can still position things
    // by it when the item is clipped and the flags stay false.
    response.min = min;
    response.max = max;
    const ImRect rect(min, max);
    if (!ImGui::ItemAdd(rect, id)) return response;
    bool hovered = false, held = false;
    response.clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    response.hovered = hovered;
    response.held = held;
    // Both extra reports depend on hovered, so a right-button release or a double click elsewhere,
    // or over an item that has taken the pointer, is not counted.
    if (hovered) {
        response.secondary_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
        response.double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    }
    return response;
}

WidgetResponse interactive_item(ImGuiID id, ImVec2 size) {
    // Read before ItemSize moves the cursor on, because the item lies where the cursor was, not
    // where the next item will go.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(size);
    return interact_with_rect(id, min, ImVec2(min.x + size.x, min.y + size.y));
}

//-----------------------------------------------------------------------------
// [SECTION] Keyboard focus of text fields
//-----------------------------------------------------------------------------

bool text_field_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    // An active id equal to the input state's id means a field is being edited right now.
    // WantTextInput is updated at the start of a frame, so on its own it could lag behind by one.
    if (g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId) return true;
    return g->IO.WantTextInput;
}

// Call it inside the window, before its fields are submitted: the request is matched against the
// items added after it.
void focus_first_text_field() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    // Taking the focus during a drag or a window move would disturb it, so the request is dropped,
    // and the caller has to ask again.
    if (window == nullptr || g.DragDropActive || g.MovingWindow != nullptr) return;
    ImGui::FocusWindow(window);
    ImGui::SetNavWindow(window);
    // A tabbing request that, unlike the focus call, stops only at items that take text: the
    // first field, not the title row's controls before it.
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, ImGuiDir_Down,
                                ImGuiNavMoveFlags_IsTabbing | ImGuiNavMoveFlags_Activate | ImGuiNavMoveFlags_NoSetNavHighlight,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    // Direction 1 with a counter of 1 means that the first qualifying item takes the focus; a
    // counter of 2 would pass over one.
    g.NavTabbingDir = 1;
    g.NavTabbingCounter = 1;
}

namespace {

// Kept in a tool window's own storage.
ImGuiID tool_window_key() {
    // Hashed without the id stack, so marking and reading arrive at the same key from whichever
    // window they are called.
    static const ImGuiID key = ImHashStr("##tool_window");
    return key;
}

}  // namespace

namespace {
// One flag for the whole process, not one for each window or GUI context. It keeps its value from
// frame to frame until hold_tooltips is called again.
bool g_tooltips_held = false;
}  // namespace

void hold_tooltips(bool held) { g_tooltips_held = held; }

// While tooltips are held the answer is false without asking ImGui. Otherwise the last item is
// tested, so call this straight after the item concerned.
bool item_tooltip_wanted(ImGuiHoveredFlags flags) { return !g_tooltips_held && ImGui::IsItemHovered(flags); }

// The mark goes on the root window, so a call made inside a child window counts for the whole tool
// window. Window storage outlives the frame, so the mark stays once it is set.
void mark_tool_window() {
    if (ImGuiWindow* window = ImGui::GetCurrentWindow()) window->RootWindow->StateStorage.SetBool(tool_window_key(), true);
}

// Compares through the root window as well, so focus in a child of a marked window counts. Without
// a context or a focused window the answer is false.
bool tool_window_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr || g->NavWindow == nullptr) return false;
    const ImGuiWindow* root = g->NavWindow->RootWindow;
    // WasActive rules out a window that still holds the focus but was not shown in the last frame.
    // A window without the mark reads as false.
    return root != nullptr && root->WasActive && root->StateStorage.GetBool(tool_window_key(), false);
}

//-----------------------------------------------------------------------------
// [SECTION] Shared widgets
//-----------------------------------------------------------------------------

namespace {

// Both are in points and are turned into pixels by px where they are used.
constexpr float corner_radius = 4.0f;
constexpr float icon_label_gap = 6.0f;

// The colour with the style's alpha applied (disabled items are drawn faded).
ImU32 faded(ImU32 colour) { return ImGui::GetColorU32(colour); }

// The part of a label shown on screen: the text before "##".
std::string_view visible_part(std::string_view label) {
    // The first "##" cuts, so "OK##save" shows "OK". A label of "##save" shows nothing, and
    // framed_button then leaves out both the text and the gap.
    const std::size_t hashes = label.find("##");
    return hashes == std::string_view::npos ? label : label.substr(0, hashes);
}

// Null means the current font here, in text_size and in draw_text, so measuring and drawing agree.
// The result is the font's own size times its own scale, without the window scale that
// ImGui::GetFontSize includes.
float font_height(ImFont* font) {
    if (font == nullptr) font = ImGui::GetFont();
    return font->FontSize * font->Scale;
}

ImVec2 text_size(ImFont* font, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    // A limit of FLT_MAX and a wrap width of 0 measure the text unwrapped. The end pointer is
    // passed because a string_view need not end in a null character.
    return font->CalcTextSizeA(font_height(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Positions are rounded down to whole pixels to keep glyphs sharp: x 10.7 becomes 10. The colour
// is faded here, so pass it unfaded, or a disabled item would fade twice. A clip rectangle cuts
// the text off; it does not wrap or shorten it.
void draw_text(ImDrawList* draw_list, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text, const ImVec4* clip = nullptr) {
    if (font == nullptr) font = ImGui::GetFont();
    draw_list->AddText(font, font_height(font), ImVec2(std::floor(pos.x), std::floor(pos.y)), faded(colour), text.data(),
                       text.data() + text.size(), 0.0f, clip);
}

// Fades a copy, which leaves the caller's image as it was. As with draw_text, the tint must arrive
// unfaded.
void draw_icon(ImDrawList* draw_list, ImVec2 pos, const LucideImage& image) {
    LucideImage faded_image = image;
    faded_image.tint = faded(image.tint);
    draw_lucide_image(draw_list, pos, faded_image);
}

// A framed button: optional icon, then the label in font; fill on every state, a 1-point border
// in `border` that turns `primary` when pointed at or pressed.
WidgetResponse framed_button(std::string_view id_label, ImU32 fill, ImU32 colour, std::string_view icon_name, float icon_size,
                             ImFont* label_font, float min_height) {
    const ThemePalette palette = current_theme_palette();
    const std::string_view label = visible_part(id_label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const LucideImage icon = icon_name.empty() ? LucideImage{} : lucide_icon(icon_name, colour, icon_size);
    const ImVec2 label_size = label.empty() ? ImVec2(0, 0) : text_size(label_font, label);
    // The gap belongs between an icon and a label; with one of them missing it would push the
    // content off centre.
    const float gap = (!icon_name.empty() && !label.empty()) ? px(icon_label_gap) : 0.0f;
    const float content_w = icon.size + gap + label_size.x;
    const float content_h = std::max(icon.size, label_size.y);
    // Rounded up so that the edges fall on whole pixels when the start does. With no icon, a label
    // of 40.3 and a padding of 8 on both sides, 56.3 becomes 57. choice_chip_width and
    // primary_button_size repeat this sum, so change them together.
    const ImVec2 size(std::ceil(content_w + style.FramePadding.x * 2.0f),
                      std::ceil(std::max(px(min_height), content_h + style.FramePadding.y * 2.0f)));
    // The id is made from the whole string, suffix included, so two buttons with the same visible
    // text can be told apart.
    const ImGuiID id = ImGui::GetID(id_label.data(), id_label.data() + id_label.size());
    const WidgetResponse response = interactive_item(id, size);
    // A clipped button has already taken its space and reported its state, so just the drawing is
    // skipped.
    if (!ImGui::IsItemVisible()) return response;

    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float radius = px(corner_radius);
    draw_list->AddRectFilled(response.min, response.max, faded(fill), radius);
    // held counts as well as hovered, so the border stays lit when the pointer slides off a button
    // that is still pressed.
    const ImU32 border = (response.hovered || response.held) ? palette.primary : palette.border;
    draw_list->AddRect(response.min, response.max, faded(border), radius, 0, 1.0f);
    float x = response.min.x + style.FramePadding.x;
    const float mid_y = (response.min.y + response.max.y) * 0.5f;
    if (!icon_name.empty()) {
        draw_icon(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
        x += icon.size + gap;
    }
    if (!label.empty()) draw_text(draw_list, label_font, ImVec2(x, mid_y - label_size.y * 0.5f), colour, label);
    return response;
}

// The row body of the title row: icon, title, and the close control at the right end.
bool dialog_title_row_contents(const ThemePalette& palette, std::string_view icon_name, ImU32 icon_tint, std::string_view title) {
    ImFont* title_font = font(FontFamily::GeistSansSemiBold, 14.0f);
    const LucideImage icon = lucide_icon(icon_name, icon_tint, 15.0f);
    const float close_side = px(20.0f);
    const float row_h = std::max({px(appearance_metrics.interact_min_height), close_side, icon.size, font_height(title_font)});
    // At least as wide as the close control, so close_x cannot fall to the left of the row's start
    // when little room is left.
    const float width = std::max(ImGui::GetContentRegionAvail().x, close_side);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The row takes up space but is not registered as an item. The close control is the one item
    // here, and so the last item when this returns.
    ImGui::ItemSize(ImVec2(width, row_h));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float gap = px(9.0f);
    const float mid_y = start.y + row_h * 0.5f;
    draw_icon(draw_list, ImVec2(start.x, mid_y - icon.size * 0.5f), icon);
    const float title_x = start.x + icon.size + gap;
    const float close_x = start.x + width - close_side;
    // The title is cut 9 points before the close control. In a row too narrow for that, the right
    // edge is held at title_x, which gives an empty clip rectangle and not an inverted one.
    const ImVec4 clip(title_x, start.y, std::max(title_x, close_x - gap), start.y + row_h);
    draw_text(draw_list, title_font, ImVec2(title_x, mid_y - font_height(title_font) * 0.5f), palette.text, title, &clip);

    // The close control, over the right end of the row.
    const ImVec2 close_min(close_x, mid_y - close_side * 0.5f);
    // The row has already been laid out, so the control is added without a size of its own;
    // interactive_item would push the following content down a second time.
    const WidgetResponse close =
        interact_with_rect(ImGui::GetID("##dialog_close"), close_min, ImVec2(close_min.x + close_side, close_min.y + close_side));
    const LucideImage x_icon = lucide_icon("x", palette.text_muted, 14.0f);
    draw_icon(draw_list, ImVec2(close_min.x + (close_side - x_icon.size) * 0.5f, close_min.y + (close_side - x_icon.size) * 0.5f), x_icon);
    return close.clicked;
}

// Callers right-align the hint by measuring with this same font and size. A change here must reach
// those measurements, or hints drift from the right edge.
void draw_key_hint(ImDrawList* draw_list, ImVec2 pos, const ThemePalette& palette, std::string_view text) {
    draw_text(draw_list, font(FontFamily::GeistMonoMedium, 11.0f), pos, palette.text_muted, text);
}

// The row body of a menu entry.
void menu_item_row_contents(ImDrawList* draw_list, const WidgetResponse& row, const ThemePalette& palette, std::string_view icon_name,
                            std::string_view label, std::string_view shortcut) {
    // Margin, gap, icon size and hint font repeat what menu_item_with_shortcut sizes the row with.
    // Change them in both, or label and shortcut can run into each other.
    const float mid_y = (row.min.y + row.max.y) * 0.5f;
    const float gap = px(10.0f);
    const float margin = ImGui::GetStyle().FramePadding.x * 0.5f;
    float x = row.min.x + margin;
    const LucideImage icon = lucide_icon(icon_name, palette.text_muted, 14.0f);
    draw_icon(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + gap;
    ImFont* body = ImGui::GetFont();
    draw_text(draw_list, body, ImVec2(x, mid_y - font_height(body) * 0.5f), palette.text, label);
    if (!shortcut.empty()) {
        ImFont* hint_font = font(FontFamily::GeistMonoMedium, 11.0f);
        const ImVec2 hint = text_size(hint_font, shortcut);
        // Placed back from the right edge by its measured width, so shortcuts of different lengths
        // end at the same x.
        draw_key_hint(draw_list, ImVec2(row.max.x - margin - hint.x, mid_y - hint.y * 0.5f), palette, shortcut);
    }
}

}  // namespace

void add_space(float points) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // Negative space counts as 0, so the cursor cannot be moved back over earlier content.
    const float amount = std::max(0.0f, px(points));
    // Moves the cursor directly instead of adding an item, so no item spacing comes on top and the
    // last item stays what it was.
    window->DC.CursorPos.y += amount;
    // The cursor already stands past the spacing after the previous item, which is not content
    // yet, so the content extent stops short of it. With an item ending at 100 and a spacing of 8,
    // adding 4 moves the cursor from 108 to 112 and the extent to 104.
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
}

bool show_dialog_title(const ThemePalette& palette, std::string_view icon_name, ImU32 icon_tint, std::string_view title) {
    // The click is kept and returned after the separator is laid out, so the dialog has its full
    // height in that frame too. Closing it is left to the caller.
    const bool closed = dialog_title_row_contents(palette, icon_name, icon_tint, title);
    add_space(8.0f);
    ImGui::Separator();
    add_space(6.0f);
    return closed;
}

WidgetResponse dialog_close_button(const ThemePalette& palette) {
    const float side = px(20.0f);
    // The id is the one used by the close control of show_dialog_title. Within one id scope use
    // one or the other, since both together would clash.
    const WidgetResponse response = interactive_item(ImGui::GetID("##dialog_close"), ImVec2(side, side));
    const LucideImage icon = lucide_icon("x", palette.text_muted, 14.0f);
    draw_icon(ImGui::GetWindowDrawList(), ImVec2(response.min.x + (side - icon.size) * 0.5f, response.min.y + (side - icon.size) * 0.5f), icon);
    return response;
}

void section_header(ImU32 colour, std::string_view text) {
    add_space(6.0f);
    {
        // The inner block ends the caption font before the space below is added; the colour is
        // popped first, undoing the pushes in reverse order.
        ScopedFont caption(FontFamily::GeistMonoMedium, 10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopStyleColor();
    }
    add_space(4.0f);
}

WidgetResponse framed_clickable_row(const char* str_id, const ThemePalette& palette, const std::function<void(ImU32 text_colour)>& content,
                                    bool selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Registered at the very end under this id, after the content. Items inside the content are
    // therefore offered the pointer first and keep it, while the row still ends up as the last
    // item for tooltips and menus.
    const ImGuiID id = ImGui::GetID(str_id);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float margin = px(8.0f);

    // The frame is drawn after the content (whose height it needs) on a layer below it.
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // A splitter of its own can be stacked with others, so content may use layers too.
    ImDrawListSplitter layers;
    layers.Split(draw_list, 2);
    layers.SetCurrentChannel(draw_list, 1);
    // The row's own id was taken before this push. Ids made by the content hang under str_id, so
    // different rows can reuse the same inner ids.
    ImGui::PushID(str_id);
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y));
    ImGui::BeginGroup();
    // Stacked lines in the row touch, with no spacing between them. The pop comes before EndGroup,
    // so the group as a whole is still followed by the normal spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // The row is as tall as an interactive element, its labels centred in it.
    ImGui::AlignTextToFramePadding();
    content(selected ? palette.primary : palette.text);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopID();
    // EndGroup makes the group the last item, so this rectangle spans everything the content
    // submitted.
    const float height = ImGui::GetItemRectMax().y - start.y;
    // Content wider than the region widens the row. From a start of 0, with a region of 200, a
    // margin of 8 and content ending at 230, the row ends at 238.
    const ImVec2 max(start.x + std::max(width, ImGui::GetItemRectMax().x - start.x + margin), start.y + height);
    // The right margin lies outside the group, so the window's content width has to be extended by
    // hand to include it.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, max.x);

    // Channel 0 ends up beneath channel 1 although it is drawn later. Merge has to follow before
    // the draw list is used for anything else.
    layers.SetCurrentChannel(draw_list, 0);
    if (selected) draw_list->AddRectFilled(start, max, faded(palette.selection), px(corner_radius));
    layers.Merge(draw_list);
    return interact_with_rect(id, start, max);
}

bool hyperlink(std::string_view text, const char* id) {
    const ImU32 colour = visual_scheme(visuals_dark() ? Theme::Dark : Theme::Zidov).hyperlink;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // The id does not depend on the text, so a link can change its wording, for instance with the
    // language, and remain the same item.
    const WidgetResponse response = interactive_item(ImGui::GetID(id), size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddText(response.min, colour, text.data(), text.data() + text.size());
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The underline shows while the pointer is over the link and lies just inside its bottom
        // edge: 30.4 gives 29.5.
        const float y = std::floor(response.max.y) - 0.5f;
        draw_list->AddLine(ImVec2(response.min.x, y), ImVec2(response.max.x, y), colour, 1.0f);
    }
    return response.clicked;
}

void draw_current_window_shadow(ShadowKind kind) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window == nullptr) return;
    const VisualScheme scheme = visual_scheme(visuals_dark() ? Theme::Dark : Theme::Zidov);
    const ShadowStyle& shadow = kind == ShadowKind::Window ? scheme.window_shadow : scheme.popup_shadow;
    const float alpha = static_cast<float>((shadow.colour >> IM_COL32_A_SHIFT) & 0xFF);
    // Leaving here also keeps the minimum alpha of 1 below from making an invisible shadow faintly
    // visible.
    if (alpha <= 0.0f) return;
    const ImRect frame = window->Rect();
    const ImVec2 offset(px(shadow.offset.x), px(shadow.offset.y));
    const float blur = px(shadow.blur), spread = px(shadow.spread);
    const float rounding = window->WindowRounding;
    // Layers from the widest and faintest to the shadow's own rectangle; where they pile up the
    // shadow reaches its colour.
    constexpr int layers = 8;
    // Each layer gets an eighth of the alpha, but at least 1, so that a faint shadow is not cut
    // down to nothing: alpha 64 gives 8 a layer, and alpha 5 gives 1.
    const ImU32 layer_colour = (shadow.colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::max(1.0f, alpha / layers)) << IM_COL32_A_SHIFT);
    // The offset shifts the rectangle and the spread widens it on both sides. A frame from 100 to
    // 300 with offset 4 and spread 2 gives 102 to 306.
    const ImVec2 min(frame.Min.x + offset.x - spread, frame.Min.y + offset.y - spread);
    const ImVec2 max(frame.Max.x + offset.x + spread, frame.Max.y + offset.y + spread);
    const ImVec2 viewport_min = ImGui::GetMainViewport()->Pos;
    const ImVec2 viewport_max(viewport_min.x + ImGui::GetMainViewport()->Size.x, viewport_min.y + ImGui::GetMainViewport()->Size.y);
    // Only around the window: the four bands outside its frame.
    const ImRect bands[] = {
        ImRect(viewport_min, ImVec2(viewport_max.x, frame.Min.y)),
        ImRect(ImVec2(viewport_min.x, frame.Max.y), viewport_max),
        ImRect(ImVec2(viewport_min.x, frame.Min.y), ImVec2(frame.Min.x, frame.Max.y)),
        ImRect(ImVec2(frame.Max.x, frame.Min.y), ImVec2(viewport_max.x, frame.Max.y)),
    };
    ImDrawList* draw_list = window->DrawList;
    for (const ImRect& band : bands) {
        // A band is empty where the window touches or passes that edge of the viewport; its clip
        // rectangle would be empty or inverted.
        if (band.GetWidth() <= 0.0f || band.GetHeight() <= 0.0f) continue;
        // The false replaces the window's own clip rectangle instead of intersecting with it;
        // otherwise nothing outside the window could show.
        draw_list->PushClipRect(band.Min, band.Max, false);
        for (int i = 0; i < layers; ++i) {
            // With a blur of 16, grow runs 16, 14 and so on down to 2. The rounding grows by the
            // same amount, which keeps the corners of the layers concentric.
            const float grow = blur * static_cast<float>(layers - i) / static_cast<float>(layers);
            draw_list->AddRectFilled(ImVec2(min.x - grow, min.y - grow), ImVec2(max.x + grow, max.y + grow), layer_colour, rounding + grow);
        }
        draw_list->PopClipRect();
    }
}

// Adds up what command_palette_button draws, so margins, gaps, icon size and hint must change in
// both. The content is at least 200 points wide: at one pixel to the point, content of 150 gives a
// button of 218.
ImVec2 command_palette_button_size(std::string_view text) {
    const float margin = px(9.0f);
    // The tint of 0 does not matter, as the icon is measured here and not drawn.
    const float icon = lucide_icon("search", 0, 13.0f).size;
    const float hint = text_size(font(FontFamily::GeistMonoMedium, 11.0f), "Ctrl K").x;
    const float content = icon + px(6.0f) + std::ceil(text_size(ImGui::GetFont(), text).x) + px(6.0f) + hint;
    return ImVec2(std::max(px(200.0f), content) + 2.0f * margin, px(24.0f));
}

WidgetResponse command_palette_button(const ThemePalette& palette, std::string_view text) {
    const float margin = px(9.0f);
    const ImVec2 size = command_palette_button_size(text);
    const WidgetResponse response = interactive_item(ImGui::GetID("##command_palette_button"), size);
    if (!ImGui::IsItemVisible()) return response;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float radius = px(corner_radius);
    draw_list->AddRectFilled(response.min, response.max, faded(palette.control_fill), radius);
    draw_list->AddRect(response.min, response.max, faded(palette.border), radius, 0, 1.0f);

    // The command box contents: the search icon, the text and the key hint, 6 points apart.
    const float mid_y = (response.min.y + response.max.y) * 0.5f;
    float x = response.min.x + margin;
    const LucideImage icon = lucide_icon("search", palette.text_muted, 13.0f);
    draw_icon(draw_list, ImVec2(x, mid_y - icon.size * 0.5f), icon);
    x += icon.size + px(6.0f);
    ImFont* hint_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string_view hint = "Ctrl K";
    const ImVec2 hint_size = text_size(hint_font, hint);
    const float hint_x = response.max.x - margin - hint_size.x;
    ImFont* body = ImGui::GetFont();
    // The hint is placed from the right edge and the text is clipped 6 points before it. At one
    // pixel to the point, a button from 0 to 218 with a hint 40 wide puts the hint at 169 and ends
    // the text at 163.
    const ImVec4 clip(x, response.min.y, std::max(x, hint_x - px(6.0f)), response.max.y);
    draw_text(draw_list, body, ImVec2(x, mid_y - font_height(body) * 0.5f), palette.text_muted, text, &clip);
    draw_key_hint(draw_list, ImVec2(hint_x, mid_y - hint_size.y * 0.5f), palette, hint);
    return response;
}

WidgetResponse icon_label_button(ImU32 fill, ImU32 colour, std::string_view icon_name, std::string_view label) {
    // Uses whichever font is current at the call, while icon_text_button picks its own.
    return framed_button(label, fill, colour, icon_name, 16.0f, ImGui::GetFont(), 24.0f);
}

WidgetResponse icon_text_button(ImU32 fill, ImU32 text_colour, std::string_view icon_name, std::string_view label) {
    // "Strong" text: the medium weight at the button size.
    ImFont* strong = text_style_font(TextStyle::Button);
    // strong_button_font picks the same face for measuring when a font set is installed. Change
    // both together, or dialog rows would place their buttons by the wrong width.
    if (FontSet* fonts = current_font_set()) strong = fonts->font(FontFamily::GeistSansMedium, fonts->sizes().button);
    return framed_button(label, fill, text_colour, icon_name, 14.0f, strong, 26.0f);
}

WidgetResponse danger_button(ImU32 fill, std::string_view label) { return icon_text_button(fill, danger_button_text, "trash-2", label); }

void toolbar_separator(const ThemePalette& palette) {
    const float space = px(4.0f);
    const float bar_h = px(18.0f);
    // The line is one pixel wide at every scale, while the space around it scales. The height is
    // at least that of a frame, which centres the bar beside buttons: in a frame of 24 a bar of 18
    // starts 3 down.
    const ImVec2 size(space * 2.0f + 1.0f, std::max(bar_h, ImGui::GetFrameHeight()));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    const float top = std::floor(pos.y + (size.y - bar_h) * 0.5f);
    const float x = std::floor(pos.x + space);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, top), ImVec2(x + 1.0f, top + bar_h), faded(palette.border));
}

WidgetResponse menu_item_with_shortcut(const ThemePalette& palette, std::string_view icon_name, std::string_view label,
                                       std::string_view shortcut) {
    const LucideImage icon = lucide_icon(icon_name, palette.text_muted, 14.0f);
    ImFont* hint_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const float margin = ImGui::GetStyle().FramePadding.x * 0.5f;
    const float gap = px(10.0f);
    const float content_w = margin * 2.0f + icon.size + gap + text_size(ImGui::GetFont(), label).x +
                            (shortcut.empty() ? 0.0f : gap + text_size(hint_font, shortcut).x);
    // Fills the available width, so the entries of a menu line up and respond to the pointer
    // across their whole row; content that needs more widens the row.
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, content_w), px(appearance_metrics.interact_min_height));
    // The id of ("menu_item", label), whatever the enclosing id stack.
    const ImGuiID id = ImHashStr(label.data(), label.size(), ImHashStr("menu_item"));
    const WidgetResponse response = interactive_item(id, size);
    if (!ImGui::IsItemVisible()) return response;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (response.hovered) draw_list->AddRectFilled(response.min, response.max, faded(palette.hover), px(corner_radius));
    menu_item_row_contents(draw_list, response, palette, icon_name, label, shortcut);
    return response;
}

namespace {

// Shared by the drawing and the measuring of chips, so that the predicted width is the real one.
ImFont* choice_chip_font() { return font(FontFamily::GeistMonoMedium, 12.5f); }

}  // namespace

WidgetResponse choice_chip(const ThemePalette& palette, std::string_view label, bool chosen) {
    // Being chosen changes colours and not the font or size, so a row of chips does not shift when
    // the choice moves.
    return framed_button(label, chosen ? palette.selection : palette.clear, chosen ? palette.text : palette.text_muted, {}, 0.0f,
                         choice_chip_font(), 26.0f);
}

// Gives the width of a chip before it is submitted, which is what same_line_if_fits has to know.
float choice_chip_width(std::string_view label) {
    return std::ceil(text_size(choice_chip_font(), visible_part(label)).x + ImGui::GetStyle().FramePadding.x * 2.0f);
}

// Call it between two items, with the width of the coming one. If the last item ends at 150, a gap
// of 8 and a width of 60 reach 218, which fits a region ending at 220 but not one ending at 210.
// When it does not fit, nothing is done and the item starts a new line.
void same_line_if_fits(float width, float spacing) {
    // Negative means the style's spacing. SameLine reads a negative value the same way, so it can
    // be passed on unchanged.
    const float gap = spacing >= 0.0f ? spacing : ImGui::GetStyle().ItemSpacing.x;
    const float end = ImGui::GetItemRectMax().x + gap + width;
    if (end <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine(0.0f, spacing);
}

// Measures both languages in the current font, so a width based on it does not jump when the
// language changes. An empty list gives 0; the pointers must not be null.
float widest_text(std::initializer_list<const TextPair*> texts) {
    float width = 0.0f;
    for (const TextPair* pair : texts) {
        for (const std::string_view t : {pair->fr, pair->en}) width = std::max(width, ImGui::CalcTextSize(t.data(), t.data() + t.size()).x);
    }
    return width;
}

// Takes the rectangle of the last item, so it has to follow directly after the text it records.
void record_text_item(const char* id, std::string_view text) { record_text_item(id, text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void record_text_item(const char* id, std::string_view text, ImVec2 min, ImVec2 max) {
    [[maybe_unused]] ImGuiContext& g = *GImGui;  // the hook's macro names the context g
    const ImGuiID item = ImGui::GetID(id);
    // Registered so that UI tests can find the text by its id; NoNav keeps keyboard navigation
    // from stopping on it. This record becomes the last item, so ask about hovering over the real
    // one beforehand.
    ImGui::ItemAdd(ImRect(min, max), item, nullptr, ImGuiItemFlags_NoNav);
    // Copied into a std::string because the view need not end in a null character.
    IMGUI_TEST_ENGINE_ITEM_INFO(item, std::string(text).c_str(), 0);
}

// Box and label form one click area, so a click on any wrapped line toggles the value. The return
// value tells that it was toggled in this frame.
bool wrapped_checkbox(const char* label, bool* value) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = g.Style;
    const ImGuiID id = window->GetID(label);
    const std::string_view text = visible_part(label);
    const float box = ImGui::GetFrameHeight();
    const ImVec2 pos = window->DC.CursorPos;
    const float text_x = pos.x + box + style.ItemInnerSpacing.x;
    // Held at 1 or more because a wrap width of 0 would turn wrapping off and let the label run
    // out of the window.
    const float wrap_width = std::max(1.0f, ImGui::GetContentRegionMaxAbs().x - text_x);
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap_width);
    // With a box of 22 and a padding of 3, one line of 16 gives a height of 22, the same as the
    // box. Two lines of 32 give 38, and the box stays level with the first.
    const ImRect bb(pos, ImVec2(text_x + text_size.x, pos.y + std::max(box, text_size.y + style.FramePadding.y * 2.0f)));
    // Passing the padding as the baseline offset lines the label up with framed items placed on
    // the same line.
    ImGui::ItemSize(bb, style.FramePadding.y);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // The value flips before the box is drawn, so the new state shows in this same frame.
    // MarkItemEdited is what lets ImGui::IsItemEdited report the change.
    if (pressed) {
        *value = !*value;
        ImGui::MarkItemEdited(id);
    }
    const ImRect check(pos, ImVec2(pos.x + box, pos.y + box));
    ImGui::RenderNavHighlight(bb, id);
    const ImGuiCol fill = (held && hovered) ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    ImGui::RenderFrame(check.Min, check.Max, ImGui::GetColorU32(fill), true, style.FrameRounding);
    if (*value) {
        // A sixth of the box stays free on each side, at least 1 pixel: a box of 22 gives a pad of
        // 3 and a mark of 16.
        const float pad = std::max(1.0f, std::floor(box / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(check.Min.x + pad, check.Min.y + pad), ImGui::GetColorU32(ImGuiCol_CheckMark),
                               box - pad * 2.0f);
    }
    ImGui::RenderTextWrapped(ImVec2(text_x, pos.y + style.FramePadding.y), text.data(), text.data() + text.size(), wrap_width);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label,
                                g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Checkable | (*value ? ImGuiItemStatusFlags_Checked : 0));
    return pressed;
}

void text_in(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Unformatted, so a percent sign in the text is shown as it stands.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void wrapped_text_in(ImU32 colour, std::string_view text) {
    // A wrap position of 0 stands for the right end of the content region.
    ImGui::PushTextWrapPos(0.0f);
    text_in(colour, text);
    ImGui::PopTextWrapPos();
}

void show_colored_label(ImU32 colour, std::string_view text) {
    ScopedFont body(text_style_font(TextStyle::Body));
    text_in(colour, text);
}

void show_key_hint(const ThemePalette& palette, std::string_view text) {
    ScopedFont hint(FontFamily::GeistMonoMedium, 11.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void show_panel_icon_button(const PanelIconCaption& caption) {
    ImFont* text_font = font(FontFamily::Proportional, 11.5f);
    const ImVec2 label = text_size(text_font, caption.text);
    const LucideImage icon = caption.icon_name.empty() ? LucideImage{} : lucide_icon(caption.icon_name, caption.colour, 10.0f);
    const float gap = caption.icon_name.empty() ? 0.0f : px(5.0f);
    const ImVec2 size(icon.size + gap + label.x, std::max(icon.size, label.y));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The space is a Dummy, which has no id, so the caption senses no click and reports nothing.
    // Its position is read beforehand, since Dummy moves the cursor on.
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float mid_y = pos.y + size.y * 0.5f;
    if (!caption.icon_name.empty()) draw_icon(draw_list, ImVec2(pos.x, mid_y - icon.size * 0.5f), icon);
    draw_text(draw_list, text_font, ImVec2(pos.x + icon.size + gap, mid_y - label.y * 0.5f), caption.colour, caption.text);
}

void show_panel_icon_button_area(const PanelIconCaption& caption) {
    ImGui::BeginGroup();
    show_panel_icon_button(caption);
    ImGui::EndGroup();
}

//-----------------------------------------------------------------------------
// [SECTION] Dialog button rows
//-----------------------------------------------------------------------------

namespace {

ImFont* strong_button_font() {
    if (FontSet* fonts = current_font_set()) return fonts->font(FontFamily::GeistSansMedium, fonts->sizes().button);
    return ImGui::GetFont();
}

// Uses the font directly, without the fallback for null that text_size has, so callers must pass a
// real one.
ImVec2 label_size(ImFont* font, std::string_view label) {
    const std::size_t hashes = label.find("##");
    if (hashes != std::string_view::npos) label = label.substr(0, hashes);
    return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0.0f, label.data(), label.data() + label.size());
}

}  // namespace

// The 4 and 6 points are counted again in dialog_button_row_height, so change them in both.
void dialog_button_row_start() {
    add_space(4.0f);
    ImGui::Separator();
    add_space(6.0f);
}

float dialog_content_width(float points) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Padding and border are taken off both sides of the viewport's work area. At one pixel to the
    // point, a wish for 600 in an area 500 wide, with padding 8 and border 1, gives 482.
    const float room = ImGui::GetMainViewport()->WorkSize.x - 2.0f * (style.WindowPadding.x + style.WindowBorderSize);
    return std::max(1.0f, std::min(px(points), room));
}

float dialog_body_room(float below) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The cursor's y is measured from the top of the window, so what is already laid out counts as
    // used. The result can be negative in a short viewport, as nothing limits it here.
    return ImGui::GetMainViewport()->WorkSize.y - ImGui::GetCursorPosY() - style.WindowPadding.y - 2.0f * style.WindowBorderSize - below;
}

float dialog_button_row_height(float tallest_button_height) {
    // The spacing after the item before, the gap, the separator line and its spacing, the gap, the row.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Follows dialog_button_row_start and RightToLeftRow step by step. With a spacing of 4, a
    // minimum height of 24 and a button of 26, at one pixel to the point, it is 4 + 4 + 1 + 4 + 6
    // + 26 = 45.
    return spacing + px(4.0f) + 1.0f + spacing + px(6.0f) + std::max(px(appearance_metrics.interact_min_height), tallest_button_height);
}

// Must agree with the size framed_button takes for a label without an icon, because the row is
// positioned by this before the button is submitted.
ImVec2 primary_button_size(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = label_size(strong_button_font(), label);
    return ImVec2(std::ceil(text.x + style.FramePadding.x * 2.0f), std::ceil(std::max(px(26.0f), text.y + style.FramePadding.y * 2.0f)));
}

bool primary_button(const ThemePalette& palette, std::string_view label) {
    return icon_text_button(palette.primary, palette.on_primary, {}, label).clicked;
}

bool confirm_and_cancel_buttons(const ThemePalette& palette, std::string_view confirm_label, bool& close_request) {
    const std::string_view cancel_label = tr(ui_texts::cancel);
    const ImVec2 confirm_size = primary_button_size(confirm_label);
    // The cancel button is drawn by the same function as the confirm button, so the same
    // measurement holds for it.
    const ImVec2 cancel_size = primary_button_size(cancel_label);
    RightToLeftRow row(std::max(confirm_size.y, cancel_size.y));
    // The confirm button is placed first and so stands at the far right, with cancel to its left.
    // It is also submitted first, so tabbing forward meets it first.
    row.place(confirm_size);
    const bool confirmed = primary_button(palette, confirm_label);
    row.place(cancel_size);
    // Raised on a click but not cleared otherwise, so a request made earlier in the frame
    // survives. Confirming does not raise it; the caller acts on the return value.
    if (icon_text_button(palette.control_fill, palette.text, {}, cancel_label).clicked) close_request = true;
    return confirmed;
}

ImVec2 default_button_size(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text = label_size(ImGui::GetFont(), label);
    // The sum ImGui::Button uses for a label without a given size, hence no rounding up and no
    // minimum height.
    return ImVec2(text.x + style.FramePadding.x * 2.0f, text.y + style.FramePadding.y * 2.0f);
}

// The right edge is computed from the start and the width, so those members must be declared
// before it: C++ initialises members in declaration order.
RightToLeftRow::RightToLeftRow(float tallest_item_height)
    : start_(ImGui::GetCursorScreenPos()),
      width_(std::max(0.0f, ImGui::GetContentRegionAvail().x)),
      right_(start_.x + width_),
      height_(std::max(px(appearance_metrics.interact_min_height), tallest_item_height)) {}

// Placing items moves the cursor about. Going back to the start and laying out one block puts the
// next widget below the row, however many items were placed. The row must therefore go out of
// scope before that widget is submitted.
RightToLeftRow::~RightToLeftRow() {
    // The row as one block of layout, as wide as the content.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy(ImVec2(width_, height_));
}

// Call before each item, from the right, with the size the item will really take. In a row ending
// at 400 with a spacing of 8, widths of 80 and 60 start at 320 and 252. Shorter items are centred:
// 26 in a row of 30 starts 2 down.
void RightToLeftRow::place(ImVec2 item_size) {
    right_ -= item_size.x;
    ImGui::SetCursorScreenPos(ImVec2(right_, start_.y + std::floor((height_ - item_size.y) * 0.5f)));
    right_ -= ImGui::GetStyle().ItemSpacing.x;
}

void show_spinner(ImU32 colour, float size) {
    if (size <= 0.0f) size = ImGui::GetTextLineHeight();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
    // One turn a second. The fraction is taken in double before the cast, so the motion stays
    // smooth after a long run; at 12.25 seconds the arc has made a quarter turn.
    const float turn = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2.0f * IM_PI;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Three quarters of a circle, sized so that the stroke stays inside the reserved square: size
    // 20 gives a radius of 7.6 and a stroke of 2.4, reaching 8.8 of the 10 available.
    draw->PathArcTo(centre, size * 0.38f, turn, turn + IM_PI * 1.5f, 24);
    draw->PathStroke(colour, ImDrawFlags_None, std::max(1.5f, size * 0.12f));
}

}  // namespace quennel
