// Index of this file:
// [SECTION] Shared pieces
// [SECTION] Header and breadcrumbs
// [SECTION] Entry list
// [SECTION] Treemap
// [SECTION] The window
#include "tools/disk_usage_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/text.h"
#include "tools/disk_usage_texts.h"
#include "ui/file_type_icons.h"
#include "ui/lucide.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Shared pieces
//-----------------------------------------------------------------------------

namespace {

ImU32 opaque(std::uint32_t rgb_value) { return IM_COL32((rgb_value >> 16) & 0xFF, (rgb_value >> 8) & 0xFF, rgb_value & 0xFF, 255); }

const ImU32 usage_background = opaque(usage_background_rgb);
const ImU32 folder_outline = IM_COL32(0, 0, 0, 180);

// The sizes (points) of the entry list's texts and icons.
constexpr float entry_size_points = 11.0f;
constexpr float entry_share_points = 10.5f;
constexpr float entry_name_points = 12.0f;
constexpr float entry_icon_points = 13.0f;

// The fonts and the icon raster of the entry list, asked for from the window's first frame on, so
// that they are baked while the scan runs and not in the frame after the tree arrives (a rebuild of
// the atlas takes tens of milliseconds).
void ask_for_entry_fonts() {
    font(FontFamily::GeistMonoMedium, entry_size_points);
    font(FontFamily::GeistMonoMedium, entry_share_points);
    font(FontFamily::Proportional, entry_name_points);
    lucide_icon("folder", IM_COL32_WHITE, entry_icon_points);
}

ImVec2 text_size(ImFont* f, std::string_view text) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

bool plain_button(const ThemePalette& palette, std::string_view label) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4.0f));
    const bool clicked = icon_text_button(palette.clear, palette.text, {}, label).clicked;
    ImGui::PopStyleVar();
    return clicked;
}

// The box of the body without a list: a message in its middle.
void message_box(ImVec2 size, const ThemePalette& palette, std::string_view message) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), usage_background, px(3.0f));
    ImFont* f = font(FontFamily::Proportional, 13.0f);
    const ImVec2 text = text_size(f, message);
    draw_list->AddText(f, f->FontSize, ImVec2(pos.x + (size.x - text.x) * 0.5f, pos.y + (size.y - text.y) * 0.5f), palette.text_muted,
                       message.data(), message.data() + message.size());
}

// The icon and its colour of a list entry.
struct EntryLook {
    std::string_view icon;
    ImU32 colour;
};

