// The pane toolbar: icon buttons that act on their own pane. It reports the button clicked; the
// drawing pass then makes the pane the active side and runs the action of the matching key. The
// buttons that do not fit in the pane's visible width go, in order, to the menu of a last "..."
// button: no button is ever cut.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "core/text.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float button_side = 24.0f;
constexpr float icon_size = 16.0f;
constexpr float button_radius = 4.0f;

struct ToolbarButton {
    std::string_view icon;
    std::string hover;
    bool enabled = true;
    PaneToolbarCommand command = PaneToolbarCommand::Refresh;
};

// An image button with a transparent fill and the toolkit's hover and press feedback; a disabled
// one is muted and takes no pointer.
bool toolbar_button(const RepaintHandle& repaint, const ThemePalette& palette, const ToolbarButton& button) {
    const float side = px(button_side);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 max(pos.x + side, pos.y + side);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImGui::PushID(button.icon.data(), button.icon.data() + button.icon.size());
    const ImGuiID id = ImGui::GetID("##toolbar_button");
    if (!button.enabled) {
        // An item under the button's id, without click sense.
        ImGui::ItemSize(ImVec2(side, side));
        ImGui::ItemAdd(ImRect(pos, max), id, nullptr, ImGuiItemFlags_NoNav);
        ImGui::PopID();
        const LucideImage icon = lucide_icon(button.icon, palette.text_muted, icon_size);
        draw_lucide_image(draw_list, ImVec2(pos.x + (side - icon.size) * 0.5f, pos.y + (side - icon.size) * 0.5f), icon);
        return false;
    }
    const WidgetResponse response = interactive_item(id, ImVec2(side, side));
    ImGui::PopID();
    if (response.held || response.hovered) {
        draw_list->AddRectFilled(pos, max, ImGui::GetColorU32(response.held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered),
                                 px(button_radius));
    }
    const LucideImage icon = lucide_icon(button.icon, palette.text, icon_size);
    draw_lucide_image(draw_list, ImVec2(pos.x + (side - icon.size) * 0.5f, pos.y + (side - icon.size) * 0.5f), icon);
    item_hover_text(repaint, button.hover);
    return response.clicked;
}

// New folder, New file (wide panes only), Rename and Delete; they act on the active side, which the
// click makes this pane.
std::vector<ToolbarButton> file_command_buttons(bool wide) {
    using Command = PaneToolbarCommand;
    std::vector<ToolbarButton> buttons;
    buttons.push_back({"folder-plus", pane_texts::new_folder_hint.str(), true, Command::NewFolder});
    if (wide) buttons.push_back({"file-plus", pane_texts::new_file_hint.str(), true, Command::NewFile});
    buttons.push_back({"pencil", pane_texts::rename_hint.str(), true, Command::Rename});
    buttons.push_back({"trash-2", pane_texts::delete_hint.str(), true, Command::Delete});
    return buttons;
}

// The width toolbar_separator takes.
float separator_width() { return px(4.0f) * 2.0f + 1.0f; }

// The menu of the buttons left out, each a row with its icon and its hover text.
std::optional<PaneToolbarCommand> show_overflow_menu(const ThemePalette& palette, const std::vector<const ToolbarButton*>& buttons) {
    if (!ImGui::BeginPopup("##toolbar_overflow")) return std::nullopt;
    // Escape closes the menu, also when the shortcuts took it this frame (the toolkit's own handling
    // needs keyboard navigation, which is off).
    if (ImGui::GetKeyData(ImGuiKey_Escape)->DownDuration == 0.0f) ImGui::CloseCurrentPopup();
    std::optional<PaneToolbarCommand> chosen;
    const float icon = px(icon_size);
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    float width = 0.0f;
    for (const ToolbarButton* b : buttons) width = std::max(width, ImGui::CalcTextSize(b->hover.c_str()).x);
    // The menu stays inside the window: a longer text ends in an ellipsis and shows whole on hover.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float widest = ImGui::GetMainViewport()->WorkSize.x - 2.0f * (style.WindowPadding.x + style.DisplaySafeAreaPadding.x) - icon - gap;
    width = std::max(0.0f, std::min(width, widest));
    const float row_height = std::max(icon, ImGui::GetTextLineHeight());
    for (const ToolbarButton* b : buttons) {
        ImGui::PushID(b->icon.data(), b->icon.data() + b->icon.size());
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const ImGuiSelectableFlags flags = b->enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled;
        if (ImGui::Selectable("##toolbar_entry", false, flags, ImVec2(icon + gap + width, row_height))) chosen = b->command;
        const ImU32 tint = b->enabled ? palette.text : palette.text_muted;
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        draw_lucide_image(draw_list, pos, lucide_icon(b->icon, tint, icon_size));
        const ImVec2 text_min(pos.x + icon + gap, pos.y + (row_height - ImGui::GetTextLineHeight()) * 0.5f);
        if (draw_text_ellipsis(draw_list, nullptr, text_min, text_min.x + width, tint, b->hover) && ImGui::IsItemHovered()) {
            ImGui::SetTooltip("%s", b->hover.c_str());
        }
        ImGui::PopID();
    }
    ImGui::EndPopup();
    return chosen;
}

}  // namespace

