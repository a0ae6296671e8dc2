/*
 * Draws the sidebar with ImGui and reports what the user chose as one SidebarAction per frame.
 * show_sidebar opens a scrolling child window and draws the favorites and then the drives; each
 * section builds its rows with sidebar_row and attaches a context menu to the row just drawn.
 * Nothing here changes the lists: removals are returned as indexes into the lists as they were
 * drawn, so they have to be applied before those lists change. When several choices fall in one
 * frame, the last one drawn wins.
 */
#include "pane/sidebar_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/navigation.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "pane/sidebar.h"
#include "ui/appearance.h"
#include "ui/composed_text.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// These are in points. The gap and the minimum height go through px where they are used, while the
// icon size is handed to lucide_icon as it is and the layout then relies on the returned
// icon.size.
constexpr float row_icon_size = 14.0f;
constexpr float row_icon_gap = 9.0f;
constexpr float row_min_height = 26.0f;

// Changes ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside a..z, so the
// text stays valid and accented letters keep their case.
std::string capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The shift applies to the next item only, because ImGui puts the cursor back at the start of the
// line after each item.
void indent_strip(float points) { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + px(points)); }

void caption(const ThemePalette& palette, std::string_view text) {
    indent_strip(6.0f);
    section_header(palette.text_muted, capitals(text));
}

// One row: the icon at 14 points and, 9 points to its right, the text; at least 26 points high.
WidgetResponse sidebar_row(const char* id, const ThemePalette& palette, std::string_view icon_name, const std::string& text, bool selected) {
    // The row's content is passed as a callback that receives the colour to draw in, so icon and
    // text share one colour.
    return framed_clickable_row(
        id, palette,
        [&](ImU32 colour) {
            const LucideImage icon = lucide_icon(icon_name, colour, row_icon_size);
            // A large font can make the frame taller than the minimum; the row then grows with it.
            const float h = std::max(px(row_min_height), ImGui::GetFrameHeight());
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            // Drawing through the draw list takes no room in the layout, so a Dummy reserves the
            // space first. In a row 26 pixels high, an icon of 14 is then drawn 6 below the top.
            ImGui::Dummy(ImVec2(icon.size, h));
            draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + (h - icon.size) * 0.5f), icon);
            ImGui::SameLine(0.0f, px(row_icon_gap));
            ImFont* body = ImGui::GetFont();
            const float text_h = body->FontSize;
            const ImVec2 text_pos = ImGui::GetCursorScreenPos();
            // Declared outside the call because the returned view may refer to it and is used
            // until the text is drawn.
            std::string composed;
            const std::string_view shown = composed_for_drawing(text, composed);
            ImGui::Dummy(ImVec2(ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x, h));
            // Rounding down keeps the text on a whole pixel: 26 high with a 13 pixel font gives an
            // offset of 6.5, which could blur the glyphs.
            ImGui::GetWindowDrawList()->AddText(ImVec2(text_pos.x, std::floor(text_pos.y + (h - text_h) * 0.5f)), colour, shown.data(),
                                                shown.data() + shown.size());
        },
        selected);
}

// The one entry of a row's context menu; true when chosen.
bool context_entry(const char* menu_id, std::string_view label) {
    bool chosen = false;
    // ImGui reads the window padding when the popup begins, so it is pushed before that. The push
    // happens whether or not the popup is open, hence the pop outside the branch.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(appearance_metrics.menu_margin), px(appearance_metrics.menu_margin)));
    // Attaches to the last submitted item, so the caller must not submit another item between the
    // row and this call.
    if (ImGui::BeginPopupContextItem(menu_id)) {
        draw_current_window_shadow(ShadowKind::Popup);
        // MenuItem needs a null-terminated string, which a string_view does not promise.
        const std::string text(label);
        if (ImGui::MenuItem(text.c_str())) chosen = true;
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    return chosen;
}

SidebarAction show_favorites_section(const SidebarContent& content, const ThemePalette& palette, std::string_view active_folder) {
    SidebarAction action;
    const std::vector<PathString>& favorites = content.favorites;
    const std::vector<RemoteFavorite>& remotes = content.remote_favorites;
    // The placeholder appears only when both lists are empty; a single saved connection is enough
    // to suppress it.
    if (favorites.empty() && remotes.empty()) {
        indent_strip(10.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        const std::string none = pane_texts::no_favorites.str();
        ImGui::TextUnformatted(none.c_str());
        ImGui::PopStyleColor();
        return action;
    }
    const std::string remove_label = pane_texts::remove_from_favorites.str();
    // Taken once, before the first row, since ImGui resets the cursor for each new line and every
    // row has to start at the same place.
    const float x = ImGui::GetCursorPosX() + px(6.0f);
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        ImGui::SetCursorPosX(x);
        // The rows share their widget names, so the index keeps their ids apart. The remote loop
        // restarts at 0 but uses other names, so its rows do not collide with these.
        ImGui::PushID(static_cast<int>(i));
        const WidgetResponse row = sidebar_row("##favorite", palette, i == 0 ? "house" : "folder", path_display_name(favorites[i]),
                                               favorite_row_selected(favorites[i], active_folder));
        item_hover_text(content.repaint, utf8_lossy(favorites[i]));
        if (row.clicked) action = SidebarNavigate{favorites[i]};
        // Tested after the click, so a menu choice replaces a click reported in the same frame.
        if (context_entry("##favorite_menu", remove_label)) action = SidebarRemoveFavorite{i};
        ImGui::PopID();
    }
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        ImGui::SetCursorPosX(x);
        ImGui::PushID(static_cast<int>(i));
        const WidgetResponse row = sidebar_row("##remote_favorite", palette, "globe", remotes[i].label, false);
        item_hover_text(content.repaint, remote_favorite_hover_text(remotes[i]));
        if (row.clicked) action = SidebarConnectRemoteFavorite{i};
        // The index counts within the remote favorites alone, which is why this action has its own
        // type.
        if (context_entry("##remote_favorite_menu", remove_label)) action = SidebarRemoveRemoteFavorite{i};
        ImGui::PopID();
    }
    return action;
}