EntryLook entry_look(const DiskUsageNode& node, const ThemePalette& palette) {
    if (node.is_folder) return {"folder", palette.accent};
    const std::string ext = usage_extension(node.name);
    if (ext.empty()) return {"file-text", opaque(usage_no_extension_rgb)};
    return {file_type_icon_name(false, false, ext), opaque(usage_entry_rgb(node.name))};
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Header and breadcrumbs
//-----------------------------------------------------------------------------

void show_disk_usage_header(const DiskUsageState& state, const ThemePalette& palette, DiskUsageRequests& requests) {
    if (state.scanning) {
        show_spinner(palette.primary, ImGui::GetFrameHeight());
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const std::string progress =
            fill(tr(disk_usage_texts::scanning_progress), {std::to_string(state.files_scanned), format_size(state.bytes_scanned)});
        wrapped_text_in(palette.text, progress);
        record_text_item("##job_status", progress);
        same_line_if_fits(primary_button_size(tr(disk_usage_texts::cancel)).x);
        if (plain_button(palette, tr(disk_usage_texts::cancel))) requests.cancel = true;
    } else if (state.tree) {
        ImGui::AlignTextToFramePadding();
        const std::string totals = fill(tr(disk_usage_texts::totals), {format_size(state.tree->size), std::to_string(state.node_count)});
        wrapped_text_in(palette.text, totals);
        record_text_item("##job_status", totals);
        if (const std::string unreadable = usage_unreadable_text(state.unreadable); !unreadable.empty()) {
            same_line_if_fits(ImGui::CalcTextSize(unreadable.c_str()).x);
            text_in(palette.danger, unreadable);
            if (ImGui::IsItemHovered()) {
                const std::string tip = usage_unreadable_tooltip(state.unreadable);
                ImGui::SetTooltip("%s", tip.c_str());
            }
        }
        same_line_if_fits(primary_button_size(tr(disk_usage_texts::rescan)).x);
        if (plain_button(palette, tr(disk_usage_texts::rescan))) requests.rescan = true;
    }
}

void show_disk_usage_breadcrumbs(const DiskUsageState& state, const ThemePalette& palette, DiskUsageRequests& requests) {
    if (!state.tree) {
        // Their line is kept, so that the body has its size before the tree arrives.
        ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
        return;
    }
    const std::vector<UsageCrumb> crumbs = zoom_path_crumbs(*state.tree, state.zoom_path);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(px(4.0f), ImGui::GetStyle().ItemSpacing.y));
    // A crumb that does not fit after the one before goes to the next line.
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            text_in(palette.text_muted, ">");
            same_line_if_fits(ImGui::CalcTextSize(crumbs[i].name.c_str()).x);
        }
        ImGui::PushID(static_cast<int>(i));
        if (i + 1 < crumbs.size()) {
            // A link: the name in the link colour, underlined while hovered.
            const std::string& name = crumbs[i].name;
            const ImVec2 size = ImGui::CalcTextSize(name.c_str());
            const ImVec2 pos = ImGui::GetCursorScreenPos();
            if (ImGui::InvisibleButton(name.c_str(), size)) requests.zoom_path = crumbs[i].index_path;
            const bool hovered = ImGui::IsItemHovered();
            ImDrawList* draw_list = ImGui::GetWindowDrawList();
            draw_list->AddText(pos, palette.primary, name.c_str());
            if (hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                draw_list->AddLine(ImVec2(pos.x, pos.y + size.y), ImVec2(pos.x + size.x, pos.y + size.y), palette.primary);
            }
        } else {
            text_in(palette.text, crumbs[i].name);
        }
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

//-----------------------------------------------------------------------------
// [SECTION] Entry list
//-----------------------------------------------------------------------------

namespace {

// The least room a name keeps beside the figures (more when the row has it).
constexpr float entry_name_least = 48.0f;

// Size, share bar, percentage and the apparent size (muted), right-aligned from `right`, as many of
// them as leave `least_left` free: the apparent size goes first, then the percentage, then the bar;
// the size always stays. The left end of what was drawn.
float show_disk_usage_entry_figures(const DiskUsageNode& child, std::uint64_t folder_size, ImU32 bar_colour, ImVec2 row_min, float right,
                                    float row_h, float least_left, const ThemePalette& palette) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const std::string size_text = format_size(child.size);
    ImFont* size_font = font(FontFamily::GeistMonoMedium, entry_size_points);
    const ImVec2 size_ext = text_size(size_font, size_text);
    float x = right - size_ext.x;
    draw_list->AddText(size_font, size_font->FontSize, ImVec2(x, row_min.y + (row_h - size_ext.y) * 0.5f), palette.text, size_text.c_str());
    record_text_item("##usage_size", size_text, ImVec2(x, row_min.y), ImVec2(right, row_min.y + row_h));

    const float share = usage_share(child.size, folder_size);
    const float bar_w = px(44.0f), bar_h = px(8.0f);
    if (x - px(6.0f) - bar_w < least_left) return x;
    x -= px(6.0f) + bar_w;
    const float bar_y = row_min.y + (row_h - bar_h) * 0.5f;
    const float filled = bar_w * std::clamp(share, 0.0f, 1.0f);
    if (filled > 0.0f) draw_list->AddRectFilled(ImVec2(x, bar_y), ImVec2(x + filled, bar_y + bar_h), bar_colour, px(2.0f));

    ImFont* small_font = font(FontFamily::GeistMonoMedium, entry_share_points);
    const auto muted = [&](const std::string& text, float gap) {
        const ImVec2 ext = text_size(small_font, text);
        if (x - gap - ext.x < least_left) return false;
        x -= gap + ext.x;
        draw_list->AddText(small_font, small_font->FontSize, ImVec2(x, row_min.y + (row_h - ext.y) * 0.5f), palette.text_muted, text.c_str());
        return true;
    };
    if (muted(usage_share_text(share), px(6.0f))) muted(format_size(child.apparent_size), px(8.0f));
    return x;
}

