// The About window and the keyboard-shortcuts help (about_help_window.h).
//
// Index of this file:
// [SECTION] Shared text helpers
// [SECTION] About window
// [SECTION] Keyboard shortcuts help
#include "app/about_help_window.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/modal_dialog_window.h"
#include "core/text.h"
#include "ops/ops_texts.h"
#include "pane/pane_texts.h"
#include "platform/process.h"
#include "settings/config_file.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Shared text helpers
//-----------------------------------------------------------------------------

namespace {

// Passes both ends because a string_view need not end in a null byte; a percent sign in the text
// is not taken as a format.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void colored_text(ImU32 colour, std::string_view s) {
    // Pushed and popped around this one text, so the colour does not reach what is drawn next.
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text(s);
    ImGui::PopStyleColor();
}

// One line centred in the content width, in the current font.
void centered_text(ImU32 colour, std::string_view s) {
    // Must be measured in the font it is drawn in, so callers set the font first.
    const float width = ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Rounded down to a whole pixel to keep the glyphs sharp: 500 available and a width of 201
    // give an indent of 149. A text that does not fit starts at the left edge.
    if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - width) * 0.5f));
    colored_text(colour, s);
}

void wrapped_text(ImU32 colour, std::string_view s) {
    // Position 0 means the right end of the content area.
    ImGui::PushTextWrapPos(0.0f);
    colored_text(colour, s);
    ImGui::PopTextWrapPos();
}

ImFont* small_font() { return text_style_font(TextStyle::Small); }

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] About window
//-----------------------------------------------------------------------------

namespace {

constexpr float about_width = 540.0f;
// Points, turned into pixels by px where they are used.
constexpr float licence_list_max_height = 150.0f;
constexpr ImVec2 other_product_logo_size(300.0f, 66.0f);

using app_texts::same_text;

// Every shared library the program needs (about_shipped_components), what is built into it, and
// every font and icon set it carries.
constexpr std::array<AboutComponent, 30> shipped{{
    {same_text("Quennel"), same_text("GPL-2.0-or-later"), "", "quennel"},
    {same_text("Dear ImGui"), same_text("MIT"), "", "imgui"},
    {same_text("GLFW"), same_text("Zlib"), "libglfw", "glfw"},
    {same_text("FreeType"), app_texts::freetype_licence, "libfreetype", "freetype"},
    {same_text("nlohmann/json"), same_text("MIT"), "", "nlohmann-json"},
    {same_text("OpenSSL"), same_text("Apache-2.0"), "libcrypto libssl", "openssl"},
    {same_text("stb"), app_texts::stb_licence, "libstb", "stb"},
    {same_text("Xlib / Xext"), same_text("MIT"), "libX11 libXext", "xlib"},
    {same_text("libglvnd (OpenGL)"), same_text("MIT"), "libGL libOpenGL libGLX", "libglvnd"},
    {same_text("Poppler"), app_texts::poppler_licence, "libpoppler libpoppler-cpp", "poppler"},
    {same_text("libvips"), same_text("LGPL-2.1-or-later"), "libvips libvips-cpp", "libvips"},
    {same_text("GLib"), same_text("LGPL-2.1-or-later"), "libglib-2.0 libgobject-2.0 libgio-2.0 libgmodule-2.0", "glib"},
    {same_text("LibRaw"), app_texts::libraw_licence, "libraw_r libraw", "libraw"},
    {same_text("libarchive"), same_text("BSD-2-Clause"), "libarchive", "libarchive"},
    {same_text("libssh"), same_text("LGPL-2.1-or-later"), "libssh", "libssh"},
    {same_text("libcurl"), same_text("curl"), "libcurl", "libcurl"},
    {same_text("pugixml"), same_text("MIT"), "libpugixml", "pugixml"},
    {same_text("PCRE2"), app_texts::pcre2_licence, "libpcre2-8", "pcre2"},
    {same_text("ICU"), same_text("Unicode-DFS-2016"), "libicuuc libicudata libicui18n", "icu"},
    {same_text("zlib"), same_text("Zlib"), "libz", "zlib"},
    {same_text("libattr"), same_text("LGPL-2.1-or-later"), "libattr", "libattr"},
    {same_text("liburing"), same_text("MIT"), "liburing", "liburing"},
    {app_texts::glibc_component, same_text("LGPL-2.1-or-later"), "libc libm ld-linux-x86-64 libpthread libdl", "glibc"},
    {app_texts::gcc_runtime_component, app_texts::gcc_runtime_licence, "libstdc++ libgcc_s", "gcc-runtime"},
    {app_texts::geist_fonts_component, same_text("SIL Open Font License 1.1"), "", "geist-fonts"},
    {app_texts::dejavu_fonts_component, app_texts::dejavu_licence, "", "dejavu-fonts"},
    {app_texts::symbola_font_component, app_texts::symbola_licence, "", "symbola-font"},
    {app_texts::droid_fallback_font_component, same_text("Apache-2.0"), "", "droid-fallback-font"},
    {app_texts::nanum_fonts_component, same_text("SIL Open Font License 1.1"), "", "nanum-fonts"},
    {app_texts::lucide_icons_component, same_text("ISC"), "", "lucide"},
}};

void show_about_product_lines() {
    const ThemePalette palette = current_theme_palette();
    {
        // The inner blocks end each font before the next line is drawn, so the description below
        // is back in the caller's font.
        ScopedFont heading(text_style_font(TextStyle::Heading));
        centered_text(palette.text, app_texts::product_name);
    }
    {
        ScopedFont label(FontFamily::GeistMonoMedium, 11.0f);
        centered_text(palette.text_muted, app_texts::version_label);
    }
    add_space(4.0f);
    centered_text(palette.text, tr(app_texts::product_description));
}

// A hyperlink centred in the content width; a click asks for its address to be opened.
void centered_hyperlink(DialogFrameResult& result, std::string_view text, std::string_view address, const char* id) {
    const float width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - width) * 0.5f));
    // Only records the wish: the address is opened by whoever handles the result, not while the
    // window is being drawn.
    if (hyperlink(text, id)) result.open = DialogOpenRequest{std::string(address)};
}