SidebarAction show_drives_section(const std::vector<DriveInfo>& drives, const ThemePalette& palette, std::string_view active_folder) {
    SidebarAction action;
    const float x = ImGui::GetCursorPosX() + px(6.0f);
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveInfo& drive = drives[i];
        ImGui::SetCursorPosX(x);
        ImGui::PushID(static_cast<int>(i));
        const WidgetResponse row = sidebar_row("##drive", palette, drive.is_network ? "globe" : "hard-drive", drive_row_text(drive),
                                               drive_row_selected(drive, active_folder));
        if (row.clicked) action = SidebarNavigate{drive.root};
        if (context_entry("##drive_menu", tr(pane_texts::analyze_space_usage))) action = SidebarAnalyzeDiskUsage{drive.root};
        add_space(2.0f);

        // The usage bar, 3 points high and 4 narrower than the column.
        ImGui::SetCursorPosX(x);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float bar_w = std::max(0.0f, ImGui::GetContentRegionAvail().x - px(4.0f));
        const float bar_h = px(3.0f);
        // Reserved even when nothing is filled in, so the text below stays at the same height for
        // every drive.
        ImGui::Dummy(ImVec2(bar_w, bar_h));
        const float used = drive_used_fraction(drive);
        if (used > 0.0f) {
            // A fraction of exactly 0.85 keeps the primary colour. At 0.9, a bar 200 wide is
            // filled for 180 in the danger colour.
            const ImU32 colour = used > drive_full_fraction ? palette.danger : palette.primary;
            ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + bar_w * used, pos.y + bar_h), colour, px(2.0f));
        }
        add_space(3.0f);

        ImGui::SetCursorPosX(x);
        {
            // The enclosing block ends the small font before the spacing and the next drive's row.
            ScopedFont small(FontFamily::Proportional, 11.5f);
            ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
            ImGui::TextUnformatted(drive_space_text(drive).c_str());
            ImGui::PopStyleColor();
        }
        add_space(8.0f);
        ImGui::PopID();
    }
    return action;
}

}  // namespace

SidebarAction show_sidebar(const SidebarContent& content) {
    const ThemePalette palette = current_theme_palette();
    const std::string_view active_folder = content.active_folder;
    SidebarAction action;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.clear);
    if (ImGui::BeginChild("sidebar_scroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None)) {
        add_space(6.0f);
        caption(palette, tr(pane_texts::favorites_caption));
        SidebarAction favorites = show_favorites_section(content, palette, active_folder);
        // An empty result is not copied, and the same test for the drives below keeps a quiet
        // drives section from wiping out a choice made here.
        if (!std::holds_alternative<std::monostate>(favorites)) action = std::move(favorites);
        add_space(10.0f);
        caption(palette, tr(pane_texts::this_computer_caption));
        SidebarAction drives = show_drives_section(content.drives, palette, active_folder);
        if (!std::holds_alternative<std::monostate>(drives)) action = std::move(drives);
        add_space(10.0f);
    }
    // ImGui requires EndChild after every BeginChild, even when that returned false because
    // nothing is visible.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return action;
}

}  // namespace quennel
