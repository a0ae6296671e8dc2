/*
 * Draws one row from the saved sessions in app.config and notes clicks in the request it is given;
 * app is const here, so drawing changes no session. session_bar_layout makes the row and
 * show_session_bar fills it: filled slots from the left, then the plus button, with the save
 * button placed from the right end. A filled slot also has a popup menu of its own, whose entries
 * fill rename or delete_slot. Request fields are set on a click and not cleared here, so a request
 * kept for a second frame would repeat the first one's clicks.
 */
#include "app/session_bar_panel.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/bar_drawing.h"
#include "core/text.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// What one item needs for drawing. The two strings are references into the stored session, so an
// item must not outlive the loop step that builds it or a change to the session list.
struct SessionItem {
    ImU32 text_colour;
    const std::string& name;
    bool active;
    std::size_t slot;
    ImU32 muted_colour;
    ImU32 bar_colour;
    const std::string& saved_at;
};

// Asks about the item submitted last, so it has to be called before any other item is added. The
// text goes through "%s" so that a percent sign in it is not read as a format.
void hover_text(const std::string& text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

// Draws one item at the cursor; its click sense under ("session_tab", slot).
WidgetResponse show_session_item(BarRow& row, const SessionItem& item) {
    ImFont* name_font = item.active ? font(FontFamily::GeistSansMedium, 13.0f) : font(FontFamily::Proportional, 13.0f);
    ImFont* number_font = font(FontFamily::GeistMonoMedium, 10.5f);
    const std::string number = std::to_string(item.slot + 1);
    const LucideImage icon = lucide_icon("layout-grid", item.text_colour, 13.0f);
    const ImVec2 name_size = measure_text(name_font, item.name);
    const ImVec2 number_size = measure_text(number_font, number);
    // The fixed space is 11 + 7 + 7 + 11 = 36 points; the icon, the name and the number add their
    // own widths. The drawing below moves x by the same amounts, so a change here must be made
    // there too.
    const float outer = px(11.0f), spacing = px(7.0f);
    const ImVec2 size(outer + icon.size + spacing + name_size.x + spacing + number_size.x + outer,
                      std::max({px(28.0f), icon.size, name_size.y, number_size.y}));
    const ImVec2 pos = row.place_left(size);
    // The slot is pushed as an ID because the items share the name "session_tab"; without it their
    // clicks would collide. It is popped at once, so the popup IDs in show_session_bar are made
    // outside it.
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
    // The active session is marked by a bar 2 points high along the item's bottom edge, inside the
    // size already reserved.
    if (item.active) draw_list->AddRectFilled(ImVec2(pos.x, pos.y + size.y - px(2.0f)), ImVec2(pos.x + size.x, pos.y + size.y), item.bar_colour);
    return response;
}

// Runs inside an open popup. Choosing an entry records the slot and closes the menu; the session
// itself stays untouched here.
void show_session_rename_delete_items(const ThemePalette& palette, std::size_t slot, SessionStripRequest& request) {
    if (menu_item_with_shortcut(palette, "pencil", tr("Renommer", "Rename"), {}).clicked) {
        request.rename = slot;
        ImGui::CloseCurrentPopup();
    }
    if (menu_item_with_shortcut(palette, "trash-2", tr("Supprimer", "Delete"), {}).clicked) {
        request.delete_slot = slot;
        ImGui::CloseCurrentPopup();
    }
}

void show_session_save_layout_item(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    row.skip_right(px(8.0f));
    const bool enabled = app.config.active_session.has_value();
    ImFont* label_font = font(FontFamily::Proportional, 12.0f);
    const std::string_view label = tr("Enregistrer la disposition", "Save layout");
    const LucideImage icon = lucide_icon("save", palette.text, 12.0f);
    const ImVec2 label_size = measure_text(label_font, label);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = px(6.0f);
    const ImVec2 size(style.FramePadding.x * 2.0f + icon.size + gap + label_size.x,
                      std::max(px(appearance_metrics.interact_min_height), std::max(icon.size, label_size.y)));
    const ImVec2 pos = row.place_right(size);
    // The item is submitted even when disabled, so the button keeps its place in the row whether
    // or not a session is active.
    ImGui::BeginDisabled(!enabled);
    const WidgetResponse response = interactive_item(ImGui::GetID("##session_save_layout"), size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (enabled && (response.hovered || response.held)) {
        draw_list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y),
                                 ImGui::GetColorU32(response.held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered), px(4.0f));
    }
    const float mid_y = pos.y + size.y * 0.5f;
    LucideImage faded = icon;
    // GetColorU32 applies the current style alpha, which BeginDisabled lowers, so the icon fades
    // with the disabled button. It has to run before EndDisabled.
    faded.tint = ImGui::GetColorU32(icon.tint);
    draw_lucide_image(draw_list, ImVec2(pos.x + style.FramePadding.x, mid_y - icon.size * 0.5f), faded);
    draw_text(draw_list, label_font, ImVec2(pos.x + style.FramePadding.x + icon.size + gap, mid_y - label_size.y * 0.5f), palette.text, label);
    ImGui::EndDisabled();
    // Leaving here keeps both the tooltip and the request from a disabled button: save_layout is
    // set only while there is an active session.
    if (!enabled) return;
    hover_text(std::string(tr("Remplace la session active par la disposition courante des deux panneaux",
                              "Replaces the active session with the current layout of both panes")));
    if (response.clicked) request.save_layout = true;
}

}  // namespace

