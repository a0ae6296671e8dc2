// Index of this file:
// [SECTION] Small pieces
// [SECTION] Title row and toolbar
// [SECTION] Notices and bars
// [SECTION] Find and go to line
// [SECTION] Status line
// [SECTION] The window
#include "editor/editor_window.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include "core/format.h"
#include "editor/editor_find.h"
#include "editor/editor_texts.h"
#include "editor/text_area_view.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Small pieces
//-----------------------------------------------------------------------------

namespace {

// Draws the editor's window once per frame with Dear ImGui and reports what the user asked for.
// show_editor_window stacks the rows from top to bottom and passes one EditorWindowRequests down,
// in which clicked buttons set flags; saving, reloading and closing are left to the caller. View
// state, such as which bar is open or whether a field still has to take the focus, is changed
// directly in EditorState. The find bar collects its clicks in a local FindRequests and turns them
// into search calls once its section is drawn. The editor state may be null while a file is being
// opened or saved, so the title row has fallbacks and the document part is skipped.
constexpr float corner = 4.0f;

// Measures one unwrapped line at the font's own size without pushing the font, so widths can be
// known before anything is laid out. The explicit end pointer means the view needs no terminating
// null.
ImVec2 text_extent(ImFont* f, std::string_view text) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Draws through TextUnformatted, so a percent sign in a file name is shown as it is and not read
// as a format.
void label(ImFont* f, ImU32 colour, std::string_view text) {
    ScopedFont scoped(f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// A text that is an item of its own (found by its id), wrapped at `wrap_width` when above 0.
void label_item(ImFont* f, ImU32 colour, std::string_view text, const char* id, float wrap_width = 0.0f) {
    // Measured with the same wrap width that AddText gets below, so the item's box matches the
    // lines drawn.
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The baseline offset lowers the text to line up with framed widgets on the same line.
    // ItemSize moves the cursor, so the position has to be taken before it.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    ImGui::ItemSize(size, 0.0f);
    // ItemAdd returns false when the box is clipped. The space was already claimed by ItemSize, so
    // skipping the drawing does not shift what follows.
    if (!ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)), ImGui::GetID(id))) return;
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize, pos, colour, text.data(), text.data() + text.size(), wrap_width);
}

// A frameless button showing only a line icon, centred in a square.
WidgetResponse icon_button(const char* id, std::string_view icon_name, ImU32 tint, float icon_size, float side, ImU32 fill = 0) {
    const LucideImage image = lucide_icon(icon_name, tint, icon_size);
    // The square grows when the icon is larger than the requested side, so the inset below is
    // never negative.
    const float box = std::max(px(side), image.size);
    const WidgetResponse response = interactive_item(ImGui::GetID(id), ImVec2(box, box));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A fill of 0 means no background at rest. While hovered, the theme's hover colour replaces
    // the fill, whatever it is.
    if (fill != 0 || response.hovered) {
        const ImU32 colour = response.hovered ? current_theme_palette().hover : fill;
        draw->AddRectFilled(response.min, response.max, colour, px(corner));
    }
    // Splits the spare room evenly: a box of 24 with an image of 16 leaves 4 on each side.
    const float inset = (box - image.size) * 0.5f;
    draw_lucide_image(draw, ImVec2(response.min.x + inset, response.min.y + inset), image);
    return response;
}

// The size icon_text_button gives a button.
ImVec2 text_button_size(std::string_view icon_name, std::string_view text) {
    // An icon widens the plain button by 14 + 6 = 20 scaled units and leaves the height alone.
    // Rows filled from the right are given this size before the button is drawn, so it has to stay
    // equal to what icon_text_button really takes.
    if (icon_name.empty()) return primary_button_size(text);
    const ImVec2 plain = primary_button_size(text);
    return ImVec2(plain.x + px(14.0f) + px(6.0f), plain.y);
}

