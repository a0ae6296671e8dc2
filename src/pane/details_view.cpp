// The details view: the table of a pane's active tab in the view mode List, its header row of sort
// titles and its virtualised rows; the header's sort is applied after it, the rows' reports are
// returned.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/text.h"
#include "pane/folder_size.h"
#include "pane/listing.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"
#include "ui/appearance.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// Sizes in points at the default text size; the view scales them by the text in force
// (text_scale()), so that rows, icons and columns hold the texts they show.
constexpr float row_height = 20.0f;
// A minimum: details_header_height() takes the height of a standard ImGui frame when that is
// larger.
constexpr float header_height = 22.0f;
// The rows a list keeps in view however short its pane.
constexpr float min_shown_rows = 3.0f;
// Below this width the name column stops shrinking and the table scrolls sideways instead.
constexpr float name_min_width = 140.0f;
constexpr float ext_width = 56.0f;
constexpr float size_width = 86.0f;
constexpr float size_min_width = 60.0f;
constexpr float modified_width = 140.0f;
constexpr float modified_min_width = 110.0f;
constexpr float cell_text_size = 12.0f;

struct ColumnSpec {
    TextPair title;
    SortColumn column;
};
// The order is that of the table's columns: show_list_header uses the index for both, and
// show_details_row fills columns 0 to 3 in the same order.
constexpr ColumnSpec columns[] = {
    {pane_texts::name_column, SortColumn::Name},
    {pane_texts::extension_column, SortColumn::Extension},
    {pane_texts::size_column, SortColumn::Size},
    {pane_texts::modified_column, SortColumn::Modified},
};

// The widest Size and Modified texts drawn in the previous frame widen those columns.
struct MeasuredWidths {
    // Starts at zero in each frame and grows with the rows drawn, so it covers the rows in view
    // and not the whole folder.
    float size = 0.0f;
    float modified = 0.0f;
};

// A size of the view, in pixels, at the text size in force.
float scaled(float points) { return px(points * text_scale()); }
// Stays in points, for font() and lucide_icon(); scaled() gives the pixels used for layout.
float scaled_points(float points) { return points * text_scale(); }

