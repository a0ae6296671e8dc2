// What the rows of the details view and the cells of the icon views share: their reports, the
// entry context menu and the hover tooltip.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "pane/listing_items.h"
#include "pane/pane_drawing.h"
#include "pane/pane_texts.h"
#include "pane/sidebar.h"
#include "ui/appearance.h"
#include "ui/composed_text.h"
#include "ui/widgets.h"
#include "view/hover_preview_view.h"

namespace quennel {

namespace {

constexpr float context_menu_min_width = 200.0f;
constexpr std::chrono::milliseconds tooltip_recheck_delay{60};
constexpr std::chrono::milliseconds tooltip_appearing_delay{16};

// Set while the pointer's press that started on an item of the listing has already reported its drag.
bool drag_already_reported(ImGuiID drag_state) { return ImGui::GetStateStorage()->GetBool(drag_state, false); }

// A window over the current one under the pointer: a dialog or a tool window, drawn in this frame
// or the last. The toolkit finds the hovered window among those shown in the last frame, so it
// takes a dialog for absent in the frame after the one that measured it (drawn hidden).
bool covered_at_pointer() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* own = ImGui::GetCurrentWindow()->RootWindow;
    const ImVec2 pointer = g.IO.MousePos;
    bool above = false;
    for (const ImGuiWindow* window : g.Windows) {
        if (window->RootWindow == own) {
            above = true;
            continue;
        }
        if (!above || window->IsFallbackWindow || !(window->Active || window->WasActive)) continue;
        if ((window->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs)) != 0) continue;
        // Measured hidden in the last frame and not yet drawn in this one: it shows from this frame
        // at a place not known yet.
        if (window->Hidden && !window->Active) return true;
        if (ImRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)).Contains(pointer)) return true;
    }
    return false;
}

}  // namespace

RowRect row_rect(ImVec2 min, ImVec2 max) { return RowRect{min.x, min.y, max.x, max.y}; }

bool entry_is_favorite(const std::vector<PathString>& favorites, const FileEntry& entry) {
    if (favorites.empty()) return false;
    return is_favorite(favorites, entry.path());
}

bool draw_text_ellipsis(ImDrawList* draw_list, ImFont* text_font, ImVec2 pos, float max_x, ImU32 colour, std::string_view text) {
    if (text_font == nullptr) text_font = ImGui::GetFont();
    std::string scratch;
    text = composed_for_drawing(text, scratch);
    const float size = text_font->FontSize * text_font->Scale;
    const ImVec2 text_size = text_font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    pos = ImVec2(std::floor(pos.x), std::floor(pos.y));
    // Marks that compose with nothing stay on the text's line, never over the row below or above.
    draw_list->PushClipRect(ImVec2(draw_list->GetClipRectMin().x, pos.y), ImVec2(draw_list->GetClipRectMax().x, pos.y + size), true);
    const bool cut = pos.x + text_size.x > max_x;
    if (!cut) {
        draw_list->AddText(text_font, size, pos, colour, text.data(), text.data() + text.size());
    } else {
        // The toolkit's ellipsis drawing uses the current font.
        ImGui::PushFont(text_font);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::RenderTextEllipsis(draw_list, pos, ImVec2(max_x, pos.y + text_size.y), max_x, max_x, text.data(), text.data() + text.size(),
                                  &text_size);
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    draw_list->PopClipRect();
    return cut;
}

void report_listing_item(PaneViewContext& context, const Tab& tab, std::size_t position, const FileEntry& entry, bool favorite,
                         const ListingItemResponse& response, const ThemePalette& palette, ImGuiID drag_state, RowEvents& events,
                         std::string_view full_name) {
    if (response.clicked) events.clicked = position;
    if (response.secondary_clicked) events.secondary_clicked = position;
    if (response.double_clicked) events.double_clicked = position;
    if (!entry.is_parent && response.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !drag_already_reported(drag_state)) {
        events.drag_started = position;
        ImGui::GetStateStorage()->SetBool(drag_state, true);
    }
    if (entry.is_dir) events.drop_targets.push_back(RowDropTarget{entry.path(), row_rect(response.min, response.max)});

    if (!entry.is_parent) {
        // The menu of the item, opened by a secondary click on it.
        const ImGuiID menu_id = ImGui::GetID("##entry_menu");
        if (response.secondary_clicked) ImGui::OpenPopupEx(menu_id, ImGuiPopupFlags_None);
        if (ImGui::IsPopupOpen(menu_id, ImGuiPopupFlags_None)) {
            ImGui::SetNextWindowSizeConstraints(ImVec2(px(context_menu_min_width), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(appearance_metrics.menu_margin), px(appearance_metrics.menu_margin)));
            const bool open =
                ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            if (open) {
                draw_current_window_shadow(ShadowKind::Popup);
                const std::string extension = entry.extension();
                const ContextMenuEntry menu_entry{.extension = extension,
                                                  .is_dir = entry.is_dir,
                                                  .is_favorite = favorite,
                                                  .remote_tab = remote_of(tab) != nullptr,
                                                  .archive_tab = archive_of(tab) != nullptr};
                show_entry_context_menu(palette, position, menu_entry, events);
                ImGui::EndPopup();
            }
        }
    }

    const bool wants_tooltip = !entry.is_dir || !full_name.empty();
    if (!wants_tooltip || !response.hovered) return;
    if (begin_item_tooltip(context.repaint)) {
        if (!full_name.empty()) ImGui::TextUnformatted(full_name.data(), full_name.data() + full_name.size());
        if (!entry.is_dir) show_entry_hover_preview(context, tab, entry, palette);
        ImGui::EndTooltip();
    }
}

bool begin_item_tooltip(const RepaintHandle& repaint) {
    if (!item_tooltip_wanted(ImGuiHoveredFlags_ForTooltip)) {
        // The pointer rests on the item: a frame comes when the tooltip's delay has passed, even
        // without further input.
        if (item_tooltip_wanted()) repaint.after(tooltip_recheck_delay);
        return false;
    }
    if (covered_at_pointer()) return false;
    if (!ImGui::BeginTooltip()) return false;
    // A tooltip is measured in its first frame and shown from the next.
    if (ImGui::IsWindowAppearing()) repaint.after(tooltip_appearing_delay);
    return true;
}

void item_hover_text(const RepaintHandle& repaint, std::string_view text) {
    if (!begin_item_tooltip(repaint)) return;
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

void show_entry_context_menu(const ThemePalette& palette, std::size_t position, const ContextMenuEntry& entry, RowEvents& events) {
    for (const ContextMenuItem& item : context_menu_items(entry)) {
        if (item.separator) {
            ImGui::Separator();
            continue;
        }
        if (menu_item_with_shortcut(palette, item.icon, item.label.get(), item.hint.get()).clicked) {
            events.context_command = ContextChoice{position, item.command};
            ImGui::CloseCurrentPopup();
        }
    }
}

void show_entry_hover_preview(PaneViewContext& context, const Tab& tab, const FileEntry& entry, const ThemePalette& palette) {
    PreviewSources sources{context.hover_preview, context.thumbnails, context.pictures, context.repaint};
    const std::string extension = entry.extension();
    const PreviewEntry shown{.name = entry.name,
                             .extension = extension,
                             .size = entry.size,
                             .modified = entry.modified,
                             .is_dir = entry.is_dir,
                             .is_link = entry.is_link};
    const PathString path = entry.path();
    show_hover_preview(sources, shown, path, local_path_in(tab, path), palette);
}

}  // namespace quennel
