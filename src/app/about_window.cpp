/*
 * Draws the contents of the About dialog and gives its title and width to the dialog slot.
 * Overloads chosen by the ModalDialog::About type lead to show_about_window, which lays everything
 * out from top to bottom through small helpers, each pushing the font or colour it needs over the
 * body font. Layout follows the ImGui cursor, so the order of calls is the order on screen.
 * Nothing is kept here between frames: a close goes out through close_request, and the check box
 * state lives in app.config.
 */
#include "app/about_window.h"

#include <imgui.h>

#include <array>
#include <cfloat>
#include <cmath>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "app/product.h"
#include "core/text.h"
#include "settings/config_file.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float about_width = 540.0f;
constexpr float licence_list_max_height = 150.0f;

// Every library linked into the program and every font and icon set built into it.
constexpr std::array<AboutComponent, 11> shipped{{
    {"Quennel", about_copyright_line},
    {"Dear ImGui / GLFW", "MIT / Zlib"},
    {"FreeType", "FTL ou GPL-2.0"},
    {"nlohmann/json", "MIT"},
    {"OpenSSL", "Apache-2.0"},
    {"stb", "MIT ou domaine public"},
    {"Xlib / libglvnd (OpenGL)", "MIT"},
    {"Polices Geist et Geist Mono", "SIL Open Font License 1.1"},
    {"Polices DejaVu", "Licence Bitstream Vera"},
    {"Police Symbola", "Libre pour tout usage"},
    {"Ic\u00F4nes Lucide", "ISC"},
}};

// Passing both ends lets a view without a terminating zero be drawn, and a "%" in the text is not
// read as a format.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void colored_text(ImU32 colour, std::string_view s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    text(s);
    ImGui::PopStyleColor();
}

// One line centred in the content width, in the current font.
void centered_text(ImU32 colour, std::string_view s) {
    // Measured in the font current at the call, so a caller pushes its font first. With 500
    // available and a text 101 wide, the shift is floor(199.5) = 199, a whole pixel. A text wider
    // than the room stays at the left edge.
    const float width = ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::floor((avail - width) * 0.5f));
    colored_text(colour, s);
}

void wrapped_text(ImU32 colour, std::string_view s) {
    // Zero means wrapping at the right edge of the content region; a negative value would turn
    // wrapping off.
    ImGui::PushTextWrapPos(0.0f);
    colored_text(colour, s);
    ImGui::PopTextWrapPos();
}

ImFont* small_font() { return text_style_font(TextStyle::Small); }

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const AboutComponent> about_shipped_components() { return shipped; }

void show_about_product_lines() {
    const ThemePalette palette = current_theme_palette();
    {
        // The inner blocks end each ScopedFont before the next line is measured, so the
        // description below is back in the caller's font.
        ScopedFont heading(text_style_font(TextStyle::Heading));
        centered_text(palette.text, product_name);
    }
    {
        ScopedFont label(FontFamily::GeistMonoMedium, 11.0f);
        centered_text(palette.text_muted, version_label);
    }
    add_space(4.0f);
    centered_text(palette.text, tr("Gestionnaire de fichiers double panneau (C++ / Dear ImGui)", "Dual-pane file manager (C++ / Dear ImGui)"));
}

void show_about_publisher() {
    const ThemePalette palette = current_theme_palette();
    ScopedFont small(small_font());
    centered_text(palette.text_muted, about_copyright_line);
}

void about_section_caption(std::string_view caption) {
    ScopedFont small(small_font());
    colored_text(current_theme_palette().text_muted, caption);
}