// A section with a 1-point stroke, corner radius 4 and inner margins, as tall as its content. It
// shares the window's focus scope, so that its fields take focus requests.
void framed_section(const char* id, ImU32 stroke, ImU32 fill, ImVec2 margins, const std::function<void()>& content) {
    // BeginChild reads these styles when the child opens. They are popped right after it and
    // before the content runs, so nested widgets do not inherit the section's padding, border or
    // background.
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(corner));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(margins.x), px(margins.y)));
    ImGui::PushStyleColor(ImGuiCol_Border, stroke);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    // A width of 0 takes the room left on the line, and the height follows the content through
    // AutoResizeY.
    const bool open =
        ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_Border | ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysUseWindowPadding,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    // The content is skipped when the child is not visible, but EndChild must be called either way
    // to match BeginChild. The callback runs before this function returns, so callers may capture
    // their locals by reference.
    if (open) content();
    ImGui::EndChild();
}

// Items laid out one after the other on a line, with the given gap.
void same_line(float gap) { ImGui::SameLine(0.0f, px(gap)); }

//-----------------------------------------------------------------------------
// [SECTION] Title row and toolbar
//-----------------------------------------------------------------------------

void show_editor_toolbar(EditorState* state, const ThemePalette& palette, EditorWindowRequests& requests, float row_height) {
    // With no state, or with a document shown only as a notice, the toolbar is reduced to its
    // close button. Saving also needs a document that is not read-only.
    const bool editing = state != nullptr && state->mode.is_editing();
    const bool savable = editing && !state->read_only;
    const ImVec2 close_size(px(20.0f), px(20.0f));
    const ImVec2 save_size = text_button_size("save", tr(editor_texts::save));
    const ImVec2 search_size(px(24.0f), px(24.0f));
    // Items are placed from the right edge inwards, so close, save, search in the code reads
    // search, save, close on screen.
    RightToLeftRow row(row_height);
    row.place(close_size);
    if (icon_button("##editor_close", "x", palette.text_muted, 20.0f, 20.0f).clicked) requests.close = true;
    if (savable) {
        row.place(save_size);
        if (icon_text_button(palette.primary, palette.on_primary, "save", tr(editor_texts::save)).clicked) requests.save = true;
    }
    if (editing) {
        row.place(search_size);
        if (icon_button("##editor_search", "search", palette.text, 16.0f, 24.0f).clicked) {
            // Opening the search from here hides the replace row and closes the go to line bar,
            // which would otherwise keep pulling the keyboard to its own field. The pending flag
            // is used up by show_editor_find_row when it next draws the field.
            state->find_open = true;
            state->show_replace = false;
            state->goto_open = false;
            state->find_focus_pending = true;
        }
        // IsItemHovered speaks of the last item submitted, so this has to come directly after the
        // search button.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", editor_texts::search_tooltip.str().c_str());
    }
}

// Adds up the widths of the buttons show_editor_toolbar will place, under the same conditions, so
// that the title can stop before them. If px left numbers unchanged and the spacing were 8, a
// read-only document would give 20 + 8 + 24 = 52. A button added to the toolbar must be added here
// too.
float toolbar_width(const EditorState* state) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float width = px(20.0f);
    if (state != nullptr && state->mode.is_editing()) {
        width += gap + px(24.0f);
        if (!state->read_only) width += gap + text_button_size("save", tr(editor_texts::save)).x;
    }
    return width;
}

