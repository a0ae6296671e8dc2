// Index of this file:
// [SECTION] Layout of a line
// [SECTION] Keys and typed text
// [SECTION] The area
#include "editor/text_area_view.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "core/unicode_text.h"

namespace quennel {

// Shows and edits a text in an immediate-mode scroll area with line numbers, taking mouse and
// keyboard input and drawing the result within one call per frame. The caller owns the text and
// the edit state; what is built here for a frame is a set of measurements that turns offsets into
// pixels and back. The line index is made current first, then the child window supplies its
// rectangle and scroll, then clicks, drags and keys change cursor, selection and text, and the
// visible lines are drawn last, so they reflect that input. Text offsets are in bytes, and a line
// is measured by adding up the advances of its characters.
ImGuiID editor_text_area_id(std::uint64_t text_id) { return ImHashData(&text_id, sizeof text_id, ImHashStr("quennel_editor_text")); }

//-----------------------------------------------------------------------------
// [SECTION] Layout of a line
//-----------------------------------------------------------------------------

namespace {

// The horizontal layout of one line with the area's font: where its characters are, from the
// line's start, in pixels.
struct LineLayout {
    ImFont* font;
    // Borrowed from the edited text, so a layout must not be kept across a change of that text.
    std::string_view line;

    // The x of a byte offset within the line.
    float x_of(std::size_t offset) const {
        // An offset past the line's end is clamped to it. An offset inside a multi-byte character
        // counts that whole character, because the loop decodes complete characters until it
        // reaches the offset.
        float x = 0.0f;
        const char* s = line.data();
        const char* end = line.data() + std::min(offset, line.size());
        while (s < end) {
            unsigned int c = 0;
            s += ImTextCharFromUtf8(&c, s, line.data() + line.size());
            x += font->GetCharAdvance(static_cast<ImWchar>(c));
        }
        return x;
    }

    // The offset whose boundary is nearest to x.
    std::size_t offset_at(float x) const {
        float left = 0.0f;
        const char* s = line.data();
        const char* end = line.data() + line.size();
        while (s < end) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, s, end);
            const float advance = font->GetCharAdvance(static_cast<ImWchar>(c));
            // The boundary flips at the middle of a character. With advances of 8, x = 3 stops
            // before the first character, while x = 4 passes it and gives the boundary after it. A
            // negative x gives 0, and an x beyond the line gives its size.
            if (x < left + advance * 0.5f) break;
            left += advance;
            s += n;
        }
        return static_cast<std::size_t>(s - line.data());
    }
};

// Measurements for one frame. The rectangle and the scroll are known once the child window has
// begun, so the conversions to and from screen points must not be used before that.
struct AreaGeometry {
    ImFont* font = nullptr;
    float line_height = 0.0f;
    float margin_x = 0.0f;
    float margin_y = 0.0f;
    float gutter_width = 0.0f;
    float text_left = 0.0f;  // content x of the text's left edge (after the gutter and the rule)
    ImRect inner;            // the visible part of the scroll area, screen pixels
    ImVec2 scroll;

    // Screen position of the start of a line.
    ImVec2 line_origin(std::size_t line) const {
        return ImVec2(inner.Min.x + text_left + margin_x - scroll.x, inner.Min.y + margin_y + static_cast<float>(line) * line_height - scroll.y);
    }
    // One line less than fits, so that a page move keeps a line of context: a height of 100 with
    // lines of 12 fits 8 and moves 7. The lower bound of 1 keeps the page keys working in a very
    // low area.
    std::size_t lines_per_page() const { return static_cast<std::size_t>(std::max(1.0f, std::floor(inner.GetHeight() / line_height) - 1.0f)); }
};

LineLayout layout_of(const AreaGeometry& geometry, const TextEditState& state, std::string_view text, std::size_t line) {
    const std::size_t start = line_start(state, line);
    return LineLayout{geometry.font, text.substr(start, line_end(state, text, line) - start)};
}

