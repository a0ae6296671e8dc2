#include "app/panes_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/archive_requests.h"
#include "app/connection_requests.h"
#include "app/copy_move_request.h"
#include "app/drag_out_start_ui.h"
#include "app/file_requests.h"
#include "app/pane_actions.h"
#include "core/text.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/pane_drawing.h"
#include "pane/selection.h"
#include "remote/remote_failure.h"
#include "ui/appearance.h"

namespace quennel {

namespace {

constexpr float pane_min_width = 200.0f;
constexpr float pane_keep_width = 220.0f;
constexpr float tab_strip_height = 30.0f;
constexpr float toolbar_height = 24.0f;
constexpr float path_bar_height = 28.0f;
constexpr float wide_pane = 330.0f;
constexpr ImVec2 side_panel_margin{8.0f, 2.0f};
constexpr float grip_half_width = 3.0f;

// A block of the pane: a strip of the given inner height with its fill and inner margins; the
// content draws from the returned position, and end_block claims the strip in the layout.
struct Block {
    ImVec2 start;
    float width = 0.0f;
    float height = 0.0f;
    float content_max_x = 0.0f;
    float work_max_x = 0.0f;
};

// The share of a compact pane's row that its toolbar takes beside the path bar, within bounds
// (points): the buttons that do not fit are in its "..." menu.
constexpr float compact_toolbar_share = 0.4f;
constexpr float compact_toolbar_least = 36.0f;
constexpr float compact_toolbar_most = 240.0f;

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

// `packed`: the next part follows with no spacing.
void end_block(const Block& block, bool packed) {
    ImGui::PopClipRect();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x = block.content_max_x;
    window->WorkRect.Max.x = block.work_max_x;
    ImGui::SetCursorScreenPos(block.start);
    if (packed) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGui::Dummy(ImVec2(block.width, block.height));
    if (packed) ImGui::PopStyleVar();
}

// A toolbar click makes the pane the active side, then runs the action of the matching key.
void run_toolbar_command(App& app, Side side, PaneToolbarCommand command) {
    app.active_side = side;
    Tab& tab = active_tab(pane_of(app, side));
    const bool show_hidden = app.config.show_hidden;
    switch (command) {
        case PaneToolbarCommand::Back: go_back(tab, show_hidden); break;
        case PaneToolbarCommand::Forward: go_forward(tab, show_hidden); break;
        case PaneToolbarCommand::Parent: go_parent(tab, show_hidden); break;
        case PaneToolbarCommand::Refresh: load_location(tab, show_hidden); break;
        case PaneToolbarCommand::NewFolder: open_new_folder_dialog(app); break;
        case PaneToolbarCommand::NewFile: open_new_file_dialog(app, false); break;
        case PaneToolbarCommand::Rename: request_rename(app); break;
        case PaneToolbarCommand::Delete: request_delete(app, false); break;
        case PaneToolbarCommand::CopyToOtherPane: request_copy_move_to_other_pane(app, false); break;
        case PaneToolbarCommand::MoveToOtherPane: request_copy_move_to_other_pane(app, true); break;
        case PaneToolbarCommand::CompressToZip: start_create_zip(app); break;
        case PaneToolbarCommand::OpenConnection: open_connection_dialog_for(app, side); break;
    }
}

// What the listing reported: its rows' events, then the drag begun on one of them.
void apply_listing_requests(App& app, Side side, const ListingRequests& requests) {
    const RowEvents& events = requests.events;
    run_entry_context_command(app, side, requests.ctrl, requests.shift, events);
    if (events.drag_started) start_drag_out(app, side, *events.drag_started, *ImGui::GetCurrentContext(), events.drop_targets);
}

}  // namespace

float show_pane(App& app, ShellResources& resources, Side side, const ThemePalette& palette, bool active_side) {
    PaneHitAreas& areas = pane_hit_areas_for_drawing(side);
    areas = PaneHitAreas{};
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, px(pane_min_width));
    areas.pane = row_rect(origin, ImVec2(origin.x + width, origin.y + ImGui::GetContentRegionAvail().y));
    Pane& pane = pane_of(app, side);

    const bool packed = app.compact_panes;