// Icon, dirty dot, name and location are painted straight into the draw list as one clipped line,
// then the real toolbar items are laid over the same row.
void show_editor_title_row(EditorWindowContent& content, const ThemePalette& palette, EditorWindowRequests& requests) {
    EditorState* state = content.state;
    // An open document gives the name first, then the file being opened, then the file being
    // saved. editor_window_identity uses the same order.
    const std::string_view name = state ? state->file_name : content.opening ? content.opening->file_name : content.saving_file;
    const std::string_view location = state             ? state->location
                                      : content.opening ? content.opening->location
                                                        : std::string_view("");  // never a null text
    ImFont* name_font = font(FontFamily::GeistSansSemiBold, 14.0f);
    ImFont* location_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const float row_height = std::max({px(24.0f), name_font->FontSize, px(20.0f)});

    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // A width of 400 with a toolbar of 52 lets the title run for 400 - 52 - 9 = 339. The lower
    // bound of 0 keeps the clip rectangle from turning inside out in a very narrow window.
    const float left_limit = start.x + std::max(0.0f, width - toolbar_width(state) - px(9.0f));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A name or location that is too long is cut off at the limit and does not run under the
    // buttons.
    draw->PushClipRect(start, ImVec2(left_limit, start.y + row_height), true);
    const float mid = start.y + row_height * 0.5f;
    float x = start.x;
    const LucideImage icon = lucide_icon("file-pen-line", palette.primary, 15.0f);
    draw_lucide_image(draw, ImVec2(x, mid - icon.size * 0.5f), icon);
    x += icon.size + px(9.0f);
    // The unsaved mark is a dot of radius 3 centred in a slot 7 wide, followed by a gap of 9. Name
    // and location move right by 16 while it is shown.
    if (state != nullptr && state->dirty) {
        draw->AddCircleFilled(ImVec2(x + px(3.5f), mid), px(3.0f), palette.primary);
        x += px(7.0f) + px(9.0f);
    }
    const ImVec2 name_size = text_extent(name_font, name);
    draw->AddText(name_font, name_font->FontSize, ImVec2(x, mid - name_size.y * 0.5f), palette.text, name.data(), name.data() + name.size());
    x += name_size.x + px(9.0f);
    const ImVec2 location_size = text_extent(location_font, location);
    draw->AddText(location_font, location_font->FontSize, ImVec2(x, mid - location_size.y * 0.5f), palette.text_muted, location.data(),
                  location.data() + location.size());
    // The clip ends before the toolbar is drawn, since the buttons lie to the right of the limit
    // and would be cut away.
    draw->PopClipRect();

    // Drawing into the draw list did not move the layout cursor, so the toolbar begins at the same
    // height as the title.
    show_editor_toolbar(state, palette, requests, row_height);
}

//-----------------------------------------------------------------------------
// [SECTION] Notices and bars
//-----------------------------------------------------------------------------

void show_editor_notice_buttons(const EditorState& state, const ThemePalette& palette, EditorWindowRequests& requests) {
    // Closing is offered for both notices, the system's editor only for a file above the size
    // limit.
    if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::close)).clicked) requests.close = true;
    if (state.mode.kind == EditorMode::Kind::TooLarge) {
        ImGui::SameLine();
        if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::system_editor)).clicked) requests.system_editor = true;
    }
}

// Meant for modes that are not editing. Anything but TooLarge gets the not-text message, so a
// further kind of mode would need a branch of its own here.
void show_editor_notice(const EditorState& state, const ThemePalette& palette, EditorWindowRequests& requests) {
    std::string title, message;
    if (state.mode.kind == EditorMode::Kind::TooLarge) {
        title = editor_texts::too_large_title.str();
        message = fill(tr(editor_texts::too_large_message), {state.file_name, format_size(state.mode.size), format_size(editing_limit)});
    } else {
        title = editor_texts::not_text_title.str();
        message = editor_texts::not_text_message.str();
    }
    show_lucide_image(lucide_icon("triangle-alert", palette.accent, 16.0f));
    same_line(9.0f);
    // The group keeps the title and the wrapped message in one column to the right of the icon;
    // without it the second line would return to the window's left margin.
    ImGui::BeginGroup();
    label(font(FontFamily::GeistSansSemiBold, 13.0f), palette.text, title);
    add_space(3.0f);
    {
        ScopedFont body(FontFamily::Proportional, 12.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        // A wrap position of 0 wraps at the right edge of the content region, so the message
        // follows the window's width.
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(message.data(), message.data() + message.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    add_space(10.0f);
    show_editor_notice_buttons(state, palette, requests);
}

// Shows the lock and the reason on the left, falling back to the generic text when no reason is
// set.
void show_editor_read_only_row(const EditorState& state, const ThemePalette& palette, EditorWindowRequests& requests) {
    const std::string reason = state.read_only_reason ? *state.read_only_reason : editor_texts::read_only_generic.str();
    const std::string_view button = tr(editor_texts::add_write_permission);
    const ImVec2 button_size = text_button_size({}, button);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("lock", palette.text_muted, 13.0f));
    same_line(8.0f);
    label(font(FontFamily::Proportional, 12.0f), palette.text_muted, reason);
    // The write permission button appears only for files that edited_in_place accepts; for others
    // the row is just the reason.
    if (edited_in_place(state.file)) {
        // The cursor goes back to the row's start so that the button lands on the same line as the
        // text, at the right edge.
        ImGui::SetCursorScreenPos(start);
        RightToLeftRow row(button_size.y);
        row.place(button_size);
        if (icon_text_button(palette.clear, palette.text, {}, button).clicked) requests.remove_write_protection = true;
    }
}

// Reads disk_conflict without a check, so it may be called only while that value is set;
// show_editor_window tests it first. Both buttons just raise a request, and the banner stays until
// the conflict is cleared elsewhere.
void show_editor_conflict_banner(const EditorState& state, const ThemePalette& palette, EditorWindowRequests& requests) {
    framed_section("##editor_conflict", palette.danger, palette.clear, ImVec2(10.0f, 10.0f), [&] {
        show_lucide_image(lucide_icon("triangle-alert", palette.danger, 14.0f));
        same_line(8.0f);
        label(font(FontFamily::GeistSansSemiBold, 12.5f), palette.danger, tr(editor_texts::conflict_title));
        label(font(FontFamily::GeistMonoMedium, 11.0f), palette.text_muted,
              fill("{}   ->   {}", {state.disk_conflict->opened, state.disk_conflict->on_disk}));
        add_space(4.0f);
        if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::reload_and_lose)).clicked) requests.reload = true;
        ImGui::SameLine();
        if (icon_text_button(palette.danger, danger_button_text, {}, tr(editor_texts::overwrite_disk)).clicked) requests.overwrite = true;
    });
}