// The text offset under a screen point (lines above or below the text give its ends).
std::size_t offset_at_point(const AreaGeometry& geometry, const TextEditState& state, std::string_view text, ImVec2 point) {
    // The distance from the top of the text, not of the window, so that scroll and margin are
    // already taken out before dividing by the line height.
    const float y = point.y - (geometry.inner.Min.y + geometry.margin_y - geometry.scroll.y);
    // Must come before the cast below, since converting a negative float to an unsigned integer is
    // undefined.
    if (y < 0.0f) return 0;
    const auto line = static_cast<std::size_t>(y / geometry.line_height);
    if (line >= line_count(state)) return text.size();
    const ImVec2 origin = geometry.line_origin(line);
    return line_start(state, line) + layout_of(geometry, state, text, line).offset_at(point.x - origin.x);
}

// The result is measured from the start of the line, without margin, gutter or scroll; a caller
// that compares it with the scroll adds the margin itself.
float cursor_x(const AreaGeometry& geometry, const TextEditState& state, std::string_view text, std::size_t offset) {
    const std::size_t line = line_of_offset(state, offset);
    return layout_of(geometry, state, text, line).x_of(offset - line_start(state, line));
}

//-----------------------------------------------------------------------------
// [SECTION] Keys and typed text
//-----------------------------------------------------------------------------

bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(key, true); }

// Line ends of pasted text become LF; bytes that are not UTF-8 become U+FFFD.
std::string pasted_text(const char* clipboard) {
    // A null clipboard is treated as empty text.
    std::string text = utf8_lossy(clipboard == nullptr ? "" : clipboard);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // Skips the LF of a CR LF pair so that it makes one line end, not two; a CR on its own
            // becomes LF as well. "a\r\nb\rc" turns into "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void move_vertically(const AreaGeometry& geometry, TextEditState& state, std::string_view text, std::ptrdiff_t lines, bool extend) {
    const std::size_t line = line_of_offset(state, state.cursor);
    // A negative preferred_x means that no column is remembered, and the cursor's present x is
    // taken.
    const float x = state.preferred_x >= 0.0f ? state.preferred_x : cursor_x(geometry, state, text, state.cursor);
    std::size_t target;
    if (lines < 0 && static_cast<std::size_t>(-lines) > line) {
        target = 0;
    } else if (lines > 0 && line + static_cast<std::size_t>(lines) >= line_count(state)) {
        target = text.size();
    } else {
        const std::size_t to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line) + lines);
        target = line_start(state, to) + layout_of(geometry, state, text, to).offset_at(x);
    }
    move_text_cursor(state, text, target, extend);
    // Stored after the move, so the aimed x survives whatever the move does to this field.
    state.preferred_x = x;
}