    // Tab strip, the separator under it, then its requests.
    Block block = begin_block(width, px(tab_strip_height), ImVec2(px(4.0f), 0.0f), palette.clear);
    const TabStripRequests strip = show_tab_strip(pane, active_side, palette, app.repaint);
    end_block(block, packed);
    {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + 1.0f), palette.border);
        if (packed) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        ImGui::Dummy(ImVec2(width, 1.0f));
        if (packed) ImGui::PopStyleVar();
    }
    if (strip.new_tab) duplicate_active_tab(pane, app.config.show_hidden);
    if (strip.activate && *strip.activate < pane.tabs.size()) pane.active = *strip.activate;
    if (strip.toggle_pin && *strip.toggle_pin < pane.tabs.size()) pane.tabs[*strip.toggle_pin].pinned = !pane.tabs[*strip.toggle_pin].pinned;
    if (strip.close) close_tab(app, side, *strip.close);
    if (strip.strip_clicked) app.active_side = side;

    // Toolbar: a strip of its own, or in a compact pane the start of the path bar's row.
    const ImVec2 toolbar_start = ImGui::GetCursorScreenPos();
    const float toolbar_width =
        packed ? std::clamp(std::round(width * compact_toolbar_share), px(compact_toolbar_least), std::min(px(compact_toolbar_most), width))
               : width;
    {
        const Tab& tab = active_tab(pane);
        const bool back_possible = !tab.back_history.empty();
        const bool forward_possible = !tab.forward_history.empty();
        const bool wide = ImGui::GetContentRegionAvail().x >= px(wide_pane);
        const std::string_view other = side == Side::Left ? tr(app_texts::right_side) : tr(app_texts::left_side);
        const float inner = packed ? px(path_bar_height) - 2.0f * px(2.0f) : px(toolbar_height);
        block = begin_block(toolbar_width, inner, ImVec2(px(6.0f), px(2.0f)), palette.window);
        const std::optional<PaneToolbarCommand> clicked = show_pane_toolbar(palette, back_possible, forward_possible, wide, other, app.repaint);
        end_block(block, packed);
        if (clicked) run_toolbar_command(app, side, *clicked);
    }

    // Path bar.
    if (packed) ImGui::SetCursorScreenPos(ImVec2(toolbar_start.x + toolbar_width, toolbar_start.y));
    const float below_toolbar = ImGui::GetCursorScreenPos().y;
    const bool focus_request = app.focus_path_bar == side;
    if (focus_request) app.focus_path_bar.reset();
    {
        const std::size_t items = item_count(active_tab(pane));
        block = begin_block(packed ? width - toolbar_width : width, px(path_bar_height), ImVec2(px(10.0f), 0.0f), palette.panel);
        PathBarResult path_bar = show_path_bar(items, active_tab(pane), focus_request, app.config.show_hidden, palette);
        end_block(block, packed);
        if (packed) ImGui::SetCursorScreenPos(ImVec2(toolbar_start.x, ImGui::GetCursorScreenPos().y));
        if (path_bar.field_clicked) app.active_side = side;
        if (path_bar.message) open_message_box_with_text(app, path_bar.message->title, std::move(path_bar.message->text));
    }

    Tab& tab = active_tab(pane);
    if (tab.filter_active) {
        const ShownEntries& shown = shown_entries(tab);
        show_quick_filter_row(tab, shown.shown_count, shown.total_count, palette);
    }

    // While an archive's index is read for the tab: its folder at first, then the loading state.
    if (const std::optional<MonotonicClock::time_point> since = archive_opening_since(app, side);
        since && MonotonicClock::now() - *since >= loading_state_delay) {
        show_loading_placeholder(palette);
        return below_toolbar;
    }

    // While the folder's first listing is on its way: nothing at first, then the loading state; the
    // same in place of the rows of a remote re-listing that has stalled.
    const bool loading = shows_loading_state(tab, MonotonicClock::now());
    if (waiting_for_listing(tab) || loading) {
        if (loading) show_loading_placeholder(palette);
        return below_toolbar;
    }

    // The listing, or the placeholder of an empty or unreadable folder.
    const bool has_parent = !tab.entries.empty() && tab.entries.front().is_parent;
    if (tab.error_text || (item_count(tab) == 0 && !tab.filter_active)) {
        const FailureHeading heading = remote_of(tab) != nullptr && tab.error_text && is_connection_failure(*tab.error_text)
                                           ? FailureHeading::ConnectionFailed
                                           : FailureHeading::AccessDenied;
        const PlaceholderResult placeholder =
            show_empty_folder_placeholder(tab.error_text, heading, palette, has_parent, archive_of(tab) != nullptr);
        if (placeholder.back_to_parent) go_parent(tab, app.config.show_hidden);
        if (placeholder.new_folder) {
            app.active_side = side;
            open_new_folder_dialog(app);
        }
        return below_toolbar;
    }
    PaneViewContext context{
        app.config.show_hidden, app.config.favorites,    app.folder_sizes, app.repaint, app.hover_preview, resources.file_icon_textures.get(),
        &app.thumbnails,        resources.pictures.get()};
    const ListingRequests listing = app.config.view_mode == ViewMode::List
                                        ? show_details_listing(tab, side, palette, context)
                                        : show_icon_view(tab, side, icon_grid_metrics(app.config.view_mode), context);
    apply_listing_requests(app, side, listing);
    return below_toolbar;
}