void show_editor_missing_banner(const ThemePalette& palette, EditorWindowRequests& requests) {
    framed_section("##editor_missing", palette.danger, palette.clear, ImVec2(10.0f, 10.0f), [&] {
        show_lucide_image(lucide_icon("triangle-alert", palette.danger, 14.0f));
        same_line(8.0f);
        // Copied into a string because the title also serves as the item's id, which needs a
        // null-terminated text. The id therefore changes with the language.
        const std::string title(tr(editor_texts::file_missing_title));
        label_item(font(FontFamily::GeistSansSemiBold, 12.5f), palette.danger, title, title.c_str());
        add_space(4.0f);
        if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::save_again)).clicked) requests.save_again = true;
    });
}

void show_editor_close_confirmation(EditorState& state, const ThemePalette& palette, EditorWindowRequests& requests) {
    framed_section("##editor_close_question", palette.accent, palette.clear, ImVec2(10.0f, 10.0f), [&] {
        const std::string_view discard = tr(editor_texts::close_without_saving);
        const std::string_view cancel = tr(editor_texts::cancel);
        const ImVec2 discard_size = text_button_size({}, discard);
        const ImVec2 cancel_size = text_button_size({}, cancel);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // Centres the question against the taller buttons: with a button of 28 and a text line of
        // 16 it starts 6 lower.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (discard_size.y - ImGui::GetTextLineHeight()) * 0.5f));
        label(ImGui::GetFont(), palette.text, tr(editor_texts::close_question));
        // Back to the top of the row, because the buttons share the line with the question and are
        // placed from the right.
        ImGui::SetCursorScreenPos(start);
        RightToLeftRow row(discard_size.y);
        // Placed first, so the discard button is the rightmost one and cancel stands to its left.
        row.place(discard_size);
        if (icon_text_button(palette.danger, danger_button_text, {}, discard).clicked) requests.discard = true;
        row.place(cancel_size);
        if (icon_text_button(palette.clear, palette.text, {}, cancel).clicked) {
            // Cancel hides the question itself and also tells the caller that the close is off.
            // Discard leaves the flag as it is and raises only its request.
            state.confirm_close_open = false;
            requests.keep_editing = true;
        }
    });
}

// A save that waits for its disk: said at the top of the window, and so is a Ctrl+S asked meanwhile.
void show_editor_saving_row(const EditorWindowContent& content, const ThemePalette& palette) {
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("save", palette.accent, 13.0f));
    same_line(8.0f);
    // Asking for another save while one is under way changes the text, the colour and the item's
    // id, so the two messages are told apart by id as well.
    const std::string text =
        fill(tr(content.save_asked_again ? editor_texts::save_under_way : editor_texts::saving_file), {content.saving_file});
    label_item(font(FontFamily::GeistMonoMedium, 11.0f), content.save_asked_again ? palette.accent : palette.text_muted, text,
               content.save_asked_again ? "##editor_save_under_way" : "##editor_saving");
}

