// The pane toolbar: icon buttons that act on their own pane. It reports the button clicked; the
// drawing pass then makes the pane the active side and runs the action of the matching key.
#include <imgui.h>
#include <imgui_internal.h>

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
        draw_list->AddRectFilled(pos, max, ImGui::GetColorU32(response.held ? ImGuiCol_ButtonActive : ImGuiCol_ButtonHovered), px(button_radius));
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
    std::optional<PaneToolbarCommand> clicked;
    bool first = true;
    for (const std::vector<ToolbarButton>& group : groups) {
        if (group.empty()) continue;
        if (!first) {
            ImGui::SameLine();
            toolbar_separator(palette);
        }
        for (const ToolbarButton& button : group) {
            if (!first) ImGui::SameLine();
            first = false;
            if (toolbar_button(repaint, palette, button)) clicked = button.command;
        }
    }
    ImGui::PopStyleVar();
    return clicked;
}

}  // namespace quennel