void show_about_publisher(DialogFrameResult& result) {
    const ThemePalette palette = current_theme_palette();
    // Stays in force to the end of the function, so the link below is measured and drawn in the
    // small font too.
    ScopedFont small(small_font());
    centered_text(palette.text_muted, app_texts::about_copyright_line);
    centered_hyperlink(result, app_texts::publisher_site_name, app_texts::publisher_site_address, "##publisher_site");
}

void about_section_caption(std::string_view caption) {
    ScopedFont small(small_font());
    colored_text(current_theme_palette().text_muted, caption);
}

// The height of the licence list as show_about_licences draws it, at the window's width.
float licence_list_height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Has to be set before the line height and the note are measured, or the result would not fit
    // the rows as drawn.
    ScopedFont small(small_font());
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Leaves room for a scroll bar, as the note wraps beside it; never below 1, so that a very
    // narrow window still gives a usable wrap width.
    const float note_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - style.ScrollbarSize);
    const std::string_view note = tr(app_texts::licence_texts_note);
    const float note_height = ImGui::CalcTextSize(note.data(), note.data() + note.size(), false, note_width).y;
    // The extra line is the caption: 30 components make 31 lines. The 6 points are the gap before
    // the note. A change to the rows, caption or gap in show_about_licences must be made here as
    // well.
    return line * static_cast<float>(shipped.size() + 1) + px(6.0f) + note_height + style.ItemSpacing.y;
}

// The component at the left, its licence right-aligned in the rest of the row: a link to its text.
void about_component_row(const AboutComponent& row, DialogFrameResult& result) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont small(small_font());
    const std::string_view component = row.component.get();
    const std::string_view licence = row.licence.get();
    const float start_x = ImGui::GetCursorPosX();
    // A little room between the licence and the list's scroll bar.
    const float avail = ImGui::GetContentRegionAvail().x - px(4.0f);
    colored_text(palette.text, component);
    const float licence_width = ImGui::CalcTextSize(licence.data(), licence.data() + licence.size()).x;
    // Reads the size of the item drawn last, so it must stay after the component's text with no
    // other item in between.
    const float component_end = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x;
    // Whichever lies further right wins: with a start of 0, 500 available and a licence of 120,
    // the licence begins at 380, but a component that ends at 428 pushes it there so that they
    // never overlap.
    ImGui::SameLine(std::max(start_x + component_end, start_x + avail - licence_width));
    // Several rows show the same licence, such as MIT, so the visible text cannot tell the links
    // apart; the licence file's name is different in each row.
    const std::string id = std::string("##licence_").append(row.licence_file);
    if (!hyperlink(licence, id.c_str())) return;
    // When the program's own folder is unknown, a click does nothing.
    if (const std::optional<LocalPath> folder = licence_folder()) {
        result.open = DialogOpenRequest{folder->join(std::string(row.licence_file).append(".txt"))};
    }
}