// The program's close while the save waits: quit anyway, or wait for the save to end.
void show_editor_quit_question(const EditorWindowContent& content, const ThemePalette& palette, EditorWindowRequests& requests) {
    // Laid out like the close confirmation, with the question on the left and its answers on the
    // right. Neither answer hides the question: both are requests, and it is drawn for as long as
    // the content's quit_question is set.
    framed_section("##editor_quit_question", palette.accent, palette.clear, ImVec2(10.0f, 10.0f), [&] {
        const std::string_view quit = tr(editor_texts::quit_anyway);
        const std::string_view wait = tr(editor_texts::wait_for_save);
        const ImVec2 quit_size = text_button_size({}, quit);
        const ImVec2 wait_size = text_button_size({}, wait);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (quit_size.y - ImGui::GetTextLineHeight()) * 0.5f));
        label(ImGui::GetFont(), palette.text, fill(tr(editor_texts::quit_while_saving), {content.saving_file}));
        ImGui::SetCursorScreenPos(start);
        RightToLeftRow row(quit_size.y);
        row.place(quit_size);
        if (icon_text_button(palette.danger, danger_button_text, {}, quit).clicked) requests.quit_anyway = true;
        row.place(wait_size);
        if (icon_text_button(palette.clear, palette.text, {}, wait).clicked) requests.wait_for_save = true;
    });
}

void show_editor_opening_row(const PendingOpen& opening, const ThemePalette& palette, EditorWindowRequests& requests) {
    ImGui::AlignTextToFramePadding();
    label(font(FontFamily::GeistMonoMedium, 11.0f), palette.text_muted, fill(tr(editor_texts::opening_file), {opening.file_name}));
    ImGui::SameLine();
    // An id scope of its own keeps this row's button apart from another item with the same text in
    // the window.
    ImGui::PushID("##editor_opening");
    if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::cancel)).clicked) requests.cancel_opening = true;
    ImGui::PopID();
}

//-----------------------------------------------------------------------------
// [SECTION] Find and go to line
//-----------------------------------------------------------------------------

struct FindRequests {
    // Filled while the bar is drawn and acted on after its section has ended; more than one flag
    // can be set in the same frame. This one means that the pattern or an option changed and the
    // matches must be searched again.
    bool changed = false;
    bool next = false;
    bool previous = false;
    bool replace = false;
    bool replace_all = false;
};

void show_editor_find_row(EditorState& state, const ThemePalette& palette, FindRequests& find) {
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("search", palette.text_muted, 13.0f));
    same_line(8.0f);
    // The field, the count, the two step buttons and the close button share the row; a count too
    // long for the room left goes under the row.
    const float row_width = ImGui::GetContentRegionAvail().x;
    // Leaves 220 for the count and the buttons, but never shrinks the field below 80: a row of 500
    // gives 280, a row of 250 gives 80.
    const float field_width = std::max(row_width - px(220.0f), px(80.0f));
    const std::string count = find_count_text(state);
    ImFont* count_font = font(FontFamily::GeistMonoMedium, 11.0f);
    // The gaps and buttons that follow the field, in the order drawn below: 8 + 6 + 20 + 2 + 20 +
    // 6 + 20 = 82. Of the 220 kept back, 220 - 82 = 138 remain for a count on the line. A changed
    // gap or button size below must be changed here too.
    const float buttons = px(8.0f) + px(6.0f) + px(20.0f) + px(2.0f) + px(20.0f) + px(6.0f) + px(20.0f);
    const bool count_inline = text_extent(count_font, count).x <= row_width - field_width - buttons;
    const ImU32 count_colour = state.find_too_complex ? palette.danger : palette.text_muted;
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, 12.0f);
        ImGui::SetNextItemWidth(field_width);
        if (state.find_focus_pending) {
            // The text area gives up the keyboard: the toolkit's focus request waits for no active item.
            if (ImGui::GetActiveID() == editor_text_area_id(state.text_id)) ImGui::ClearActiveID();
            // Applies to the next item submitted, so it has to stay before the input field. The
            // flag is then cleared: a request repeated every frame would keep the keyboard from
            // going anywhere else.
            ImGui::SetKeyboardFocusHere();
            state.find_focus_pending = false;
        }
        // With EnterReturnsTrue the field returns true for Enter and not for ordinary typing, so
        // edits are found by comparing with a copy taken before.
        const std::string before = state.find_text;
        const bool enter = ImGui::InputText("##editor_find", &state.find_text, ImGuiInputTextFlags_EnterReturnsTrue);
        if (state.find_text != before) find.changed = true;
        if (enter) {
            // Enter goes to the next match, Shift+Enter to the previous one, like the two arrow
            // buttons.
            if (ImGui::GetIO().KeyShift) {
                find.previous = true;
            } else {
                find.next = true;
            }
        }
    }
    if (!count.empty() && count_inline) {
        same_line(8.0f);
        label_item(count_font, count_colour, count, "##find_count");
    }
    same_line(6.0f);
    if (icon_button("##find_previous", "chevron-up", palette.text_muted, 14.0f, 20.0f).clicked) find.previous = true;
    same_line(2.0f);
    if (icon_button("##find_next", "chevron-down", palette.text_muted, 14.0f, 20.0f).clicked) find.next = true;
    // SameLine takes a position measured from the window's left edge. A content edge at 400 puts
    // the 20-wide close button at 380, so that it ends on the edge.
    const float right = ImGui::GetWindowContentRegionMax().x - px(20.0f);
    ImGui::SameLine(std::max(ImGui::GetCursorPosX() + px(6.0f), right));
    if (icon_button("##find_close", "x", palette.text_muted, 13.0f, 20.0f).clicked) state.find_open = false;
    // The long count goes on a line of its own, wrapped to the room there. It can reuse the id of
    // the inline count because the two conditions exclude each other.
    if (!count.empty() && !count_inline) label_item(count_font, count_colour, count, "##find_count", ImGui::GetContentRegionAvail().x);
}