// The keys are tested in turn against the same state, so a later test sees the text and cursor
// left by an earlier one in the same frame. Movement, selection and copying also work in a
// read-only text; each change of the text is guarded by editable.
void handle_keys(const AreaGeometry& geometry, std::string& text, TextEditState& state, bool read_only) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    const bool editable = !read_only;

    if (pressed(ImGuiKey_LeftArrow)) {
        // Without Shift, an arrow first collapses a selection to its edge on that side instead of
        // stepping from the cursor, even with Ctrl held.
        if (has_selection(state) && !shift) {
            move_text_cursor(state, text, selection_start(state), false);
        } else {
            move_text_cursor(state, text, ctrl ? previous_word_offset(text, state.cursor) : previous_character_offset(text, state.cursor),
                             shift);
        }
    }
    if (pressed(ImGuiKey_RightArrow)) {
        if (has_selection(state) && !shift) {
            move_text_cursor(state, text, selection_end(state), false);
        } else {
            move_text_cursor(state, text, ctrl ? next_word_offset(text, state.cursor) : next_character_offset(text, state.cursor), shift);
        }
    }
    if (pressed(ImGuiKey_UpArrow)) move_vertically(geometry, state, text, -1, shift);
    if (pressed(ImGuiKey_DownArrow)) move_vertically(geometry, state, text, 1, shift);
    if (pressed(ImGuiKey_PageUp)) move_vertically(geometry, state, text, -static_cast<std::ptrdiff_t>(geometry.lines_per_page()), shift);
    if (pressed(ImGuiKey_PageDown)) move_vertically(geometry, state, text, static_cast<std::ptrdiff_t>(geometry.lines_per_page()), shift);
    if (pressed(ImGuiKey_Home)) {
        move_text_cursor(state, text, ctrl ? 0 : line_start(state, line_of_offset(state, state.cursor)), shift);
    }
    if (pressed(ImGuiKey_End)) {
        move_text_cursor(state, text, ctrl ? text.size() : line_end(state, text, line_of_offset(state, state.cursor)), shift);
    }

    const auto copy_selection = [&] {
        // With nothing selected the clipboard keeps what it had.
        if (!has_selection(state)) return;
        const std::string selected = text.substr(selection_start(state), selection_end(state) - selection_start(state));
        ImGui::SetClipboardText(selected.c_str());
    };
    if (ctrl && pressed(ImGuiKey_A)) set_text_selection(state, text, 0, text.size());
    if ((ctrl && pressed(ImGuiKey_C)) || (ctrl && pressed(ImGuiKey_Insert))) copy_selection();
    // In a read-only text, cutting still copies and leaves the text alone. Inserting an empty
    // string over the selection is what removes it.
    if ((ctrl && pressed(ImGuiKey_X)) || (shift && !ctrl && pressed(ImGuiKey_Delete))) {
        copy_selection();
        if (editable && has_selection(state)) insert_at_cursor(state, text, "");
    }
    if (editable && ((ctrl && pressed(ImGuiKey_V)) || (shift && !ctrl && pressed(ImGuiKey_Insert)))) {
        insert_at_cursor(state, text, pasted_text(ImGui::GetClipboardText()));
    }
    if (editable && ctrl && pressed(ImGuiKey_Z)) {
        if (shift) {
            redo_text_change(state, text);
        } else {
            undo_text_change(state, text);
        }
    }
    if (editable && ctrl && pressed(ImGuiKey_Y)) redo_text_change(state, text);

    if (editable && pressed(ImGuiKey_Backspace)) {
        if (has_selection(state)) {
            insert_at_cursor(state, text, "");
        } else if (state.cursor > 0) {
            const std::size_t from = ctrl ? previous_word_offset(text, state.cursor) : previous_character_offset(text, state.cursor);
            replace_text(state, text, from, state.cursor, "");
        }
    }
    // Shift is excluded because Shift+Delete has already cut the selection above; without this the
    // same press would go on to delete the character after the cursor.
    if (editable && !shift && pressed(ImGuiKey_Delete)) {
        if (has_selection(state)) {
            insert_at_cursor(state, text, "");
        } else if (state.cursor < text.size()) {
            const std::size_t to = ctrl ? next_word_offset(text, state.cursor) : next_character_offset(text, state.cursor);
            replace_text(state, text, state.cursor, to, "");
        }
    }
    if (editable && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter))) insert_at_cursor(state, text, "\n");

    // Typed characters; control characters (Tab among them) are not text here.
    ImGuiContext& g = *GImGui;
    // Ctrl alone marks a shortcut, but Ctrl with Alt is let through, because AltGr is reported
    // that way on some keyboard layouts and types ordinary characters.
    if (editable && !(ctrl && !io.KeyAlt)) {
        std::string typed;
        for (const ImWchar c : g.IO.InputQueueCharacters) {
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
            append_utf8(typed, static_cast<char32_t>(c));
        }
        // The characters of the frame are gathered first and inserted with one call, so a
        // selection is replaced once by all of them together.
        if (!typed.empty()) insert_at_cursor(state, text, typed, true);
    }
    // Emptied even when nothing was inserted, so that a field drawn later in the frame does not
    // take the same characters.
    g.IO.InputQueueCharacters.resize(0);
}

//-----------------------------------------------------------------------------
// [SECTION] The area
//-----------------------------------------------------------------------------

