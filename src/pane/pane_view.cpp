#include "pane/pane_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/app.h"
#include "app/file_requests.h"
#include "app/status_message.h"
#include "core/text.h"
#include "pane/navigation.h"
#include "pane/pane_actions.h"
#include "pane/pane_drawing.h"
#include "pane/shown_entries.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float pane_min_width = 200.0f;
constexpr float pane_keep_width = 220.0f;
constexpr float tab_strip_height = 30.0f;
constexpr float toolbar_height = 24.0f;
constexpr float path_bar_height = 28.0f;
constexpr float wide_pane = 330.0f;
constexpr float grip_half_width = 3.0f;

std::array<PaneHitAreas, 2> hit_areas;

PaneHitAreas& areas_of(Side side) { return hit_areas[side == Side::Left ? 0 : 1]; }

// A block of the pane: a strip of the given inner height with its fill and inner margins; the
// content draws from the returned position, and end_block claims the strip in the layout.
struct Block {
    ImVec2 start;
    float width = 0.0f;
    float height = 0.0f;
    float content_max_x = 0.0f;
    float work_max_x = 0.0f;
};

Block begin_block(float width, float inner_height, ImVec2 margin, ImU32 fill) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Block block{ImGui::GetCursorScreenPos(), width, inner_height + 2.0f * margin.y, window->ContentRegionRect.Max.x, window->WorkRect.Max.x};
    if ((fill & IM_COL32_A_MASK) != 0) {
        ImGui::GetWindowDrawList()->AddRectFilled(block.start, ImVec2(block.start.x + width, block.start.y + block.height), fill);
    }
    ImGui::SetCursorScreenPos(ImVec2(block.start.x + margin.x, block.start.y + margin.y));
    ImGui::PushClipRect(block.start, ImVec2(block.start.x + width, block.start.y + block.height), true);
    // The content lays out inside the margins.
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = block.start.x + width - margin.x;
    return block;
}

void end_block(const Block& block) {
    ImGui::PopClipRect();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = block.content_max_x;
    window->WorkRect.Max.x = block.work_max_x;
    ImGui::SetCursorScreenPos(block.start);
    ImGui::Dummy(ImVec2(block.width, block.height));
}

// A button of the placeholder: primary text on a transparent fill, corner radius 4, at least 26
// points high, centred horizontally.
bool centred_button(const ThemePalette& palette, std::string_view label, float width) {
    const ImVec2 size = ImVec2(ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2.0f,
                               std::max(px(26.0f), ImGui::GetFrameHeight()));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - size.x) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, palette.clear);
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4.0f));
    const std::string id = std::string(label) + "##placeholder";
    const bool clicked = ImGui::Button(id.c_str(), size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    return clicked;
}

void centred_text(ImFont* f, ImU32 colour, std::string_view text, float width) {
    ScopedFont scoped(f);
    const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - w) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void centred_icon(std::string_view name, ImU32 tint, float width) {
    const LucideImage icon = lucide_icon(name, tint, 22.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - icon.size) * 0.5f));
    show_lucide_image(icon);
}

}  // namespace

PaneHitAreas& pane_hit_areas_for_drawing(Side side) { return areas_of(side); }
const PaneHitAreas& last_pane_hit_areas(Side side) { return areas_of(side); }

PlaceholderResult show_empty_folder_placeholder(const std::optional<std::string>& error_text, const ThemePalette& palette, bool has_parent,
                                                bool archive) {
    PlaceholderResult result;
    const float width = ImGui::GetContentRegionAvail().x;
    const float free_h = ImGui::GetContentRegionAvail().y / zoom_factor();
    add_space(std::round(std::max(free_h - 110.0f, 24.0f) * 0.5f * 32.0f) / 32.0f);
    const float x0 = ImGui::GetCursorPosX();
    auto line_start = [&] { ImGui::SetCursorPosX(x0); };
    if (error_text) {
        line_start();
        centred_icon("shield-alert", palette.accent, width);
        add_space(8.0f);
        line_start();
        centred_text(text_style_font(TextStyle::Body), palette.text, tr("Acces refuse", "Access denied"), width);
        add_space(3.0f);
        line_start();
        centred_text(font(FontFamily::GeistMonoMedium, 11.5f), palette.text_muted, *error_text, width);
        if (has_parent) {
            add_space(10.0f);
            line_start();
            result.back_to_parent = centred_button(palette, tr("Revenir au dossier parent", "Back to parent folder"), width);
        }
    } else {
        line_start();
        centred_icon("folder-open", palette.text_muted, width);
        add_space(8.0f);
        line_start();
        centred_text(text_style_font(TextStyle::Body), palette.text_muted, tr("Ce dossier est vide", "This folder is empty"), width);
        if (!archive) {
            add_space(10.0f);
            line_start();
            result.new_folder = centred_button(palette, tr("Nouveau dossier", "New folder"), width);
        }
    }
    return result;
}