void show_editor_replace_row(EditorState& state, const ThemePalette& palette, FindRequests& find) {
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("replace", palette.text_muted, 13.0f));
    same_line(8.0f);
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, 12.0f);
        // Keeps 160 for the two buttons, with the same lower bound of 80 as the find field.
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - px(160.0f), px(80.0f)));
        // Typing here does not mark the search as changed, since the matches do not depend on the
        // replacement.
        ImGui::InputText("##editor_replace", &state.replace_text);
    }
    same_line(8.0f);
    if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::replace)).clicked) find.replace = true;
    same_line(6.0f);
    if (icon_text_button(palette.clear, palette.text, {}, tr(editor_texts::replace_all)).clicked) find.replace_all = true;
}

void show_editor_find_options(EditorState& state, const ThemePalette& palette, FindRequests& find) {
    // Checkbox expects a null-terminated label, so this relies on the view from tr covering a
    // whole literal, as the constants in the texts header do. Both options alter what matches,
    // hence the new search.
    if (ImGui::Checkbox(tr(editor_texts::case_sensitive).data(), &state.case_sensitive)) find.changed = true;
    ImGui::SameLine();
    if (ImGui::Checkbox(tr(editor_texts::regular_expression).data(), &state.use_regex)) find.changed = true;
    ImFont* hint_font = font(FontFamily::GeistMonoMedium, 11.0f);
    const std::string_view hint = tr(editor_texts::escape_closes);
    const float hint_width = text_extent(hint_font, hint).x;
    // Sets the hint against the right edge by starting its own width before it.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX() + px(8.0f), ImGui::GetWindowContentRegionMax().x - hint_width));
    ImGui::AlignTextToFramePadding();
    label(hint_font, palette.text_muted, hint);
}

// Draws the rows first and sends the requests afterwards, so that the search calls do not alter
// the state halfway through drawing the bar.
void show_editor_find_bar(EditorState& state, const ThemePalette& palette) {
    FindRequests find;
    framed_section("##editor_find_bar", palette.border, palette.window, ImVec2(10.0f, 8.0f), [&] {
        show_editor_find_row(state, palette, find);
        if (state.show_replace && !state.read_only) show_editor_replace_row(state, palette, find);
        show_editor_find_options(state, palette, find);
    });
    // Comes before the actions, so that an Enter in the same frame as an edit is asked for after
    // the search for the new text.
    if (find.changed) request_editor_find(state);
    if (find.next) ask_editor_find_action(state, FindAction::Next);
    if (find.previous) ask_editor_find_action(state, FindAction::Previous);
    // Read-only is tested again here although the replace row is hidden then, so a replacement is
    // not asked for on such a document however the flag was set.
    if (find.replace && !state.read_only) ask_editor_find_action(state, FindAction::Replace);
    if (find.replace_all && !state.read_only) ask_editor_find_action(state, FindAction::ReplaceAll);
}