void show_about_licences(DialogFrameResult& result) {
    about_section_caption(tr(app_texts::shipped_with_the_application));
    for (const AboutComponent& row : shipped) about_component_row(row, result);
    add_space(6.0f);
    ScopedFont small(small_font());
    // Drawn inside the list, so it scrolls with the rows.
    wrapped_text(current_theme_palette().text_muted, tr(app_texts::licence_texts_note));
}

// The logo at exactly 300 x 66 points, centred; an empty place of that size while there is none.
void show_about_logo(const Texture* logo) {
    const ImVec2 size(px(other_product_logo_size.x), px(other_product_logo_size.y));
    const float avail = ImGui::GetContentRegionAvail().x;
    // Same centring as for text, but on the scaled size, so it holds at any display scale.
    if (size.x < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - size.x) * 0.5f));
    if (logo != nullptr && logo->id != nullptr) {
        ImGui::Image(logo->id, size);
    } else {
        ImGui::Dummy(size);
    }
}

// The card: a light frame in both themes around the logo.
void about_logo_card_contents(const Texture* logo) {
    constexpr ImU32 card_fill = IM_COL32(0xF7, 0xF7, 0xF8, 0xFF);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, card_fill);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(12.0f), px(10.0f)));
    // The logo plus the padding above and below: 66 + 2 x 10 = 86 points. The 10 must match the
    // vertical padding pushed just before.
    const float height = px(other_product_logo_size.y) + 2.0f * px(10.0f);
    // A width of 0 takes the whole row. Without the padding flag a child without a border would
    // ignore the pushed padding and the logo would not fit its height.
    if (ImGui::BeginChild("##other_product_card", ImVec2(0.0f, height), ImGuiChildFlags_AlwaysUseWindowPadding, ImGuiWindowFlags_NoScrollbar))
        show_about_logo(logo);
    // Needed even when BeginChild returned false; the same goes for the other child windows here.
    ImGui::EndChild();
    // Two style variables and one colour were pushed; the counts must stay equal.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

void show_about_other_product(DialogFrameResult& result) {
    const ThemePalette palette = current_theme_palette();
    const std::string_view sentence = tr(app_texts::other_product_sentence);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Centring works for a single line only, so a sentence too wide for the window is wrapped from
    // the left instead.
    if (ImGui::CalcTextSize(sentence.data(), sentence.data() + sentence.size()).x <= avail) {
        centered_text(palette.text, sentence);
    } else {
        wrapped_text(palette.text, sentence);
    }
    add_space(4.0f);
    centered_hyperlink(result, app_texts::other_product_site_name, app_texts::other_product_site_address, "##other_product_site");
}

void show_about_close_row(const ThemePalette& palette, bool& close_request) {
    const std::string_view label = tr(pane_texts::close_button);
    const ImVec2 size = primary_button_size(label);
    RightToLeftRow row(size.y);
    // Moves to the button's place first; the button drawn next must have the size given here.
    row.place(size);
    if (primary_button(palette, label)) close_request = true;
}

void show_about_window(DialogFrameResult& result, App& app, const Texture* logo) {
    // A reference into the result, so the title's close control and the button at the bottom set
    // the same flag.
    bool& close_request = result.close_request;
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));

    if (show_dialog_title(palette, "info", palette.primary, tr(app_texts::about_title))) close_request = true;
    // What lies between the title and "Close" scrolls when the main window is too short for it.
    const float footer = dialog_button_row_height(primary_button_size(tr(pane_texts::close_button)).y);
    // Applies to the next window begun, so it must stay directly before BeginChild. The floor of
    // 80 points keeps some of the body visible in a very short main window.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, std::max(px(80.0f), dialog_body_room(footer))));
    // Grows with its content up to the limit set above, and scrolls beyond it.
    ImGui::BeginChild("##about_body", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
    show_about_product_lines();
    show_about_publisher(result);

    add_space(10.0f);
    ImGui::Separator();
    add_space(8.0f);
    {
        ScopedFont strong(text_style_font(TextStyle::Button));
        colored_text(palette.danger, tr(app_texts::experimental_warning));
    }
    add_space(3.0f);
    wrapped_text(palette.text, tr(app_texts::experimental_disclaimer));

    add_space(10.0f);
    ImGui::Separator();
    add_space(8.0f);
    {
        ScopedFont strong(text_style_font(TextStyle::Button));
        colored_text(palette.text, "Licences");
    }
    add_space(4.0f);
    // As high as the list, at most 150 points; a longer list scrolls to its last row.
    // No taller than what shows the window's body either, so that it can be scrolled into view whole.
    const float shown = ImGui::GetWindowHeight() - 2.0f * ImGui::GetStyle().ItemSpacing.y;
    // The smallest of three. At scale 1, a list of 700 in a body showing 400 gets 150; if the body
    // shows only 30, the list gets 40.
    const float list_height = std::min({px(licence_list_max_height), licence_list_height(), std::max(shown, px(40.0f))});
    if (ImGui::BeginChild("##licences", ImVec2(0.0f, list_height), ImGuiChildFlags_None)) show_about_licences(result);
    ImGui::EndChild();

    add_space(10.0f);
    ImGui::Separator();
    add_space(8.0f);
    about_logo_card_contents(logo);
    add_space(6.0f);
    show_about_other_product(result);

    add_space(6.0f);
    // ImGui edits this copy; the setting changes and the file is written only in the frame of a
    // click, not in every frame.
    bool hide = app.config.hide_about_on_startup;
    // What follows ### is the checkbox's whole identity, so it stays the same widget when the
    // label changes with the language.
    if (ImGui::Checkbox(app_texts::dont_show_at_startup.str().append("###hide_about").c_str(), &hide)) {
        app.config.hide_about_on_startup = hide;
        save_config(app.config);
    }
    // Ends the scrolling part: the button row below stays in view.
    ImGui::EndChild();

    dialog_button_row_start();
    show_about_close_row(palette, close_request);
}

}  // namespace