int decimal_digits(std::size_t n) {
    // Starts at 1 so that 0 has a digit too; 1234 is divided down to 123, 12 and 1, which gives 4.
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Must run while the scroll area is the current window, since it sets that window's scroll. The
// new scroll applies from the next frame; this frame is still drawn with the position held in the
// geometry.
void scroll_to_cursor(const AreaGeometry& geometry, const TextEditState& state, std::string_view text) {
    const std::size_t line = line_of_offset(state, state.cursor);
    const float top = geometry.margin_y + static_cast<float>(line) * geometry.line_height;
    const float height = geometry.inner.GetHeight();
    if (top < geometry.scroll.y) {
        ImGui::SetScrollY(top - geometry.margin_y);
    } else if (top + geometry.line_height > geometry.scroll.y + height) {
        ImGui::SetScrollY(top + geometry.line_height + geometry.margin_y - height);
    }
    const float x = cursor_x(geometry, state, text, state.cursor) + geometry.margin_x;
    // The gutter stays in place while the text scrolls sideways, so its width is not available to
    // the text.
    const float visible = geometry.inner.GetWidth() - geometry.text_left;
    const float space = geometry.font->GetCharAdvance(' ');
    if (x < geometry.scroll.x + space) {
        ImGui::SetScrollX(std::max(0.0f, x - 8.0f * space));
    } else if (x > geometry.scroll.x + visible - 2.0f * space) {
        // Jumps further than needed, so that typing on does not scroll at each character. With a
        // space of 7, 400 visible pixels and no scroll, x = 390 passes the limit of 386; the
        // scroll becomes 46 and leaves the cursor 56 pixels from the right edge.
        ImGui::SetScrollX(x - visible + 8.0f * space);
    }
}

void draw_gutter(const AreaGeometry& geometry, ImDrawList* draw, std::size_t first, std::size_t last, std::size_t lines, ImU32 colour,
                 ImU32 rule) {
    // The width comes from the total line count, not from the lines in view, so the numbers do not
    // shift while scrolling.
    const auto digits = static_cast<std::size_t>(decimal_digits(lines));
    std::string number;
    for (std::size_t line = first; line < last; ++line) {
        const ImVec2 origin = geometry.line_origin(line);
        const std::string value = std::to_string(line + 1);
        // Pads with spaces to align the numbers on the right, which relies on a fixed-width font:
        // among 120 lines, 7 gets two spaces. The test keeps the unsigned subtraction from
        // wrapping.
        number.assign(digits > value.size() ? digits - value.size() : 0, ' ');
        number += value;
        draw->AddText(geometry.font, geometry.font->FontSize, ImVec2(geometry.inner.Min.x + px(2.0f), origin.y), colour, number.c_str(),
                      number.c_str() + number.size());
    }
    // The x ignores the horizontal scroll. The text's left edge in show_text_area is computed from
    // the same gutter width and gap, so the two have to stay in step.
    const float x = geometry.inner.Min.x + geometry.gutter_width + px(4.0f);
    draw->AddLine(ImVec2(x, geometry.inner.Min.y), ImVec2(x, geometry.inner.Max.y), rule, 1.0f);
}

void draw_lines(const AreaGeometry& geometry, ImDrawList* draw, std::string_view text, const TextEditState& state, std::size_t first,
                std::size_t last, const ThemePalette& palette, bool active) {
    // Begins at the text's left edge, so that text scrolled to the left does not run over the line
    // numbers.
    const ImRect clip(geometry.inner.Min.x + geometry.text_left, geometry.inner.Min.y, geometry.inner.Max.x, geometry.inner.Max.y);
    draw->PushClipRect(clip.Min, clip.Max, true);
    const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const std::size_t sel_start = selection_start(state), sel_end = selection_end(state);
    const float space = geometry.font->GetCharAdvance(' ');
    for (std::size_t line = first; line < last; ++line) {
        const std::size_t start = line_start(state, line);
        const LineLayout layout = layout_of(geometry, state, text, line);
        const ImVec2 origin = geometry.line_origin(line);

        // The visible part of the line: from the first character reaching the left edge to the
        // first one past the right edge.
        const char* s = layout.line.data();
        const char* end = s + layout.line.size();
        float x = origin.x;
        const char* visible_begin = nullptr;
        float visible_x = x;
        const char* visible_end = end;
        while (s < end) {
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, s, end);
            const float advance = geometry.font->GetCharAdvance(static_cast<ImWchar>(c));
            // Characters left of the area are still decoded, because their advances give the x of
            // the first visible one. If none reaches the left edge, visible_begin stays null and
            // no text is drawn for the line.
            if (visible_begin == nullptr && x + advance >= clip.Min.x) {
                visible_begin = s;
                visible_x = x;
            }
            if (x > clip.Max.x) {
                visible_end = s;
                break;
            }
            x += advance;
            s += n;
        }

        // A selection that starts exactly at the line's end still counts, so that its line break
        // can be shown. For a line at offset 10 with 5 characters and a selection from 15 to 16, a
        // and b are both 5, and the half space added below makes a narrow bar. An empty line
        // within a selection gets one the same way.
        if (sel_start < sel_end && sel_start <= start + layout.line.size() && sel_end > start) {
            const std::size_t a = std::max(sel_start, start) - start;
            const std::size_t b = std::min(sel_end, start + layout.line.size()) - start;
            float x0 = origin.x + layout.x_of(a);
            float x1 = origin.x + layout.x_of(b);
            if (sel_end > start + layout.line.size()) x1 += space * 0.5f;  // the line end is selected too
            // Cuts the bar to just outside the visible part, so a very long selected line does not
            // yield a huge rectangle.
            x0 = std::max(x0, clip.Min.x - 1.0f);
            x1 = std::min(x1, clip.Max.x + 1.0f);
            if (x1 > x0) draw->AddRectFilled(ImVec2(x0, origin.y), ImVec2(x1, origin.y + geometry.line_height), selection_colour);
        }
        if (visible_begin != nullptr && visible_begin < visible_end) {
            draw->AddText(geometry.font, geometry.font->FontSize, ImVec2(visible_x, origin.y), palette.text, visible_begin, visible_end);
        }
        // Both ends are included, so the cursor shows after the last character and on an empty
        // line. It is drawn after the selection and the text, and so lies on top of them.
        if (active && state.cursor >= start && state.cursor <= start + layout.line.size()) {
            const float cx = origin.x + layout.x_of(state.cursor - start);
            draw->AddLine(ImVec2(cx, origin.y), ImVec2(cx, origin.y + geometry.line_height - 1.0f), palette.text, 1.0f);
        }
    }
    draw->PopClipRect();
}

}  // namespace

