// The icon views (Icons and LargeIcons): the entries of a pane's active tab as a grid of cells,
// picture above name, reporting the same events as the details rows.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "pane/pane_drawing.h"
#include "pane/selection.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"
#include "view/thumbnail_ui.h"

namespace quennel {

namespace {

// These lengths are unscaled. The cell code puts them through px(), except name_text_size and
// star_size, which go as they are to font() and lucide_icon().
constexpr float cell_margin = 8.0f;
constexpr float highlight_inset = 2.0f;
constexpr float highlight_radius = 4.0f;
constexpr float picture_name_gap = 4.0f;
constexpr float name_line_height = 16.0f;
constexpr float name_text_size = 11.0f;
constexpr float star_size = 10.0f;

// What the cells of one grid share while it is drawn. It holds references and a pointer to locals
// of show_icon_view, so it must not be kept beyond that call.
struct GridContext {
    PaneViewContext& context;
    Tab& tab;
    const ThemePalette& palette;
    const IconGridMetrics& metrics;
    RowEvents& events;
    PaneHitAreas& areas;
    ImGuiID drag_state;
    ThumbnailSource* thumbnails;  // none: the cells keep their icons (Icons mode, remote and archive tabs)
};

// Registers the cell as one ImGui item and reads the mouse on it. A cell that ImGui clips gets a
// response with its rectangle alone.
ListingItemResponse cell_interaction(ImGuiID id, ImVec2 min, ImVec2 max) {
    ListingItemResponse response;
    response.min = min;
    response.max = max;
    const ImRect rect(min, max);
    if (!ImGui::ItemAdd(rect, id)) return response;
    bool hovered = false, held = false;
    // With these two flags a double click counts as a click on the first release and again on the
    // second press, but not on the second release.
    response.clicked =
        ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease | ImGuiButtonFlags_PressedOnDoubleClick);
    // Asked about the last item added, so no other item may come between ItemAdd and this. The
    // flag lets a cell count as hovered while a popup is open.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    response.held = held;
    response.double_clicked = response.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    response.secondary_clicked = response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    return response;
}

// Draws from back to front: highlight, picture, link mark, name, star. `position` is an index into
// tab.entries, not a place in the grid, which is why it can be compared with the cursor.
void show_icon_cell(GridContext& gc, std::size_t position, ImVec2 min) {
    const FileEntry& e = gc.tab.entries[position];
    const float cell_w = px(gc.metrics.cell_width);
    const float cell_h = px(gc.metrics.cell_height);
    const ImVec2 max(min.x + cell_w, min.y + cell_h);
    // The clipper leaves out whole rows only; this leaves out single cells lying outside sideways.
    // Such a cell records no hit area and reports no events.
    if (!ImGui::IsRectVisible(min, max)) return;

    const PathString path = e.path();
    // The parent entry never counts as selected, but it is still highlighted when the cursor is on
    // it.
    const bool selected = !e.is_parent && !gc.tab.selection.empty() && gc.tab.selection.contains_normalized(path);
    const bool highlighted = selected || position == gc.tab.cursor;
    const bool favorite = entry_is_favorite(gc.context.favorites, e);
    const ImU32 name_colour = e.is_dir || e.is_parent ? gc.palette.text_muted : gc.palette.text;

    // Keeps "##cell", "##thumbnail" and "##link" distinct from those of the other cells. Any
    // return added below must call PopID first.
    ImGui::PushID(static_cast<int>(position));
    const ListingItemResponse response = cell_interaction(ImGui::GetID("##cell"), min, max);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (highlighted) {
        const float inset = px(highlight_inset);
        draw_list->AddRectFilled(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), gc.palette.selection,
                                 px(highlight_radius));
    }