// One row: icon and name at the left, the figures at the right; a narrow row keeps room for a part
// of the name, dropping figures.
void show_disk_usage_entry(const DiskUsageNode& child, std::uint64_t folder_size, ImVec2 min, ImVec2 max, const ThemePalette& palette) {
    const EntryLook look = entry_look(child, palette);
    const float row_h = max.y - min.y;
    const float margin = px(6.0f);
    const LucideImage icon = lucide_icon(look.icon, look.colour, entry_icon_points);
    ImFont* name_font = font(FontFamily::Proportional, entry_name_points);
    const float name_x = min.x + margin + icon.size + px(5.0f);
    const std::string name = usage_name_text(child);
    const float name_w = text_size(name_font, name).x;
    const float least_left = name_x + std::min(name_w, px(entry_name_least)) + px(6.0f);
    const float figures_x = show_disk_usage_entry_figures(child, folder_size, look.colour, min, max.x - margin, row_h, least_left, palette);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 icon_at(min.x + margin, min.y + (row_h - icon.size) * 0.5f);
    draw_lucide_image(draw_list, icon_at, icon);
    record_text_item("##usage_icon", look.icon, icon_at, ImVec2(icon_at.x + icon.size, icon_at.y + icon.size));
    const float name_y = min.y + (row_h - name_font->FontSize) * 0.5f;
    const float name_end = std::max(name_x, std::min(name_x + name_w, figures_x - px(6.0f)));
    draw_list->PushClipRect(ImVec2(name_x, min.y), ImVec2(name_end, max.y), true);
    draw_list->AddText(name_font, name_font->FontSize, ImVec2(name_x, name_y), palette.text, name.c_str());
    draw_list->PopClipRect();
    record_text_item("##usage_name", name, ImVec2(name_x, min.y), ImVec2(name_end, max.y));
}

void show_disk_usage_entry_row(const UsageFolder& folder, std::size_t k, const ThemePalette& palette, DiskUsageRequests& requests) {
    const DiskUsageNode& child = folder.node->children[k];
    ImGui::PushID(static_cast<int>(k));
    const ImVec2 size(ImGui::GetContentRegionAvail().x, px(24.0f));
    const WidgetResponse row = interactive_item(ImGui::GetID("##usage_row"), size);
    if (row.hovered) {
        ImGui::GetWindowDrawList()->AddRectFilled(row.min, row.max, palette.hover, px(3.0f));
        const std::string tip = usage_entry_tooltip_text(child);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    if (row.clicked && child.is_folder) {
        std::vector<std::uint32_t> path = folder.index_path;
        path.push_back(static_cast<std::uint32_t>(k));
        requests.zoom_path = std::move(path);
    }
    show_disk_usage_entry(child, folder.node->size, row.min, row.max, palette);
    ImGui::PopID();
}

void show_disk_usage_rows(const UsageFolder& folder, const ThemePalette& palette, DiskUsageRequests& requests) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(folder.node->children.size()), px(24.0f));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k)
            show_disk_usage_entry_row(folder, static_cast<std::size_t>(k), palette, requests);
    }
}

void show_disk_usage_rows_layout(const UsageFolder& folder, ImVec2 size, const ThemePalette& palette, DiskUsageRequests& requests) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), usage_background, px(3.0f));
    const float margin = px(2.0f);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + margin, pos.y + margin));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("usage_list", ImVec2(size.x - margin * 2.0f, size.y - margin * 2.0f), false);
    show_disk_usage_rows(folder, palette, requests);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Treemap
//-----------------------------------------------------------------------------

namespace {

bool contains(const TreemapRect& r, ImVec2 p) { return p.x >= r.min_x && p.x <= r.max_x && p.y >= r.min_y && p.y <= r.max_y; }

}  // namespace