void show_editor_goto_line(EditorState& state, const ThemePalette& palette) {
    bool go = false;
    ImGui::AlignTextToFramePadding();
    show_lucide_image(lucide_icon("corner-down-right", palette.primary, 13.0f));
    same_line(8.0f);
    ImGui::TextUnformatted(tr(editor_texts::go_to_line).data());
    same_line(8.0f);
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, 12.0f);
        ImGui::SetNextItemWidth(px(70.0f));
        // Typing always goes to this field while the bar is shown, but a button pressed meanwhile
        // keeps the pointer.
        const ImGuiContext& g = *GImGui;
        const ImGuiID field = ImGui::GetID("##editor_goto");
        const ImGuiID area = editor_text_area_id(state.text_id);
        // Takes the keyboard when nothing is active, when the text area is, or when the left
        // button is up. While another button is held down its id is active and the mouse is down,
        // so each alternative fails and the press is left to finish. Without this test the Go
        // button could lose its click to the field.
        if (g.ActiveId != field && (g.ActiveId == 0 || g.ActiveId == area || !ImGui::GetIO().MouseDown[0])) {
            if (g.ActiveId == area) ImGui::ClearActiveID();
            ImGui::SetKeyboardFocusHere();
        }
        // Enter in the field and the Go button set the same flag, so the jump is made once, after
        // the row is drawn.
        if (ImGui::InputText("##editor_goto", &state.goto_text, ImGuiInputTextFlags_EnterReturnsTrue)) go = true;
    }
    same_line(8.0f);
    if (primary_button(palette, tr(editor_texts::go))) go = true;
    same_line(6.0f);
    // Closing the bar also stops the focus requests above, as they are made only while it is
    // drawn.
    if (icon_button("##goto_close", "x", palette.text_muted, 13.0f, 20.0f).clicked) state.goto_open = false;
    if (go) goto_editor_line(state);
}

//-----------------------------------------------------------------------------
// [SECTION] Status line
//-----------------------------------------------------------------------------

void show_editor_status_details(const EditorState& state, const ThemePalette& palette, bool saving) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    struct Piece {
        std::string text;
        ImU32 colour;
        bool icon = false;
    };
    std::vector<Piece> pieces;  // rightmost first
    // An earlier outcome, such as a finished save, is hidden while a new save is under way.
    if (!saving && state.status_text) {
        pieces.push_back({*state.status_text, palette.success});
    }
    // A piece without text stands for the warning icon, whose explanation appears as a tooltip.
    // From left to right the line reads modified, encoding, line ending, warning, outcome, each
    // left out when it does not apply.
    if (state.document && state.document->mixed_line_endings) pieces.push_back({{}, palette.accent, true});
    if (state.document) {
        pieces.push_back({std::string(line_ending_label(state.document->line_ending)), palette.text_muted});
        pieces.push_back({encoding_label(state.document->encoding).str(), palette.text_muted});
    }
    if (state.dirty) pieces.push_back({editor_texts::modified.str(), palette.primary});

    float tallest = mono->FontSize;
    RightToLeftRow row(tallest);
    for (const Piece& piece : pieces) {
        if (piece.icon) {
            const LucideImage image = lucide_icon("triangle-alert", palette.accent, 12.0f);
            row.place(ImVec2(image.size, image.size));
            show_lucide_image(image);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", editor_texts::mixed_line_endings.str().c_str());
            continue;
        }
        // The row needs each width before the text is drawn, so it is measured with the same font
        // that label uses.
        row.place(text_extent(mono, piece.text));
        label(mono, piece.colour, piece.text);
    }
}