void about_component_row(const AboutComponent& row) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont small(small_font());
    // Taken before anything is drawn, since drawing the component moves the cursor.
    const float start_x = ImGui::GetCursorPosX();
    // A little room between the licence and the list's scroll bar.
    const float avail = ImGui::GetContentRegionAvail().x - px(4.0f);
    colored_text(palette.text, row.component);
    const float licence_width = ImGui::CalcTextSize(row.licence.data(), row.licence.data() + row.licence.size()).x;
    // Reads the size of the last item, so no other item may come between the component's text and
    // this line.
    const float component_end = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x;
    // Aligns the licence to the right, but never over the component. From x 8 with 500 of room, a
    // licence 60 wide starts at 448; if the component and its spacing take 470, it starts at 478
    // instead.
    ImGui::SameLine(std::max(start_x + component_end, start_x + avail - licence_width));
    colored_text(palette.text_muted, row.licence);
}

void show_about_licences() {
    about_section_caption(tr("Livr\u00E9 avec l'application", "Shipped with the application"));
    for (const AboutComponent& row : shipped) about_component_row(row);
    add_space(6.0f);
    ScopedFont small(small_font());
    wrapped_text(current_theme_palette().text_muted,
                 tr("Le texte int\u00E9gral de chaque licence accompagne le composant concern\u00E9, dans le dossier d'installation.",
                    "The full text of each licence travels with the component it covers, in the installation folder."));
}

void show_about_close_row(const ThemePalette& palette, bool& close_request) {
    const std::string_view label = tr("Fermer", "Close");
    const ImVec2 size = primary_button_size(label);
    RightToLeftRow row(size.y);
    row.place(size);
    // Set only on a click and never cleared, so a close already asked for by the title row
    // survives.
    if (primary_button(palette, label)) close_request = true;
}

void show_about_window(bool& close_request, App& app) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));

    if (show_dialog_title(palette, "info", palette.primary, tr("\u00C0 propos de Quennel", "About Quennel"))) close_request = true;
    show_about_product_lines();
    show_about_publisher();

    add_space(10.0f);
    ImGui::Separator();
    add_space(8.0f);
    colored_text(palette.danger, tr("\u26A0  Logiciel exp\u00E9rimental, en cours de d\u00E9veloppement",
                                    "\u26A0  Experimental software, under development"));
    add_space(3.0f);
    wrapped_text(palette.text,
                 tr("Ce logiciel n'est destin\u00E9 ni \u00E0 la production ni \u00E0 un usage critique pour la s\u00E9curit\u00E9. "
                    "Vous l'utilisez \u00E0 vos propres risques, sans garantie qu'il fonctionne ni que ce qu'il affiche ou exporte "
                    "soit exact. V\u00E9rifiez toute valeur avant d'en faire la base d'une d\u00E9cision technique.",
                    "This software is meant neither for production nor for safety-critical use. You use it at your own risk, "
                    "with no warranty that it works or that what it shows or exports is correct. Check any value before "
                    "basing a technical decision on it."));

    add_space(10.0f);
    ImGui::Separator();
    add_space(8.0f);
    colored_text(palette.text, "Licences");
    add_space(4.0f);
    // Applies to the next window begun, so it must stay right before BeginChild. The child fits
    // its rows up to this height and scrolls beyond it; the width is left unlimited.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, px(licence_list_max_height)));
    if (ImGui::BeginChild("##licences", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) show_about_licences();
    // Called even when BeginChild returns false, as ImGui requires for child windows.
    ImGui::EndChild();

    add_space(6.0f);
    bool hide = app.config.hide_about_on_startup;
    // The part from "###" alone makes the ImGui ID, so the box keeps its identity when the
    // language changes its label. Checkbox returns true just on the frame the value changes, so
    // the settings are not written on every frame.
    if (ImGui::Checkbox(std::string(tr("Ne plus afficher au demarrage", "Don't show at startup")).append("###hide_about").c_str(), &hide)) {
        app.config.hide_about_on_startup = hide;
        save_config(app.config);
    }

    dialog_button_row_start();
    show_about_close_row(palette, close_request);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::About&) {
    return DialogWindowSettings{std::string(tr("\u00C0 propos de Quennel", "About Quennel")), about_width};
}

void show_dialog_contents(App& app, ModalDialog::About&, DialogFrameCells& cells) { show_about_window(cells.close_request, app); }

}  // namespace quennel