std::optional<PaneToolbarCommand> show_pane_toolbar(const ThemePalette& palette, bool back_possible, bool forward_possible, bool wide,
                                                    std::string_view other_pane_name, const RepaintHandle& repaint) {
    using Command = PaneToolbarCommand;
    const std::string other_pane(other_pane_name);
    // The groups of buttons, separated by bars. The file commands join the second group (New
    // folder, New file when wide, Rename, Delete), ZIP compression (when wide) the third after copy
    // and move, the connection dialog a fourth.
    std::vector<std::vector<ToolbarButton>> groups{
        {
            {"arrow-left", pane_texts::back_hint.str(), back_possible, Command::Back},
            {"arrow-right", pane_texts::forward_hint.str(), forward_possible, Command::Forward},
            {"arrow-up", pane_texts::parent_folder_hint.str(), true, Command::Parent},
            {"rotate-cw", pane_texts::refresh_hint.str(), true, Command::Refresh},
        },
        file_command_buttons(wide),
        {
            {"copy", fill(tr(pane_texts::copy_to_pane_hint), {other_pane}), true, Command::CopyToOtherPane},
            {"scissors", fill(tr(pane_texts::move_to_pane_hint), {other_pane}), true, Command::MoveToOtherPane},
        },
    };
    if (wide) groups[2].push_back({"archive", pane_texts::compress_to_zip_hint.str(), true, Command::CompressToZip});
    groups.push_back({{"globe", pane_texts::connection_hint.str(), true, Command::OpenConnection}});

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(2.0f), ImGui::GetStyle().ItemSpacing.y));
    // The room: up to the end of the pane's content, within what its window shows.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float start = ImGui::GetCursorScreenPos().x;
    const float room = std::min(window->WorkRect.Max.x, window->ClipRect.Max.x) - start;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float button = px(button_side);
    const float bar = separator_width();
    float all = 0.0f;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) all += bar + spacing;
        all += static_cast<float>(groups[g].size()) * (button + spacing);
    }
    // Without the room for all, the buttons that fit before the "..." button stay.
    const float shown_room = all - spacing <= room ? room : room - button - spacing;

    std::optional<PaneToolbarCommand> clicked;
    std::vector<const ToolbarButton*> overflow;
    float x = 0.0f;
    bool first = true;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const float group_start = g > 0 ? bar + spacing : 0.0f;
        for (std::size_t i = 0; i < groups[g].size(); ++i) {
            const ToolbarButton& b = groups[g][i];
            const float lead = i == 0 ? group_start : 0.0f;
            if (!overflow.empty() || x + lead + button > shown_room) {
                overflow.push_back(&b);
                continue;
            }
            if (!first) ImGui::SameLine();
            if (lead > 0.0f) {
                toolbar_separator(palette);
                ImGui::SameLine();
            }
            first = false;
            x += lead + button + spacing;
            if (toolbar_button(repaint, palette, b)) clicked = b.command;
        }
    }
    if (!overflow.empty()) {
        if (!first) ImGui::SameLine();
        const ToolbarButton more{"ellipsis", pane_texts::more_buttons_hint.str(), true, PaneToolbarCommand::Refresh};
        if (toolbar_button(repaint, palette, more)) ImGui::OpenPopup("##toolbar_overflow");
        if (const std::optional<PaneToolbarCommand> chosen = show_overflow_menu(palette, overflow)) clicked = chosen;
    }
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace quennel