// Measures one unwrapped line at FontSize times Scale, the size the drawing calls also use, so
// measured and drawn widths agree.
float text_width(ImFont* f, std::string_view text) {
    return f->CalcTextSizeA(f->FontSize * f->Scale, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// One header title: the label and, for the current column, its chevron; the pair is clickable.
bool sort_header_button(const ThemePalette& palette, std::string_view title, SortColumn column, SortColumn current, SortOrder order) {
    const bool is_current = column == current;
    ImFont* label_font = font(FontFamily::Proportional, scaled_points(11.5f));
    const float label_w = text_width(label_font, title);
    const float label_h = label_font->FontSize * label_font->Scale;
    const float gap = px(4.0f);
    const LucideImage chevron =
        is_current ? lucide_icon(order == SortOrder::Asc ? "chevron-up" : "chevron-down", palette.primary, scaled_points(11.0f)) : LucideImage{};
    // At least the height of a standard frame, so the clickable area is no thinner than that when
    // the text is small.
    const float height = std::max(ImGui::GetFrameHeight(), label_h);
    const float width = label_w + (is_current ? gap + chevron.size : 0.0f);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 max(pos.x + width, pos.y + height);
    // Drawing through the draw list does not move the layout cursor; this call reserves the
    // title's space in its cell.
    ImGui::ItemSize(ImVec2(width, height));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const float mid_y = pos.y + height * 0.5f;
    draw_list->AddText(label_font, label_h, ImVec2(pos.x, std::floor(mid_y - label_h * 0.5f)), is_current ? palette.text : palette.text_muted,
                       title.data(), title.data() + title.size());
    if (is_current) draw_lucide_image(draw_list, ImVec2(pos.x + label_w + gap, mid_y - chevron.size * 0.5f), chevron);
    // The title's text makes the id within this scope, which keeps it apart from other ids made
    // from the same text in the table.
    ImGui::PushID("sort");
    const WidgetResponse response = interact_with_rect(ImGui::GetID(title.data(), title.data() + title.size()), pos, max);
    ImGui::PopID();
    return response.clicked;
}

// The header row: the four titles; the clicked column, if any.
std::optional<SortColumn> show_list_header(const ThemePalette& palette, SortColumn current, SortOrder order) {
    std::optional<SortColumn> clicked;
    // The Headers flag makes ImGui fill the row with TableHeaderBg, which show_details_listing
    // sets to transparent.
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, scaled(header_height));
    for (int c = 0; c < 4; ++c) {
        ImGui::TableSetColumnIndex(c);
        if (sort_header_button(palette, columns[c].title.get(), columns[c].column, current, order)) clicked = columns[c].column;
    }
    return clicked;
}

// The row's type icon: the theme's icon of the type at 16 points, else the line icon at 14 (at the
// default text size).
float draw_type_icon(FileIconTextures* file_icons, const FileEntry& e, ImVec2 pos, float mid_y) {
    const std::string extension = e.extension();
    // The parent entry, missing textures and a type without a theme icon all end at the line icon
    // below.
    if (!e.is_parent && file_icons != nullptr) {
        if (std::optional<Texture> icon = shell_file_type_icon(*file_icons, e.is_dir, extension, false)) {
            const float side = scaled(16.0f);
            const ImVec2 min(pos.x, std::floor(mid_y - side * 0.5f));
            ImGui::GetWindowDrawList()->AddImage(icon->id, min, ImVec2(min.x + side, min.y + side));
            record_text_item("##type_icon", extension, min, ImVec2(min.x + side, min.y + side));
            // The drawn width is returned, so the caller can place the name after either kind of
            // icon.
            return side;
        }
    }
    const FileTypeEmoji emoji = file_type_emoji(e.is_dir, e.is_parent, extension);
    const LucideImage image = lucide_icon(file_type_icon_name(e.is_dir, e.is_parent, extension), emoji.colour, scaled_points(14.0f));
    const ImVec2 at(pos.x, mid_y - image.size * 0.5f);
    draw_lucide_image(ImGui::GetWindowDrawList(), at, image);
    record_text_item("##type_icon", extension, at, ImVec2(at.x + image.size, at.y + image.size));
    return image.size;
}

// What the rows of one frame share. It holds references, so it must not outlive the
// show_details_listing call that fills it; the rows write their results into events, areas and
// measured.
struct RowContext {
    PaneViewContext& context;
    Tab& tab;
    const ThemePalette& palette;
    RowEvents& events;
    PaneHitAreas& areas;
    MeasuredWidths& measured;
    ImGuiID drag_state;
    bool remote = false;
    bool archive = false;
};

// One row of the body, for the entry at `position`.
void show_details_row(RowContext& rc, std::size_t position) {
    // The position is an index into tab.entries, not the row number on screen. The cursor, the
    // widget id and the hit areas use the same index, so filtering does not shift them.
    const FileEntry& e = rc.tab.entries[position];
    const PathString path = e.path();
    // The parent entry is never drawn as selected, though it can still be highlighted as the
    // cursor.
    const bool selected = !e.is_parent && !rc.tab.selection.empty() && rc.tab.selection.contains_normalized(path);
    const bool highlighted = selected || position == rc.tab.cursor;
    const bool favorite = entry_is_favorite(rc.context.favorites, e);
    const ImU32 name_colour = e.is_dir || e.is_parent ? rc.palette.text_muted : rc.palette.text;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = scaled(row_height);

    // The height with its padding must equal details_row_pitch(), on which the clipper and the
    // scroll position are computed.
    ImGui::TableNextRow(ImGuiTableRowFlags_None, height + 2.0f * style.CellPadding.y);
    ImGui::TableSetColumnIndex(0);
    ImGui::PushID(static_cast<int>(position));
    // The cell's corner and right edge are read before the Selectable, which moves the layout
    // cursor.
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float name_max_x = cell.x + ImGui::GetContentRegionAvail().x;
    const float mid_y = cell.y + height * 0.5f;

    // The whole row is one target; a highlighted row keeps its fill under the pointer.
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    if (highlighted) {
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, fill);
    }
    ListingItemResponse response;
    // Submitted before the texts and icons, so its fill lies beneath them. Its own label is
    // hidden; the row's contents are painted over it.
    response.clicked = ImGui::Selectable("##row", highlighted, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                                         ImVec2(0.0f, height));
    if (highlighted) ImGui::PopStyleColor(2);
    // Hovering counts even while a popup is open, so a right click on another row is noticed while
    // a context menu is showing.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    response.held = ImGui::IsItemActive();
    response.double_clicked = response.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    response.secondary_clicked = response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    response.min = ImGui::GetItemRectMin();
    response.max = ImGui::GetItemRectMax();
    // Filled only for the rows drawn, with the entry's position beside its rectangle.
    rc.areas.rows.emplace_back(position, row_rect(response.min, response.max));
    report_listing_item(rc.context, rc.tab, position, e, favorite, response, rc.palette, rc.drag_state, rc.events);

    // Name: icon, star, name cut short at the column's edge.
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // From here x moves right past each mark that is present, and the name gets what remains up to
    // name_max_x.
    float x = cell.x + draw_type_icon(rc.context.file_icons, e, cell, mid_y) + style.ItemSpacing.x;
    if (rc.remote && e.is_link) {
        // The link mark: a link to a folder is drawn as a folder, a broken link as a file, both with it.
        const LucideImage mark = lucide_icon("corner-down-right", rc.palette.text_muted, scaled_points(11.0f));
        const ImVec2 at(x, mid_y - mark.size * 0.5f);
        draw_lucide_image(draw_list, at, mark);
        // Registers the mark's rectangle as an item without moving the layout; NoNav keeps
        // keyboard navigation from stopping on it.
        ImGui::ItemAdd(ImRect(at, ImVec2(at.x + mark.size, at.y + mark.size)), ImGui::GetID("##link"), nullptr, ImGuiItemFlags_NoNav);
        x += mark.size + style.ItemSpacing.x;
    }
    if (favorite) {
        const LucideImage star = lucide_icon("star", rc.palette.primary, scaled_points(11.0f));
        draw_lucide_image(draw_list, ImVec2(x, mid_y - star.size * 0.5f), star);
        x += star.size + style.ItemSpacing.x;
    }
    ImFont* body = text_style_font(TextStyle::Body);
    const float body_h = body->FontSize * body->Scale;
    draw_text_ellipsis(draw_list, body, ImVec2(x, mid_y - body_h * 0.5f), name_max_x, name_colour, e.name);
    // The recorded rectangle ends where the visible text does: from x 50 with the edge at 150, a
    // name 200 wide is recorded from 50 to 150. Marks that push x past the edge give a width of
    // zero, not a negative one.
    record_text_item("##name", e.name, ImVec2(x, mid_y - body_h * 0.5f),
                     ImVec2(std::max(x, std::min(name_max_x, x + text_width(body, e.name))), mid_y + body_h * 0.5f));

    ImFont* mono = font(FontFamily::GeistMonoMedium, scaled_points(cell_text_size));
    const float mono_h = mono->FontSize * mono->Scale;
    const float text_y = std::floor(mid_y - mono_h * 0.5f);

    // Extension.
    ImGui::TableSetColumnIndex(1);
    if (!e.is_dir && !e.is_parent) {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        draw_text_ellipsis(ImGui::GetWindowDrawList(), mono, ImVec2(pos.x, text_y), pos.x + ImGui::GetContentRegionAvail().x,
                           rc.palette.text_muted, e.extension());
    }

    // Size, at the right edge of its cell.
    ImGui::TableSetColumnIndex(2);
    {
        std::string text;
        ImU32 colour = rc.palette.text_muted;
        // The parent entry has no size, so text stays empty and the cell blank.
        if (e.is_parent) {
        } else if (!e.is_dir) {
            text = format_size(e.size);
            colour = rc.palette.text;
        } else if (rc.remote || rc.archive) {
            // Sizes are requested for local folders alone; in remote and archive tabs this text
            // stands in for them.
            text = tr(pane_texts::folder_size_unknown);
        } else if (const std::optional<LocalPath> folder = LocalPath::from_text(path)) {
            // Requested while drawing, so this call is made just for folders the clipper brings
            // into view. Until a size is there the cell shows three dots.
            const std::optional<std::uint64_t> size = request_folder_size(rc.context.folder_sizes, rc.context.repaint, *folder);
            text = size ? format_size(*size) : std::string("...");
        }
        if (!text.empty()) {
            const float w = text_width(mono, text);
            // Recorded even when wider than the column: a text of 100 pixels in a column of 86
            // runs over to the left in this frame and gets a column of 100 in the next.
            rc.measured.size = std::max(rc.measured.size, w);
            const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            ImGui::GetWindowDrawList()->AddText(mono, mono_h, ImVec2(std::floor(right - w), text_y), colour, text.c_str());
            record_text_item("##size", text, ImVec2(std::floor(right - w), text_y), ImVec2(right, text_y + mono_h));
        }
    }

    // Modified, at the right edge of its cell.
    ImGui::TableSetColumnIndex(3);
    if (e.modified) {
        const std::string text = format_modified_time(*e.modified);
        const float w = text_width(mono, text);
        rc.measured.modified = std::max(rc.measured.modified, w);
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        ImGui::GetWindowDrawList()->AddText(mono, mono_h, ImVec2(std::floor(right - w), text_y), rc.palette.text_muted, text.c_str());
    }
    ImGui::PopID();
}