void show_pane(App& app, Side side, const ThemePalette& palette, bool active_side) {
    PaneHitAreas& areas = areas_of(side);
    areas = PaneHitAreas{};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, px(pane_min_width));
    areas.pane = row_rect(origin, ImVec2(origin.x + width, origin.y + ImGui::GetContentRegionAvail().y));
    Pane& pane = pane_of(app, side);

    // Tab strip, the separator under it, then its requests.
    Block block = begin_block(width, px(tab_strip_height), ImVec2(px(4.0f), 0.0f), palette.clear);
    const TabStripRequests strip = show_tab_strip(pane.tabs.size(), app, side, pane.active, active_side, palette);
    end_block(block);
    {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + 1.0f), palette.border);
        ImGui::Dummy(ImVec2(width, 1.0f));
    }
    if (strip.activate && *strip.activate < pane.tabs.size()) pane.active = *strip.activate;
    if (strip.toggle_pin && *strip.toggle_pin < pane.tabs.size()) pane.tabs[*strip.toggle_pin].pinned = !pane.tabs[*strip.toggle_pin].pinned;
    if (strip.close) close_tab(app, side, *strip.close);
    if (strip.strip_clicked) app.active_side = side;

    // Toolbar.
    {
        const Tab& tab = active_tab(pane);
        const bool back_possible = !tab.back_history.empty();
        const bool forward_possible = !tab.forward_history.empty();
        const bool wide = ImGui::GetContentRegionAvail().x >= px(wide_pane);
        const std::string_view other = side == Side::Left ? tr("droit", "right") : tr("gauche", "left");
        block = begin_block(width, px(toolbar_height), ImVec2(px(6.0f), px(2.0f)), palette.window);
        show_pane_toolbar(palette, app, side, app.config.show_hidden, back_possible, forward_possible, wide, other);
        end_block(block);
    }

    // Path bar.
    const bool focus_request = app.focus_path_bar == side;
    if (focus_request) app.focus_path_bar.reset();
    {
        const std::size_t items = item_count(active_tab(pane));
        block = begin_block(width, px(path_bar_height), ImVec2(px(10.0f), 0.0f), palette.panel);
        PathBarResult path_bar = show_path_bar(items, app, side, focus_request, app.config.show_hidden, palette);
        end_block(block);
        if (path_bar.field_clicked) app.active_side = side;
        if (path_bar.message) open_message_box_with_text(app, path_bar.message->title, std::move(path_bar.message->text));
    }

    Tab& tab = active_tab(pane);
    if (tab.filter_active) {
        const ShownEntries& shown = shown_entries(tab);
        show_quick_filter_row(tab, shown.shown_count, shown.total_count, palette);
    }

    // The listing, or the placeholder of an empty or unreadable folder.
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    if (tab.error_text || (item_count(tab) == 0 && !tab.filter_active)) {
        const PlaceholderResult placeholder = show_empty_folder_placeholder(tab.error_text, palette, has_parent, archive_of(tab) != nullptr);
        if (placeholder.back_to_parent) go_parent(tab, app.config.show_hidden);
        if (placeholder.new_folder) {
            app.active_side = side;
            open_new_folder_dialog(app);
        }
        return;
    }
    if (app.config.view_mode == ViewMode::List) {
        show_details_listing(app, side, palette);
    } else {
        show_icon_view(app, side, icon_grid_metrics(app.config.view_mode));
    }
}

void paint_pane_frame(App& app, Side side) {
    const ThemePalette palette = current_theme_palette();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.panel);
    const bool visible = ImGui::BeginChild(side == Side::Left ? "pane_left" : "pane_right", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (visible) show_pane(app, side, palette, app.active_side == side);
    ImGui::EndChild();
}

void show_left_pane_panel(App& app) {
    show_opener_failures(app);
    const ThemePalette palette = current_theme_palette();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float zoom = zoom_factor();
    const float total = avail.x / zoom;
    const float min_width = pane_keep_width;
    const float max_width = std::max(total - pane_keep_width, pane_keep_width);
    const float default_width = std::clamp(std::max(total * 0.5f, 200.0f), min_width, max_width);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("##left_pane_width");
    float width = std::clamp(storage->GetFloat(width_key, default_width), min_width, max_width);
    const float width_px = std::round(width * zoom);

    // The left pane's side panel: inner margin 8 left and right, 2 top and bottom.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8.0f), px(2.0f)));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    const bool visible = ImGui::BeginChild("left_pane_panel", ImVec2(width_px, avail.y), ImGuiChildFlags_AlwaysUseWindowPadding,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (visible) paint_pane_frame(app, Side::Left);
    ImGui::EndChild();

    // Its edge: the separator line, and the grip that drags the width.
    const float edge_x = start.x + width_px;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddLine(ImVec2(edge_x - 0.5f, start.y), ImVec2(edge_x - 0.5f, start.y + avail.y), palette.border, 1.0f);
    const float half = px(grip_half_width);
    const ImRect grip(ImVec2(edge_x - half, start.y), ImVec2(edge_x + half, start.y + avail.y));
    const ImGuiID grip_id = ImGui::GetID("##left_pane_resize");
    ImGui::ItemAdd(grip, grip_id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(grip, grip_id, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
    if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (held) width = std::clamp((ImGui::GetIO().MousePos.x - start.x) / zoom, min_width, max_width);
    storage->SetFloat(width_key, width);

    ImGui::SameLine(0.0f, 0.0f);
    paint_pane_frame(app, Side::Right);
}

}  // namespace quennel