// A child's fill the same opaque colour as what lies under it is not drawn again (a software
// renderer shades every pixel of each layer).
ImGuiWindowFlags fill_flags(ImU32 fill, ImU32 under) {
    return fill == under && (fill & IM_COL32_A_MASK) == IM_COL32_A_MASK ? ImGuiWindowFlags_NoBackground : ImGuiWindowFlags_None;
}

// The pane's frame, over a fill of the colour `under`.
void paint_pane_frame(App& app, ShellResources& resources, Side side, ImU32 under) {
    const ThemePalette palette = current_theme_palette();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, palette.panel);
    const bool visible = ImGui::BeginChild(side == Side::Left ? "pane_left" : "pane_right", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | fill_flags(palette.panel, under));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    const float below_toolbar = visible ? show_pane(app, resources, side, palette, app.active_side == side) : 0.0f;
    // A click anywhere below the toolbar (path bar, listing, the space under its rows, a placeholder)
    // makes the pane the active one, so that the keys (Ctrl+N among them) act on it. The tab strip
    // and the toolbar keep their own rules: a pin, a close button, the inactive pane's active tab or
    // a disabled button leave the active side as it is.
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    if (visible && clicked && ImGui::GetIO().MousePos.y >= below_toolbar &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        app.active_side = side;
    }
    ImGui::EndChild();
}

float panes_min_height(bool compact) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A list narrower than its columns has a horizontal scroll bar under its rows.
    const float list = details_listing_min_height() + style.ScrollbarSize;
    // Packed: no margins above and below, the strips with no spacing, the toolbar beside the path bar.
    if (compact) return px(tab_strip_height) + 1.0f + px(path_bar_height) + list;
    // The central area's margins and the side panel's, then the tab strip, its separator, the
    // toolbar and the path bar, each with the spacing after it.
    const float margins = 2.0f * px(central_margin.y) + 2.0f * px(side_panel_margin.y);
    const float strips = px(tab_strip_height) + 1.0f + px(toolbar_height) + 2.0f * px(2.0f) + px(path_bar_height) + 4.0f * style.ItemSpacing.y;
    return margins + strips + list;
}

void show_left_pane_panel(App& app, ShellResources& resources) {
    show_opener_failures(app);
    const ThemePalette palette = current_theme_palette();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float zoom = zoom_factor();
    const float total = avail.x / zoom;
    // Each pane keeps its width; an area too narrow for both is shared in halves, so that the right
    // pane never leaves the window.
    const float min_width = std::min(pane_keep_width, total * 0.5f);
    const float max_width = std::max(total - pane_keep_width, min_width);
    // The split is kept as the share of the area the user dragged the edge to (none until then: the
    // default half), and only the width drawn is clamped, so it survives narrowing and zoom.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID share_key = ImGui::GetID("##left_pane_share");
    const float share = storage->GetFloat(share_key, -1.0f);
    const float wanted = share >= 0.0f && total > 0.0f ? share * total : std::max(total * 0.5f, 200.0f);
    const float width = std::clamp(wanted, min_width, max_width);
    const float width_px = std::round(width * zoom);

    // The left pane's side panel: inner margin 8 left and right, 2 top and bottom (none in compact
    // panes). The central panel's fill lies under both panes.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(side_panel_margin.x), app.compact_panes ? 0.0f : px(side_panel_margin.y)));
    const ImU32 side_fill = ImGui::GetColorU32(ImGuiCol_MenuBarBg);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, side_fill);
    const bool visible =
        ImGui::BeginChild("left_pane_panel", ImVec2(width_px, avail.y), ImGuiChildFlags_AlwaysUseWindowPadding,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | fill_flags(side_fill, palette.panel));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    if (visible) paint_pane_frame(app, resources, Side::Left, side_fill);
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
    if (held && total > 0.0f) {
        const float dragged = std::clamp((ImGui::GetIO().MousePos.x - start.x) / zoom, min_width, max_width);
        storage->SetFloat(share_key, dragged / total);
    }

    ImGui::SameLine(0.0f, 0.0f);
    paint_pane_frame(app, resources, Side::Right, palette.panel);
}

}  // namespace quennel