// Half the item spacing on either side of a cell leaves about one full spacing between neighbours.
// The listing pushes this value as CellPadding and the pitch is computed from it, so both must
// keep using this function.
ImVec2 details_cell_padding() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImVec2(std::floor(style.ItemSpacing.x * 0.5f), std::floor(style.ItemSpacing.y * 0.5f));
}
// With a row of 20 pixels and a vertical item spacing of 4, the padding is 2 and the pitch 24.
float details_row_pitch() { return scaled(row_height) + 2.0f * details_cell_padding().y; }
float details_header_height() { return std::max(scaled(header_height), ImGui::GetFrameHeight()) + 2.0f * details_cell_padding().y; }

}  // namespace

// With a pitch of 24 and a header of 26 this gives 26 + 3 * 24 = 98 pixels.
float details_listing_min_height() { return details_header_height() + min_shown_rows * details_row_pitch(); }

ListingRequests show_details_listing(Tab& tab, Side side, const ThemePalette& palette, PaneViewContext& context) {
    PaneHitAreas& areas = pane_hit_areas_for_drawing(side);
    const ImGuiIO& io = ImGui::GetIO();
    ListingRequests requests;
    requests.ctrl = io.KeyCtrl;
    requests.shift = io.KeyShift;

    // Comes before shown_entries(), whose positions index tab.entries and would point at other
    // entries after a re-sort.
    resort_by_folder_size_if_changed(tab, context.folder_sizes, context.repaint);

    const ShownEntries& shown = shown_entries(tab);
    // Remembered now, so the flag is cleared after the table only if this frame saw it set.
    const bool scroll_request = tab.scroll_to_cursor;
    const SortColumn sort_column = tab.sort_column;
    const SortOrder sort_order = tab.sort_order;
    RowEvents& events = requests.events;
    std::optional<SortColumn> header_click;

    // The storage of the surrounding window. The table scrolls in a window with a storage of its
    // own, so the widths are read before BeginTable and written after EndTable through this
    // pointer.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID size_key = ImGui::GetID("##details_size_width");
    const ImGuiID modified_key = ImGui::GetID("##details_modified_width");
    const ImGuiID drag_state = ImGui::GetID("##details_drag");

    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 cell_padding = details_cell_padding();
    const float pitch = details_row_pitch();
    const float header_h = details_header_height();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float content_h = header_h + pitch * static_cast<float>(shown.positions.size());
    const bool scrolls = content_h > avail.y;
    // A list too long for its pane keeps the header and three rows even if that is taller than the
    // pane: with 60 pixels available and a minimum of 98, the table is 98 high.
    const float outer_h = scrolls ? std::max(avail.y, details_listing_min_height()) : avail.y;

    // The widest text of the previous frame counts, or zero in the first one, which leaves the
    // base width. The column narrows again once the wide text is out of view.
    const float size_w = std::max({scaled(size_width), storage->GetFloat(size_key, 0.0f), scaled(size_min_width)});
    const float modified_w = std::max({scaled(modified_width), storage->GetFloat(modified_key, 0.0f), scaled(modified_min_width)});
    const float inner_w = avail.x - (scrolls ? style.ScrollbarSize : 0.0f);
    // The name takes what the other columns leave. At a scale of 1 with a spacing of 8, an inner
    // width of 600 gives 600 - 282 - 24 = 294, while 400 would give 94 and is raised to 140. The
    // base widths are subtracted, so a widened Size or Modified column does not narrow the name.
    const float name_w =
        std::max(scaled(name_min_width), inner_w - scaled(ext_width + size_width + modified_width) - 3.0f * style.ItemSpacing.x);

    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, cell_padding);
    ImGui::PushStyleColor(ImGuiCol_TableHeaderBg, transparent_colour);
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_ScrollX | ImGuiTableFlags_SizingFixedFit |
                                      ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_NoPadOuterX;
    MeasuredWidths measured;
    // Separate ids keep the scroll positions of the two panes apart. EndTable belongs inside this
    // branch, as ImGui wants it only when BeginTable returned true.
    if (ImGui::BeginTable(side == Side::Left ? "##details_left" : "##details_right", 4, flags, ImVec2(avail.x, outer_h))) {
        // The rows keep their drag report in the table's scrolling window: cleared there.
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) ImGui::GetStateStorage()->SetBool(drag_state, false);
        // Keeps the header row in place while the rows scroll. ImGui needs this and the column
        // setups before the first row.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, name_w);
        ImGui::TableSetupColumn("ext", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize, scaled(ext_width));
        // NoClip lets a text wider than the column show in full during the one frame before the
        // column is widened.
        ImGui::TableSetupColumn("size", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize | ImGuiTableColumnFlags_NoClip,
                                size_w);
        ImGui::TableSetupColumn("modified", ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize | ImGuiTableColumnFlags_NoClip,
                                modified_w);
        header_click = show_list_header(palette, sort_column, sort_order);
        if (scroll_request) {
            // The cursor's row as filtered stands in the middle of the view.
            if (const std::optional<std::size_t> row = shown_row_of(shown, tab.cursor)) {
                // The header covers the top of the window, so the middle is taken of what lies
                // below it. With 240 pixels visible and a pitch of 24, row 20 scrolls to 480 + 12
                // - 120 = 372; for the first rows the result would be negative and becomes 0.
                const float visible = ImGui::GetWindowHeight() - header_h;
                ImGui::SetScrollY(std::max(0.0f, static_cast<float>(*row) * pitch + pitch * 0.5f - visible * 0.5f));
            }
        }

        RowContext rc{context, tab, palette, events, areas, measured, drag_state, remote_of(tab) != nullptr, archive_of(tab) != nullptr};
        ImGuiListClipper clipper;
        // The clipper is told the pitch and so works out the visible rows without measuring one; a
        // row of another height would put the scroll range and the rows out of step.
        clipper.Begin(static_cast<int>(shown.positions.size()), pitch);
        while (clipper.Step()) {
            // Maps the row on screen to the entry it shows, through the filtered positions.
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) show_details_row(rc, shown.positions[static_cast<std::size_t>(r)]);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // Stored even when no row was measured: the zero brings the column back to its base width.
    storage->SetFloat(size_key, measured.size);
    storage->SetFloat(modified_key, measured.modified);

    // After the table: its scroll request is spent, then the header click; the rows' reports follow.
    if (scroll_request) tab.scroll_to_cursor = false;
    if (header_click) {
        // A click on the current column turns the order round; another column starts in ascending
        // order.
        if (*header_click == tab.sort_column) {
            tab.sort_order = tab.sort_order == SortOrder::Asc ? SortOrder::Desc : SortOrder::Asc;
        } else {
            tab.sort_column = *header_click;
            tab.sort_order = SortOrder::Asc;
        }
        // Held back until the table is finished, because loading may replace the entries that the
        // rows above were reading.
        load_location(tab, context.show_hidden);
    }
    return requests;
}

}  // namespace quennel