// The table is a constant of the program, so the span is good at any time.
std::span<const AboutComponent> about_shipped_components() { return shipped; }

std::optional<LocalPath> licence_folder() {
    const std::optional<LocalPath> own = own_executable_folder();
    if (!own) return std::nullopt;
    // Installed under a prefix, "/usr/bin" leads to "/usr/share/doc/quennel/licenses". Elsewhere,
    // as in "/opt/quennel", the texts are expected beside the program in "/opt/quennel/licenses".
    // Whether the folder exists is not checked.
    if (own->str().ends_with("/bin")) {
        if (const std::optional<LocalPath> prefix = own->parent()) return prefix->join("share").join("doc").join("quennel").join("licenses");
    }
    return own->join("licenses");
}

// The dialog argument has no name because only its type matters: it picks this overload.
DialogWindowSettings dialog_window_settings(const ModalDialog::About&) {
    return DialogWindowSettings{app_texts::about_title.str(), about_width};
}

// Passes no logo, so the card shows an empty place of the same size.
void show_dialog_contents(App& app, ModalDialog::About& dialog, DialogFrameResult& result) { show_about_contents(app, dialog, result, nullptr); }

// The way in for callers that have a logo; the texture is only read and may be null.
void show_about_contents(App& app, ModalDialog::About&, DialogFrameResult& result, const Texture* program_logo) {
    show_about_window(result, app, program_logo);
}

//-----------------------------------------------------------------------------
// [SECTION] Keyboard shortcuts help
//-----------------------------------------------------------------------------

namespace {

using app_texts::same_text;

constexpr float help_min_width = 420.0f;

// The rows; `wrap` breaks the texts at the ends of their columns.
void show_shortcuts_table(bool wrap) {
    for (const ShortcutHelpRow& row : shortcut_help_rows()) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Position 0 is the end of the current cell, so this one push serves both columns; the pop
        // after the second cell must test the same flag.
        if (wrap) ImGui::PushTextWrapPos(0.0f);
        {
            // Ends with its block, so the description is drawn in the body font, as
            // show_shortcuts_window measures it.
            ScopedFont mono(text_style_font(TextStyle::Monospace));
            const std::string_view keys = row.keys.get();
            ImGui::TextUnformatted(keys.data(), keys.data() + keys.size());
        }
        ImGui::TableNextColumn();
        const std::string_view description = row.description.get();
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
        if (wrap) ImGui::PopTextWrapPos();
    }
}

void show_shortcuts_close_row(const ThemePalette& palette, bool& close_request, bool& about_request) {
    const std::string_view close_label = tr(pane_texts::close_button);
    const std::string_view about_label = tr(app_texts::about_button);
    const ImVec2 close_size = primary_button_size(close_label);
    const ImVec2 about_size = default_button_size(about_label);
    // As high as the taller button, so that both fit the row.
    RightToLeftRow row(std::max(close_size.y, about_size.y));
    // Places go from the right edge to the left: Close ends up outermost and About to the left of
    // it.
    row.place(close_size);
    if (primary_button(palette, close_label)) close_request = true;
    row.place(about_size);
    // ImGui wants a null-terminated label, which a string_view does not promise.
    if (ImGui::Button(std::string(about_label).c_str())) about_request = true;
}