// The filled cells of one layout as vertices and indices, made once through a scratch draw list
// with the same calls a frame would make, so that a frame copies them instead of building a shape
// per cell: the frame's cost does not grow with the number of cells. Each chunk's indices start at 0
// and stay below 16 bits. (The folder outlines are drawn from their bars, draw_treemap_bars.)
struct TreemapMesh {
    struct Chunk {
        std::vector<ImDrawVert> vertices;  // relative to the treemap's origin
        std::vector<ImDrawVert> placed;    // the same at `origin`
        std::vector<ImDrawIdx> indices;
    };
    // What the vertices depend on besides the cells.
    struct Key {
        std::uint64_t layouts = 0;
        float scale = 0.0f;
        ImDrawListFlags flags = 0;
        const ImDrawListSharedData* shared = nullptr;
        float white_u = 0.0f;
        float white_v = 0.0f;
        const ImVec4* line_uvs = nullptr;
        float circle_error = 0.0f;
        bool operator==(const Key&) const = default;
    };
    Key key;
    bool valid = false;
    std::vector<Chunk> chunks;
    bool placed = false;
    ImVec2 origin;  // where the placed vertices are
    std::uint64_t builds = 0;
    // The last hover test: the point (in layout points) and the cell found there.
    std::uint64_t hover_layouts = 0;
    ImVec2 hover_point{-FLT_MAX, -FLT_MAX};
    std::size_t hovered = 0;
};