void show_session_bar(BarRow& row, const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    const auto& sessions = app.config.sessions;
    // The stored list may be shorter than the slot count, or longer, so the loop stops at the
    // smaller of the two. Empty slots are skipped, and the others keep their own number: with
    // slots 0 and 2 filled the strip shows 1 and 3.
    for (std::size_t i = 0; i < std::min(sessions.size(), session_slot_count); ++i) {
        if (!sessions[i]) continue;
        // An empty active_session compares unequal to every index, so no item is marked then.
        const bool active = app.config.active_session == i;
        const SessionItem item{active ? palette.text : palette.text_muted, sessions[i]->name, active, i, palette.text_muted, palette.primary,
                               sessions[i]->saved_at};
        const WidgetResponse response = show_session_item(row, item);
        hover_text(fill(tr("Ctrl+Maj+{} - enregistree le {}", "Ctrl+Shift+{} - saved on {}"), {std::to_string(i + 1), item.saved_at}));
        if (response.clicked) request.restore = i;
        const std::string menu_id = "##session_menu" + std::to_string(i);
        // OpenPopup and BeginPopup must use the same ID at the same level of the ID stack. The
        // slot in the name gives each session its own menu.
        if (response.secondary_clicked) ImGui::OpenPopup(menu_id.c_str());
        // The padding is read when the popup begins, so it is pushed for that call alone and
        // popped whether or not the menu is open. EndPopup, in contrast, belongs only to a
        // BeginPopup that returned true.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(appearance_metrics.menu_margin), px(appearance_metrics.menu_margin)));
        const bool menu_open = ImGui::BeginPopup(menu_id.c_str());
        ImGui::PopStyleVar();
        if (menu_open) {
            show_session_rename_delete_items(palette, i, request);
            ImGui::EndPopup();
        }
    }

    // The icon is fetched here only for its size, so its colour does not matter. The square is at
    // least 20 points wide and grows with a larger icon.
    const float side = std::max(px(20.0f), lucide_icon("plus", 0, 13.0f).size);
    row.place_left(ImVec2(side, side));
    const WidgetResponse plus = show_lucide_icon("plus", palette.text_muted, "##session_new");
    hover_text(std::string(tr("Nouvelle session (enregistre la disposition actuelle)", "New session (saves the current layout)")));
    if (plus.clicked) request.new_session = true;

    show_session_save_layout_item(row, app, palette, request);
}

void session_bar_layout(const App& app, const ThemePalette& palette, SessionStripRequest& request) {
    BarRow row(true);
    show_session_bar(row, app, palette, request);
}

}  // namespace quennel
