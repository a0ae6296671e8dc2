/*
 * Draws the row at the top of the main window and acts on its clicks in the same pass.
 * toolbar_panel_layout makes a fresh BarRow for the frame, show_toolbar_row puts the application
 * icon on the left, and show_toolbar hands the row to a RightGroup that fills it from the right
 * edge. A control must ask the group for its place before it is submitted, so the order of calls
 * is the reverse of the order on screen. Clicks change the App directly, so a control drawn later
 * in the frame already sees the new state.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/bar_drawing.h"
#include "app/palette_actions.h"
#include "app/shortcut_actions.h"
#include "app/toolbar_panel.h"
#include "app/toolbar_switches.h"
#include "core/text.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float toolbar_gap = 2.0f;
constexpr float app_icon_side = 18.0f;

// Applies to the last submitted item, so it must directly follow the control it explains. The
// precision in the format bounds the read, because a string_view need not end in a zero byte.
void hover_text(std::string_view text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// The right-aligned group's placement: the first item at the right edge, then 2 points apart.
class RightGroup {
public:
    explicit RightGroup(BarRow& row) : row_(row) {}
    void place(ImVec2 size) {
        // No gap before the first item: with two 24-point buttons, the second one's left edge lies
        // 24 + 2 + 24 = 50 points from the right edge.
        row_.place_right(size, first_ ? 0.0f : px(toolbar_gap));
        first_ = false;
    }

private:
    BarRow& row_;
    bool first_ = true;
};

// An icon button: the line icon at 16 points, tinted `primary` on `selection` when lit, else
// `text` on `control_fill`; the toolkit's hover and press visuals.
bool toolbar_icon_button(RightGroup& group, const char* id, std::string_view icon_name, bool lit, const ThemePalette& palette,
                         std::string_view hover) {
    const float side = toolbar_button_side();
    group.place(ImVec2(side, side));
    ImGui::PushStyleColor(ImGuiCol_Button, lit ? palette.selection : palette.control_fill);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4.0f));
    const bool clicked = ImGui::Button(id, ImVec2(side, side));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The rectangle is that of the button just submitted. The icon goes through the draw list,
    // which adds no item, so hover_text below still tests the button.
    const ImVec2 min = ImGui::GetItemRectMin();
    const LucideImage icon = lucide_icon(icon_name, lit ? palette.primary : palette.text, 16.0f);
    const float inset = std::floor((side - icon.size) * 0.5f);
    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(min.x + inset, min.y + inset), icon);
    hover_text(hover);
    return clicked;
}

}  // namespace

// The icon is looked up only for its size, hence the tint 0. A 16-point icon plus 8 gives exactly
// the minimum of 24; a larger image widens the button.
float toolbar_button_side() { return std::max(px(24.0f), lucide_icon("list", 0, 16.0f).size + px(8.0f)); }

ImVec2 language_button_size(std::string_view label) {
    // As icon_label_button lays it out: padding, icon, 6 points, label, padding; at least 24 high.
    const ImGuiStyle& style = ImGui::GetStyle();
    const LucideImage icon = lucide_icon("languages", 0, 16.0f);
    const ImVec2 text = measure_text(ImGui::GetFont(), label);
    // At scale 1, an icon of 16, a text 14 wide and a frame padding of 4 by 3 give 16 + 6 + 14 + 8
    // = 44 wide, and 16 + 6 = 22 raised to 24 high.
    return ImVec2(std::ceil(icon.size + px(6.0f) + text.x + style.FramePadding.x * 2.0f),
                  std::ceil(std::max(px(24.0f), std::max(icon.size, text.y) + style.FramePadding.y * 2.0f)));
}

ImVec2 command_search_box_size() { return ImVec2(px(200.0f) + 2.0f * px(9.0f), px(24.0f)); }

void show_toolbar(BarRow& row, const ThemePalette& palette, App& app) {
    RightGroup group(row);
    if (toolbar_icon_button(group, "##toolbar_help", "circle-help", false, palette, tr("Aide (F1)", "Help (F1)"))) {
        app.modal = ModalDialog(ModalDialog::Help{});
    }
    // The icon shows the theme in force, not the one a click leads to.
    if (toolbar_icon_button(group, "##toolbar_theme", app.config.theme == Theme::Dark ? "moon" : "sun", false, palette,
                            tr("Changer de theme", "Switch theme"))) {
        toggle_theme(app);
    }

    const std::string_view language = app.config.lang == UiLanguage::Fr ? "FR" : "EN";
    const std::string language_label = std::string(language) + "##toolbar_language";
    group.place(language_button_size(language));
    if (icon_label_button(palette.control_fill, palette.text, "languages", language_label).clicked) toggle_language(app);
    hover_text(tr("Changer de langue (Francais/English)", "Switch language (French/English)"));

    // This state is a member of App outside config, so no settings are saved here.
    if (toolbar_icon_button(group, "##toolbar_sidebar", "panel-left", app.sidebar_visible, palette,
                            tr("Afficher/masquer la barre laterale (F9)", "Show/hide the sidebar (F9)"))) {
        app.sidebar_visible = !app.sidebar_visible;
    }
    // The three view buttons act as one choice, lit by comparing view_mode. Clicking this one in
    // List mode leaves both unlit for that one frame: this button was drawn before the change, the
    // list button after it.
    if (toolbar_icon_button(group, "##toolbar_large_icons", "grid-2x2", app.config.view_mode == ViewMode::LargeIcons, palette,
                            tr("Vue grandes icones (apercu des images)", "Large icons view (image preview)"))) {
        set_view_mode(app, ViewMode::LargeIcons);
    }
    if (toolbar_icon_button(group, "##toolbar_icons", "layout-grid", app.config.view_mode == ViewMode::Icons, palette,
                            tr("Vue icones", "Icons view"))) {
        set_view_mode(app, ViewMode::Icons);
    }
    if (toolbar_icon_button(group, "##toolbar_list", "list", app.config.view_mode == ViewMode::List, palette, tr("Vue liste", "List view"))) {
        set_view_mode(app, ViewMode::List);
    }
    if (toolbar_icon_button(group, "##toolbar_hidden", "eye-off", app.config.show_hidden, palette,
                            tr("Afficher/masquer les fichiers caches (Ctrl+H)", "Show/hide hidden files (Ctrl+H)"))) {
        toggle_show_hidden(app);
    }
    if (toolbar_icon_button(group, "##toolbar_verify", "shield-check", app.config.verify_after_copy, palette,
                            tr("Verifier apres copie : relit la destination et compare son empreinte SHA-256 a la source (~40% de temps "
                               "en plus)",
                               "Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more "
                               "time)"))) {
        toggle_verify_after_copy(app);
    }

    group.place(command_search_box_size());
    if (command_palette_button(palette, tr("Rechercher ou commande", "Search or command")).clicked) open_command_palette(app);
    hover_text(tr("Palette de commandes (Ctrl+K)", "Command palette (Ctrl+K)"));
}

void show_toolbar_row(BarRow& row, const ThemePalette& palette, App& app, const Texture& app_icon) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(toolbar_gap), ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 icon_size(px(app_icon_side), px(app_icon_side));
    row.place_left(icon_size);
    if (app_icon.id != nullptr) {
        ImGui::Image(app_icon.id, icon_size);
    } else {
        // An empty item of the same size keeps the icon's place taken while there is no texture.
        ImGui::Dummy(icon_size);
    }
    show_toolbar(row, palette, app);
    ImGui::PopStyleVar();
}

void toolbar_panel_layout(const ThemePalette& palette, App& app, const Texture& app_icon) {
    BarRow row;
    show_toolbar_row(row, palette, app, app_icon);
}

}  // namespace quennel