    // The name line: the name cut short with an ellipsis, then the star of a favorite.
    const float margin = px(cell_margin);
    const ImVec2 inner_min(min.x + margin, min.y + margin);
    const float inner_w = cell_w - 2.0f * margin;
    const float icon_side = px(gc.metrics.icon_size);
    const float name_top = inner_min.y + icon_side + px(picture_name_gap);
    ImFont* name_font = font(FontFamily::Proportional, name_text_size);
    const float name_h = name_font->FontSize * name_font->Scale;
    // Centres the text in its line: a name 11 high in a line of 16 starts 2.5 below name_top.
    const float name_y = name_top + (px(name_line_height) - name_h) * 0.5f;
    const LucideImage star = favorite ? lucide_icon("star", gc.palette.primary, star_size) : LucideImage{};
    // Room taken off the name's right end, so that the star stays inside the margin. With an inner
    // width of 76, a star of 10 and a spacing of 8, the name may use 62 and the star fills 66 to
    // 76.
    const float star_room = favorite ? star.size + ImGui::GetStyle().ItemSpacing.x * 0.5f : 0.0f;
    const float name_max_x = inner_min.x + std::max(0.0f, inner_w - star_room);
    const ImVec2 name_size = name_font->CalcTextSizeA(name_h, FLT_MAX, 0.0f, e.name.data(), e.name.data() + e.name.size());
    // Worked out from the full width of the name, because the report below needs it before the
    // name is drawn.
    const bool cut = inner_min.x + name_size.x > name_max_x;

    // Recorded and reported while the cell is still the last ImGui item, as the thumbnail and the
    // link mark add items of their own.
    gc.areas.rows.emplace_back(position, row_rect(min, max));
    report_listing_item(gc.context, gc.tab, position, e, favorite, response, gc.palette, gc.drag_state, gc.events,
                        cut ? std::string_view(e.name) : std::string_view());

    // The picture, centred in its square at the top of the inner area.
    ImGui::SetCursorScreenPos(ImVec2(inner_min.x + std::max(0.0f, inner_w - icon_side) * 0.5f, inner_min.y));
    if (gc.context.file_icons != nullptr) {
        const std::string extension = e.extension();
        const FileIconEntry icon_entry{
            .is_dir = e.is_dir, .is_parent = e.is_parent, .extension = extension, .path = path, .version = file_version(e.size, e.modified)};
        // Read before the picture is drawn, since drawing it can move the cursor.
        const ImVec2 picture_min = ImGui::GetCursorScreenPos();
        if (show_file_icon_cell(icon_entry, gc.metrics.thumbnails, gc.thumbnails, gc.metrics.icon_size, *gc.context.file_icons)) {
            // The cell shows its thumbnail: an item of its own, so that the item table tells it.
            ImGui::ItemAdd(ImRect(picture_min, ImVec2(picture_min.x + icon_side, picture_min.y + icon_side)), ImGui::GetID("##thumbnail"),
                           nullptr, ImGuiItemFlags_NoNav);
        }
    }

    if (e.is_link && remote_of(gc.tab) != nullptr) {
        // The link mark, at the foot of the picture's square: a server's link to a folder has the
        // folder's picture, a broken link a file's.
        const LucideImage mark = lucide_icon("corner-down-right", gc.palette.text_muted, star_size);
        const ImVec2 at(inner_min.x + std::max(0.0f, inner_w - icon_side) * 0.5f, inner_min.y + icon_side - mark.size);
        draw_lucide_image(draw_list, at, mark);
        ImGui::ItemAdd(ImRect(at, ImVec2(at.x + mark.size, at.y + mark.size)), ImGui::GetID("##link"), nullptr, ImGuiItemFlags_NoNav);
    }

    const bool ellipsis = draw_text_ellipsis(draw_list, name_font, ImVec2(inner_min.x, name_y), name_max_x, name_colour, e.name);
    if (favorite) {
        // The star follows a short name directly; after a shortened one it stands in the room kept
        // for it.
        const float name_end = ellipsis ? name_max_x : inner_min.x + name_size.x;
        draw_lucide_image(draw_list,
                          ImVec2(name_end + ImGui::GetStyle().ItemSpacing.x * 0.5f, name_top + (px(name_line_height) - star.size) * 0.5f), star);
    }
    ImGui::PopID();
}

}  // namespace