namespace {

// Vertices of one chunk: few enough that a chunk's indices fit ImDrawIdx, whatever one shape adds.
constexpr int treemap_chunk_vertices = 60000;

TreemapMesh::Key treemap_mesh_key(const DiskUsageState& state, const ImDrawList& draw_list, float scale) {
    const ImDrawListSharedData* shared = draw_list._Data;
    return TreemapMesh::Key{
        state.treemap.layouts,        scale, draw_list.Flags, shared, shared->TexUvWhitePixel.x, shared->TexUvWhitePixel.y, shared->TexUvLines,
        shared->CircleSegmentMaxError};
}

void build_treemap_mesh(TreemapMesh& mesh, const std::vector<TreemapPaint>& paint, const ImDrawList& target, float scale) {
    mesh.chunks.clear();
    ImDrawList scratch(target._Data);
    const auto restart = [&] {
        scratch._ResetForNewFrame();
        scratch.Flags = target.Flags;
        scratch.PushClipRect(ImVec2(-FLT_MAX, -FLT_MAX), ImVec2(FLT_MAX, FLT_MAX));
        scratch.PushTextureID(target._CmdHeader.TextureId);
    };
    const auto flush = [&] {
        if (scratch.VtxBuffer.Size == 0) return;
        TreemapMesh::Chunk chunk;
        chunk.vertices.assign(scratch.VtxBuffer.begin(), scratch.VtxBuffer.end());
        chunk.indices.assign(scratch.IdxBuffer.begin(), scratch.IdxBuffer.end());
        mesh.chunks.push_back(std::move(chunk));
        restart();
    };
    const auto at = [&](float x, float y) { return ImVec2(x * scale, y * scale); };
    const auto room = [&] {
        if (scratch.VtxBuffer.Size >= treemap_chunk_vertices) flush();
    };
    restart();
    const float rounding = px(1.0f);
    for (const TreemapPaint& p : paint) {
        if (!p.filled) continue;
        scratch.AddRectFilled(at(p.rect.min_x, p.rect.min_y), at(p.rect.max_x, p.rect.max_y), opaque(p.rgb), rounding);
        room();
    }
    flush();
    ++mesh.builds;
}

// Appends the mesh to the draw list at the origin (its vertices are placed there first when the
// treemap moved since the last frame).
void draw_treemap_mesh(ImDrawList& draw_list, TreemapMesh& mesh, ImVec2 origin) {
    if (!mesh.placed || mesh.origin.x != origin.x || mesh.origin.y != origin.y) {
        for (TreemapMesh::Chunk& chunk : mesh.chunks) {
            chunk.placed = chunk.vertices;
            for (ImDrawVert& v : chunk.placed) {
                v.pos.x += origin.x;
                v.pos.y += origin.y;
            }
        }
        mesh.origin = origin;
        mesh.placed = true;
    }
    for (const TreemapMesh::Chunk& chunk : mesh.chunks) {
        const int vertex_count = static_cast<int>(chunk.vertices.size());
        const int index_count = static_cast<int>(chunk.indices.size());
        draw_list.PrimReserve(index_count, vertex_count);
        const auto base = static_cast<ImDrawIdx>(draw_list._VtxCurrentIdx);  // after the reserve: it may start a new command
        std::memcpy(draw_list._VtxWritePtr, chunk.placed.data(), chunk.placed.size() * sizeof(ImDrawVert));
        ImDrawIdx* idx = draw_list._IdxWritePtr;
        for (const ImDrawIdx i : chunk.indices) *idx++ = static_cast<ImDrawIdx>(base + i);
        draw_list._VtxWritePtr += vertex_count;
        draw_list._IdxWritePtr += index_count;
        draw_list._VtxCurrentIdx += static_cast<unsigned int>(vertex_count);
    }
}

// Appends the outline bars at the origin, each the quad PrimRect makes, in runs whose vertices fit
// a command's 16-bit indices: a few values a bar, fewer to read than the quads they become.
void draw_treemap_bars(ImDrawList& draw_list, const std::vector<TreemapOutlineBar>& bars, ImVec2 origin) {
    constexpr std::size_t bars_a_run = treemap_chunk_vertices / 4;
    const ImVec2 uv = draw_list._Data->TexUvWhitePixel;
    for (std::size_t next = 0; next < bars.size();) {
        const std::size_t run = std::min(bars.size() - next, bars_a_run);
        draw_list.PrimReserve(static_cast<int>(run * 6), static_cast<int>(run * 4));
        ImDrawVert* vtx = draw_list._VtxWritePtr;
        ImDrawIdx* idx = draw_list._IdxWritePtr;
        auto first = static_cast<ImDrawIdx>(draw_list._VtxCurrentIdx);  // after the reserve: it may start a new command
        for (const std::size_t end = next + run; next < end; ++next) {
            const TreemapOutlineBar& bar = bars[next];
            const float x0 = bar.min_x + origin.x, y0 = bar.min_y + origin.y, x1 = bar.max_x + origin.x, y1 = bar.max_y + origin.y;
            vtx[0] = ImDrawVert{ImVec2(x0, y0), uv, folder_outline};
            vtx[1] = ImDrawVert{ImVec2(x1, y0), uv, folder_outline};
            vtx[2] = ImDrawVert{ImVec2(x1, y1), uv, folder_outline};
            vtx[3] = ImDrawVert{ImVec2(x0, y1), uv, folder_outline};
            idx[0] = first;
            idx[1] = static_cast<ImDrawIdx>(first + 1);
            idx[2] = static_cast<ImDrawIdx>(first + 2);
            idx[3] = first;
            idx[4] = static_cast<ImDrawIdx>(first + 2);
            idx[5] = static_cast<ImDrawIdx>(first + 3);
            vtx += 4;
            idx += 6;
            first = static_cast<ImDrawIdx>(first + 4);
        }
        draw_list._VtxWritePtr = vtx;
        draw_list._IdxWritePtr = idx;
        draw_list._VtxCurrentIdx += static_cast<unsigned int>(run * 4);
    }
}

// The last childless cell holding the point, paint.size() for none; the answer of the last frame
// when neither the layout nor the point changed.
std::size_t hovered_cell(TreemapMesh& mesh, std::uint64_t layouts, const std::vector<TreemapPaint>& paint, ImVec2 local) {
    if (mesh.hover_layouts == layouts && mesh.hover_point.x == local.x && mesh.hover_point.y == local.y && mesh.hovered <= paint.size())
        return mesh.hovered;
    std::size_t hovered = paint.size();
    for (std::size_t i = paint.size(); i-- > 0;) {
        if (paint[i].filled && contains(paint[i].rect, local)) {
            hovered = i;
            break;
        }
    }
    mesh.hover_layouts = layouts;
    mesh.hover_point = local;
    mesh.hovered = hovered;
    return hovered;
}

void show_disk_usage_frame_contents(DiskUsageState& state, const UsageFolder& folder, ImVec2 size, DiskUsageRequests& requests) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const WidgetResponse area = interactive_item(ImGui::GetID("##usage_treemap"), size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), usage_background, px(3.0f));
    // Laid out in points (the thresholds are points), drawn at the zoom.
    const float scale = px(1.0f);
    const std::vector<TreemapCell>& cells =
        treemap_cells(state.treemap, *folder.node, folder.index_path, state.tree_generation, size.x / scale, size.y / scale);

    const std::vector<TreemapPaint>& paint = treemap_paint_of(state, cells);
    if (!state.treemap_mesh) state.treemap_mesh = std::make_shared<TreemapMesh>();
    TreemapMesh& mesh = *state.treemap_mesh;
    const TreemapMesh::Key key = treemap_mesh_key(state, *draw_list, scale);
    if (!mesh.valid || !(mesh.key == key)) {
        build_treemap_mesh(mesh, paint, *draw_list, scale);
        mesh.placed = false;
        mesh.key = key;
        mesh.valid = true;
    }
    draw_treemap_mesh(*draw_list, mesh, origin);
    draw_treemap_bars(*draw_list, treemap_bars_of(state, scale), origin);

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ImVec2 local((mouse.x - origin.x) / scale, (mouse.y - origin.y) / scale);
    if (area.hovered) {
        const std::size_t hovered = hovered_cell(mesh, state.treemap.layouts, paint, local);
        if (hovered < paint.size()) {
            const std::string path = usage_node_path(state.root_path, *state.tree, cells[hovered].index_path);
            const std::string tip = usage_tooltip_text(*cells[hovered].node, folder.node->size, path);
            ImGui::SetTooltip("%s", tip.c_str());
        }
    }
    // One zoom per press: the press zooms, the release then falls on the new layout.
    if (area.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        std::size_t target = paint.size();
        for (std::size_t i = 0; i < paint.size(); ++i) {
            if (paint[i].folder && contains(paint[i].rect, local)) target = i;
        }
        if (target < paint.size()) requests.zoom_path = cells[target].index_path;
    }
}