void show_shortcuts_window(bool& close_request, bool& about_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    // An item without height holds the dialog open to its minimum width; putting the cursor back
    // keeps it from adding a gap above the title.
    ImGui::Dummy(ImVec2(dialog_content_width(help_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "keyboard", palette.primary, tr(app_texts::keyboard_shortcuts))) close_request = true;
    // The table scrolls when the main window is too short for all its rows, so that the buttons
    // under it stay in the window.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* mono = text_style_font(TextStyle::Monospace);
    // The body font is current here, so the height of the monospace text is worked out from the
    // font itself.
    const float mono_size = mono->FontSize * mono->Scale;
    // The keys and the description share a row, so the taller of the two fonts counts, plus the
    // padding above and below.
    const float row_height = std::max(ImGui::GetTextLineHeight(), mono_size) + 2.0f * style.CellPadding.y;
    const float rows_height = row_height * static_cast<float>(shortcut_help_rows().size()) + 2.0f;
    // The height of what comes under the table: gaps, separator line, button and the window's
    // lower padding. It has to follow any change to the button row.
    const float below =
        px(4.0f) + 1.0f + px(6.0f) + primary_button_size(tr(pane_texts::close_button)).y + style.ItemSpacing.y * 3.0f + style.WindowPadding.y;
    // Taken after the title was drawn, so the cursor position already includes the title's height.
    const float room = ImGui::GetMainViewport()->WorkSize.y - 2.0f * style.WindowPadding.y - ImGui::GetCursorPosY() - below;
    // With 20 rows of 24 the rows need 482: a room of 300 gives 300 and the table scrolls, while a
    // room of 50 still gives three rows, 72.
    const float table_height = std::max(std::min(rows_height, room), row_height * 3.0f);
    // As wide as its widest texts (a scrolling table takes the width it is given).
    float keys_width = 0.0f;
    float descriptions_width = 0.0f;
    for (const ShortcutHelpRow& row : shortcut_help_rows()) {
        const std::string_view keys = row.keys.get();
        const std::string_view description = row.description.get();
        // Measured with the monospace font by name, because CalcTextSize would use the body font.
        keys_width = std::max(keys_width, mono->CalcTextSizeA(mono_size, FLT_MAX, 0.0f, keys.data(), keys.data() + keys.size()).x);
        descriptions_width = std::max(descriptions_width, ImGui::CalcTextSize(description.data(), description.data() + description.size()).x);
    }
    // Two columns with padding on both sides make four paddings; the scroll bar is counted even
    // when it is not shown.
    const float spacing = 4.0f * style.CellPadding.x + style.ScrollbarSize + 2.0f;
    const float natural_width = keys_width + descriptions_width + spacing;
    // In a main window too narrow for the table, its columns share the room in proportion to their
    // texts, which break at the columns' ends.
    const float room_width = dialog_content_width(FLT_MAX);
    const bool wrap = natural_width > room_width;
    // The two layouts have different ids because ImGui keeps column widths by table id, and those
    // of one sizing mode would not suit the other.
    if (ImGui::BeginTable(
            wrap ? "##shortcuts_wrapped" : "##shortcuts", 2,
            ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | (wrap ? ImGuiTableFlags_SizingStretchProp : ImGuiTableFlags_SizingFixedFit),
            ImVec2(wrap ? room_width : natural_width, table_height))) {
        if (wrap) {
            // For a stretching column the number is a weight, not a width: texts of 200 and 600
            // share the room one to three.
            ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthStretch, keys_width);
            ImGui::TableSetupColumn("descriptions", ImGuiTableColumnFlags_WidthStretch, descriptions_width);
        }
        show_shortcuts_table(wrap);
        // Called only when BeginTable returned true, unlike EndChild, which is always due.
        ImGui::EndTable();
    }
    dialog_button_row_start();
    show_shortcuts_close_row(palette, close_request, about_request);
}

}  // namespace

// Gives no width of its own; the contents set it through their minimum and the table.
DialogWindowSettings dialog_window_settings(const ModalDialog::Help&) { return DialogWindowSettings{app_texts::help_title.str()}; }

void show_dialog_contents(App&, ModalDialog::Help&, DialogFrameResult& result) {
    // Both buttons only set flags in the result, so closing this dialog or showing About is left
    // to the caller.
    show_shortcuts_window(result.close_request, result.about_request);
}

}  // namespace quennel