// The height must hold two margins, the picture, the gap and the name line: 8 + 112 + 4 + 16 + 8 =
// 148 of 152 for large icons, and 68 of 70 for the others.
IconGridMetrics icon_grid_metrics(ViewMode mode) {
    if (mode == ViewMode::LargeIcons)
        return IconGridMetrics{.icon_size = 112.0f, .cell_width = 132.0f, .cell_height = 152.0f, .thumbnails = true};
    return IconGridMetrics{.icon_size = 32.0f, .cell_width = 92.0f, .cell_height = 70.0f, .thumbnails = false};
}

ListingRequests show_icon_view(Tab& tab, Side side, const IconGridMetrics& metrics, PaneViewContext& context) {
    ListingRequests requests;
    const ShownEntries& shown = shown_entries(tab);
    const std::size_t n = shown.positions.size();
    // An empty listing opens no child window and leaves the modifier keys unset in the result.
    if (n == 0) return requests;
    PaneHitAreas& areas = pane_hit_areas_for_drawing(side);
    const ImGuiIO& io = ImGui::GetIO();
    requests.ctrl = io.KeyCtrl;
    requests.shift = io.KeyShift;
    const ThemePalette palette = current_theme_palette();

    const float cell_w = px(metrics.cell_width);
    const float cell_h = px(metrics.cell_height);
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    // The distance between the tops of two rows. It must equal the height of the Dummy below plus
    // ImGui's item spacing, or the clipper would pick the wrong rows.
    const float pitch = cell_h + spacing_y;
    RowEvents& events = requests.events;

    // A name for each side gives each pane's grid its own scroll position and stored state.
    if (ImGui::BeginChild(side == Side::Left ? "icon_grid_left" : "icon_grid_right", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None)) {
        const ImGuiID drag_state = ImGui::GetID("##grid_drag");
        // The flag lives in the child window's storage from frame to frame and is cleared whenever
        // the left button is up.
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) ImGui::GetStateStorage()->SetBool(drag_state, false);
        const float available = ImGui::GetContentRegionAvail().x;
        // At least one column, even in a pane narrower than a cell. A width of 500 with cells of
        // 92 gives 5 columns, and 12 entries then take (12 + 4) / 5 = 3 rows.
        const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(std::max(available, cell_w) / cell_w)));
        const std::size_t rows = (n + columns - 1) / columns;
        const ImVec2 origin = ImGui::GetCursorScreenPos();

        // The grid does not scroll to the cursor: the tab's request stays for the details view.

        std::optional<CachedThumbnails> loader;
        // The loader must outlive the drawing loop, as the cells use it through a plain pointer.
        if (metrics.thumbnails && is_local(tab) && context.thumbnails != nullptr && context.pictures != nullptr) {
            loader.emplace(*context.thumbnails, *context.pictures, context.repaint);
        }
        GridContext gc{context, tab, palette, metrics, events, areas, drag_state, loader ? &*loader : nullptr};
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows), pitch);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                const float y = origin.y + static_cast<float>(r) * pitch;
                for (std::size_t c = 0; c < columns; ++c) {
                    const std::size_t k = static_cast<std::size_t>(r) * columns + c;
                    // Ends a last row that is not full. Only the column loop is left, so the row
                    // still gets its Dummy.
                    if (k >= n) break;
                    show_icon_cell(gc, shown.positions[k], ImVec2(origin.x + static_cast<float>(c) * cell_w, y));
                }
                // The row's place in the layout, for the scroll range.
                ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
                ImGui::Dummy(ImVec2(static_cast<float>(columns) * cell_w, cell_h));
            }
        }
    }
    // ImGui needs this call even when BeginChild returned false, so it stays outside the if.
    ImGui::EndChild();
    return requests;
}

}  // namespace quennel