// Called after the text area, so the cursor position, line count and size already include this
// frame's typing. The size is that of the buffer in memory and so follows unsaved changes.
void show_editor_status_line(const EditorState& state, const ThemePalette& palette, bool saving) {
    ImFont* mono = font(FontFamily::GeistMonoMedium, 11.0f);
    const LineColumn position = line_and_column(state.edit, state.buffer, state.edit.cursor);
    const std::string where = fill(tr(editor_texts::cursor_position), {std::to_string(position.line), std::to_string(position.column)});
    const std::string counts =
        fill(tr(editor_texts::line_count_and_size), {std::to_string(line_count(state.edit)), format_size(state.buffer.size())});
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float height = std::max(px(24.0f), mono->FontSize);
    // Centres the text in the row: a height of 24 and a font of 11 give an offset of 6.5.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - mono->FontSize) * 0.5f));
    label(mono, palette.text, where);
    same_line(8.0f);
    label(mono, palette.text_muted, "-");
    same_line(8.0f);
    label(mono, palette.text_muted, counts);
    // Returns to the start of the row so that the details share the line, filled in from the
    // right.
    ImGui::SetCursorScreenPos(start);
    show_editor_status_details(state, palette, saving);
}

//-----------------------------------------------------------------------------
// [SECTION] The window
//-----------------------------------------------------------------------------

void show_editor_text_area(EditorState& state, const ThemePalette& palette) {
    if (state.focus_pending) {
        // The cursor stays where the opening put it: the start, or the line asked for.
        state.edit.take_focus = true;
        state.focus_pending = false;
    }
    TextAreaOptions options;
    options.id = editor_text_area_id(state.text_id);
    options.read_only = state.read_only;
    // Keeps 26 below for the separator and the status line, but at least 60 for the text: 500
    // available gives 474, while 70 gives 60 and not 44.
    options.height = std::max(ImGui::GetContentRegionAvail().y - px(26.0f), px(60.0f));
    const TextAreaResult result = show_text_area(state.buffer, state.edit, palette, options);
    // An edit marks the document as unsaved and asks for a new search, because matches found
    // earlier refer to positions in the old text. This happens even when the find bar is closed.
    if (result.changed && !state.read_only) {
        state.dirty = true;
        request_editor_find(state);
    }
}

}  // namespace

// ImGui hides what follows the two hash signs but computes the id from the whole string. A
// different file name therefore makes a different window with the same visible title rules.
std::string editor_window_identity(const EditorWindowContent& content) {
    const std::string& name = content.state ? content.state->file_name : content.opening ? content.opening->file_name : content.saving_file;
    return name + "##quennel_editor";
}

void show_editor_window(EditorWindowContent& content, EditorWindowRequests& requests) {
    const ThemePalette palette = current_theme_palette();
    show_editor_title_row(content, palette, requests);
    add_space(6.0f);
    ImGui::Separator();
    add_space(4.0f);

    // The quit question, the saving row and the opening row come before the test for a state,
    // because they can be needed when no document is open.
    if (content.quit_question) {
        show_editor_quit_question(content, palette, requests);
        add_space(6.0f);
    }
    // A non-empty name is the sign that a save is under way; the same test tells the status line
    // to hide the last outcome.
    if (!content.saving_file.empty()) {
        show_editor_saving_row(content, palette);
        add_space(6.0f);
    }
    if (content.opening != nullptr) {
        show_editor_opening_row(*content.opening, palette, requests);
        add_space(6.0f);
    }
    EditorState* state = content.state;
    if (state == nullptr) return;
    // A file that is too large or not text shows its notice alone, with no bars, text area or
    // status line.
    if (!state->mode.is_editing()) {
        show_editor_notice(*state, palette, requests);
        return;
    }
    // Each row from here to the text area is independent, so several may be shown together. A
    // read-only document still gets its text area, find bar and go to line bar.
    if (state->read_only) {
        show_editor_read_only_row(*state, palette, requests);
        add_space(6.0f);
    }
    if (state->disk_conflict) {
        show_editor_conflict_banner(*state, palette, requests);
        add_space(6.0f);
    }
    if (state->file_missing) {
        show_editor_missing_banner(palette, requests);
        add_space(6.0f);
    }
    if (state->confirm_close_open) {
        show_editor_close_confirmation(*state, palette, requests);
        add_space(6.0f);
    }
    if (state->find_open) {
        show_editor_find_bar(*state, palette);
        add_space(6.0f);
    }
    if (state->goto_open) {
        show_editor_goto_line(*state, palette);
        add_space(6.0f);
    }
    // Drawn after the bars because its height is computed from the room they leave; a row added
    // above makes the text shorter, down to its minimum.
    show_editor_text_area(*state, palette);
    add_space(4.0f);
    ImGui::Separator();
    show_editor_status_line(*state, palette, !content.saving_file.empty());
}

}  // namespace quennel