// Where the entry list and the treemap go in the body: the list's width and the treemap's size.
struct UsageBodyLayout {
    float list_width = 0.0f;
    float gap = 0.0f;
    ImVec2 map;
};

UsageBodyLayout usage_body_layout(ImVec2 body) {
    UsageBodyLayout layout;
    layout.list_width = px(disk_usage_list_width(body.x / px(1.0f)));
    layout.gap = px(6.0f);
    layout.map = ImVec2(std::max(body.x - layout.list_width - layout.gap, 1.0f), body.y);
    return layout;
}

}  // namespace

void show_disk_usage_treemap(DiskUsageState& state, const UsageFolder& folder, ImVec2 body, const ThemePalette& palette,
                             DiskUsageRequests& requests) {
    const UsageBodyLayout layout = usage_body_layout(body);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    show_disk_usage_rows_layout(folder, ImVec2(layout.list_width, body.y), palette, requests);
    ImGui::SetCursorScreenPos(ImVec2(start.x + layout.list_width + layout.gap, start.y));
    show_disk_usage_frame_contents(state, folder, layout.map, requests);
}

//-----------------------------------------------------------------------------
// [SECTION] The window
//-----------------------------------------------------------------------------

void show_disk_usage_window(DiskUsageState& state, std::string_view title, const ThemePalette& palette, DiskUsageRequests& requests) {
    ask_for_entry_fonts();
    if (show_dialog_title(palette, "hard-drive", palette.primary, title)) requests.close = true;
    show_disk_usage_header(state, palette, requests);
    show_disk_usage_breadcrumbs(state, palette, requests);
    add_space(4.0f);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 body(std::max(avail.x, px(10.0f)), std::max(avail.y, px(10.0f)));
    // The treemap's area in points (as its cells are laid out), for a scan to lay out its tree.
    if (state.receiver) {
        const ImVec2 map = usage_body_layout(body).map;
        state.receiver->shared->area.set(TreemapAreaSize{map.x / px(1.0f), map.y / px(1.0f), px(1.0f)});
    }
    if (!state.tree) {
        message_box(body, palette, tr(disk_usage_texts::scanning));
        return;
    }
    const UsageFolder folder = current_usage_folder(*state.tree, state.zoom_path);
    if (folder.node->is_folder && !folder.node->children.empty()) {
        show_disk_usage_treemap(state, folder, body, palette, requests);
    } else {
        message_box(body, palette, tr(disk_usage_texts::nothing_to_show));
    }
}

}  // namespace quennel