TextAreaResult show_text_area(std::string& text, TextEditState& state, const ThemePalette& palette, const TextAreaOptions& options) {
    TextAreaResult result;
    // Must precede the line count, the widest line and the line lookups below, which rely on the
    // index.
    ensure_line_index(state, text);
    // Kept from before input is handled; comparing it at the end tells the caller whether this
    // call changed the text.
    const std::uint64_t revision = state.revision;

    AreaGeometry geometry;
    geometry.font = font(FontFamily::GeistMonoMedium, 12.0f);
    geometry.line_height = geometry.font->FontSize;
    geometry.margin_x = px(4.0f);
    geometry.margin_y = px(2.0f);
    const std::size_t lines = line_count(state);
    geometry.gutter_width = px(static_cast<float>(decimal_digits(lines)) * 8.0f + 10.0f);
    geometry.text_left = geometry.gutter_width + px(4.0f) + 1.0f + px(6.0f);
    const float space = geometry.font->GetCharAdvance(' ');

    const float width = ImGui::GetContentRegionAvail().x;
    // The width is estimated as a number of columns times the advance of a space, with two columns
    // to spare, so no line has to be laid out to find the scroll range.
    const float content_width = geometry.text_left + 2.0f * geometry.margin_x + static_cast<float>(state.widest_line + 2) * space;
    const float content_height = 2.0f * geometry.margin_y + static_cast<float>(lines) * geometry.line_height;

    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Kept in the surrounding window's storage, as it is fetched before the child begins, so a
    // drag lasts across frames. The reference can become invalid if a new key is added to that
    // storage, so none may be added while it is in use.
    bool& dragging = *storage->GetBoolRef(options.id, false);

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // Applies to the next window begun. The lines are drawn straight into the draw list, which
    // does not extend the content, so without this size there would be nothing to scroll.
    ImGui::SetNextWindowContentSize(ImVec2(content_width, content_height));
    const bool visible = ImGui::BeginChild("##editor_scroll", ImVec2(std::max(width, px(64.0f)), std::max(options.height, px(64.0f))),
                                           ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    // EndChild is due even when BeginChild returns false. No input is handled here, and pending
    // requests for focus or scrolling stay set for a later frame.
    if (!visible) {
        ImGui::EndChild();
        return result;
    }

    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    geometry.inner = window->InnerClipRect;
    geometry.scroll = window->Scroll;
    const ImGuiIO& io = ImGui::GetIO();

    // Leaves out the gutter, so a click on the line numbers does not move the cursor.
    const ImRect area(ImVec2(geometry.inner.Min.x + geometry.text_left, geometry.inner.Min.y), geometry.inner.Max);
    ImGui::ItemAdd(area, options.id);
    const bool hovered = ImGui::ItemHoverable(area, options.id, 0);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

    const bool clicked = hovered && io.MouseClicked[0];
    // A press elsewhere gives up the keyboard, otherwise typing would still go into this text.
    if (g.ActiveId == options.id && io.MouseClicked[0] && !clicked) ImGui::ClearActiveID();
    if (clicked || state.take_focus) {
        // Active without taking the navigation focus: the fields of the window around keep their
        // own focus scope, so that a focus request for one of them still lands.
        ImGui::SetActiveID(options.id, window);
        ImGui::FocusWindow(window->RootWindow);
        state.take_focus = false;
    }
    // Read after the activation above, so the click or focus request that activates the area
    // already takes keys in the same frame.
    const bool active = g.ActiveId == options.id;
    if (active) {
        // The toolkit drops an active id that is not renewed during a frame.
        ImGui::KeepAliveID(options.id);
        // Other items stay clickable while the area holds the keyboard, as with the toolkit's fields.
        g.ActiveIdAllowOverlap = !io.MouseDown[0];
        g.WantTextInputNextFrame = 1;
        ImGui::SetKeyOwner(ImGuiKey_Home, options.id);
        ImGui::SetKeyOwner(ImGuiKey_End, options.id);
        ImGui::SetKeyOwner(ImGuiKey_PageUp, options.id);
        ImGui::SetKeyOwner(ImGuiKey_PageDown, options.id);
    }

    if (clicked) {
        const std::size_t offset = offset_at_point(geometry, state, text, io.MousePos);
        if (io.MouseClickedCount[0] == 2) {
            const auto [from, to] = word_range_at(text, offset);
            set_text_selection(state, text, from, to);
        } else if (io.MouseClickedCount[0] >= 3) {
            const std::size_t line = line_of_offset(state, offset);
            // A triple click takes the line break too, by ending at the start of the next line;
            // the last line has no next one and ends with the text. With lines starting at 0 and 6
            // in a text of 11 bytes, the selections are 0 to 6 and 6 to 11.
            const std::size_t end = line + 1 < line_count(state) ? line_start(state, line + 1) : text.size();
            set_text_selection(state, text, line_start(state, line), end);
        } else {
            move_text_cursor(state, text, offset, io.KeyShift);
        }
        dragging = true;
    } else if (active && dragging && io.MouseDown[0] && (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
        move_text_cursor(state, text, offset_at_point(geometry, state, text, io.MousePos), true);
    }
    if (!io.MouseDown[0]) dragging = false;

    // The keys of the area, with the scroll area's own keys (PageUp/PageDown/Home/End) owned.
    if (active) handle_keys(geometry, text, state, options.read_only);
    // Comes after mouse and keys, so a request raised by either is met in the same call.
    if (state.scroll_to_cursor) {
        scroll_to_cursor(geometry, state, text);
        state.scroll_to_cursor = false;
    }

    const float top = geometry.scroll.y - geometry.margin_y;
    // Clamped to 0 before the cast, as top is negative when unscrolled. With a scroll of 100, a
    // margin of 2, lines of 12 and a height of 120, top is 98, first is 8 and last is 20, one past
    // the final line drawn.
    const std::size_t first = std::min(lines, static_cast<std::size_t>(std::max(0.0f, std::floor(top / geometry.line_height))));
    const std::size_t last =
        std::min(lines, static_cast<std::size_t>(std::max(0.0f, std::ceil((top + geometry.inner.GetHeight()) / geometry.line_height))) + 1);
    ImDrawList* draw = window->DrawList;
    draw_gutter(geometry, draw, first, last, lines, palette.text_muted, palette.border);
    draw_lines(geometry, draw, text, state, first, last, palette, active);

    ImGui::EndChild();
    result.changed = state.revision != revision;
    result.active = active;
    return result;
}

}  // namespace quennel
