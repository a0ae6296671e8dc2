// Index of this file:
// [SECTION] Fields and options
// [SECTION] Action row
// [SECTION] Hits
#include "tools/search_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"
#include "ui/lucide.h"
#include "ui/ui_texts.h"
#include "ui/widgets.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Fields and options
//-----------------------------------------------------------------------------

namespace {

// True when Enter was pressed in the field. `focus` gives it the keyboard, and its window the focus.
bool labelled_field(std::string_view label, const char* id, std::string& text, bool full_width, bool focus = false) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::SameLine();
    // A field of the default width ends at the window's edge when less room is left.
    ImGui::SetNextItemWidth(full_width ? -FLT_MIN : std::min(ImGui::CalcItemWidth(), ImGui::GetContentRegionAvail().x));
    if (focus) {
        ImGui::SetWindowFocus();
        ImGui::SetKeyboardFocusHere();
    }
    return ImGui::InputText(id, &text, ImGuiInputTextFlags_EnterReturnsTrue);
}

// True when Enter was pressed in one of the fields. The name mask takes the keyboard as the window
// opens (also when it opens again over itself): a name is what is typed first.
bool show_search_fields(SearchState& state) {
    bool entered = labelled_field(tr(tools_texts::search_folder_label), "##search_folder", state.folder_text, true);
    entered |= labelled_field(tr(tools_texts::search_mask_label), "##search_mask", state.mask_text, false, state.focus_mask);
    state.focus_mask = false;
    entered |= labelled_field(tr(tools_texts::search_content_label), "##search_content", state.content_text, false);
    ImGui::Checkbox(tr(tools_texts::regular_expression).data(), &state.use_regex);
    ImGui::SameLine();
    ImGui::Checkbox(tr(tools_texts::case_sensitive).data(), &state.case_sensitive);
    return entered;
}

//-----------------------------------------------------------------------------
// [SECTION] Action row
//-----------------------------------------------------------------------------

// What the last search passed over, each beside the counts; the unreadable paths in a tooltip.
void show_skipped(const ThemePalette& palette, const SearchSkipped& skipped) {
    // A note goes beside the last one when it fits there, else on a line of its own, where a note
    // wider than the window breaks at its edge.
    const auto note = [&](const std::string& text, const char* id) {
        same_line_if_fits(ImGui::CalcTextSize(text.c_str()).x);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        record_text_item(id, text);
    };
    if (skipped.limited_lines > 0)
        note(fill(tr(tools_texts::search_lines_too_complex), {std::to_string(skipped.limited_lines)}), "##skipped_lines");
    if (skipped.pseudo_folders > 0) {
        note(fill(tr(tools_texts::search_pseudo_folders_skipped), {std::to_string(skipped.pseudo_folders)}), "##skipped_pseudo");
    }
    if (skipped.not_utf8_texts > 0) {
        note(fill(tr(tools_texts::search_not_utf8_skipped), {std::to_string(skipped.not_utf8_texts)}), "##skipped_not_utf8");
    }
    if (skipped.unreadable > 0) {
        note(fill(tr(tools_texts::search_unreadable_skipped), {std::to_string(skipped.unreadable)}), "##skipped_unreadable");
        if (ImGui::IsItemHovered()) {
            const std::string tip = search_unreadable_tooltip(skipped);
            ImGui::SetTooltip("%s", tip.c_str());
        }
    }
}

void show_action_row(const ThemePalette& palette, const SearchState& state, SearchWindowRequests& requests) {
    if (!state.running) {
        if (icon_text_button(palette.primary, palette.on_primary, "search", tr(tools_texts::search_title)).clicked) requests.start = true;
        if (state.files_looked_at > 0 || search_skipped_anything(state.skipped)) {
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            const std::string counts =
                fill(tr(tools_texts::search_results_count), {std::to_string(state.results.size()), std::to_string(state.files_looked_at)});
            ImGui::TextUnformatted(counts.c_str());
            record_text_item("##job_status", counts);
        }
        show_skipped(palette, state.skipped);
        return;
    }
    if (ImGui::Button(tr(ui_texts::cancel).data())) requests.cancel = true;
    ImGui::SameLine();
    show_spinner(palette.primary);
    ImGui::SameLine();
    const std::string scanned = fill(tr(tools_texts::search_files_scanned), {std::to_string(state.files_scanned)});
    ImGui::TextUnformatted(scanned.c_str());
    record_text_item("##job_status", scanned);
}

//-----------------------------------------------------------------------------
// [SECTION] Hits
//-----------------------------------------------------------------------------

constexpr float hit_icon_size = 12.0f;

// One hit's block at the cursor: its first line (icon, path, ":line" for a content hit) and, for a
// content hit, the excerpt below; a double-click anywhere on it asks for the hit.
void show_hit_block(const ThemePalette& palette, const SearchResults& results, std::size_t index, float row_height, const LucideImage& icon,
                    SearchWindowRequests& requests) {
    const SearchResults::HitView hit = results.at(index);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float rows = hit.line ? 2.0f : 1.0f;
    const ImVec2 bottom(top.x + ImGui::GetContentRegionAvail().x, top.y + rows * row_height);

    ImGui::PushID(static_cast<int>(index));
    const WidgetResponse response = interact_with_rect(ImGui::GetID("hit"), top, bottom);
    if (response.hovered) ImGui::GetWindowDrawList()->AddRectFilled(top, bottom, palette.hover, px(3.0f));

    draw_lucide_image(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + (row_height - px(hit_icon_size)) * 0.5f), icon);
    const float text_top = top.y + (row_height - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(top.x + px(hit_icon_size) + px(6.0f), text_top));
    const SearchHitText text = search_hit_text(hit);
    ImGui::TextUnformatted(text.path.c_str());
    record_text_item("##hit_path", text.path);
    if (hit.line) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::TextUnformatted(text.line.c_str());
        ImGui::PopStyleColor();
        ScopedFont mono(FontFamily::Monospace, 11.0f);
        ImGui::SetCursorScreenPos(ImVec2(top.x + px(18.0f), top.y + row_height + (row_height - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, palette.text_muted);
        ImGui::TextUnformatted(text.excerpt.c_str());
        ImGui::PopStyleColor();
        record_text_item("##hit_excerpt", text.excerpt);
    }
    ImGui::PopID();

    if (response.double_clicked) {
        if (hit.line) {
            requests.open_at_line = SearchWindowRequests::OpenAtLine{PathString(hit.path), *hit.line};
        } else {
            requests.show_in_panel = PathString(hit.path);
        }
    }
}

// The height of one row of the hits' list, in pixels.
float hit_row_height() {
    float row_height = ImGui::GetTextLineHeight();
    {
        ScopedFont mono(FontFamily::Monospace, 11.0f);
        row_height = std::max(row_height, ImGui::GetTextLineHeight());
    }
    return row_height + ImGui::GetStyle().ItemSpacing.y;
}

// The rows of hits the list keeps in view: what is above it scrolls first.
constexpr float hit_rows_in_view = 3.0f;
float hits_min_height() { return hit_rows_in_view * hit_row_height() + ImGui::GetStyle().WindowPadding.y * 2.0f; }

// The hits in a scroll area: the area is as tall as every block, and only the blocks in view are
// drawn.
void show_hits(const ThemePalette& palette, const SearchResults& results, SearchWindowRequests& requests) {
    // Asked for from the window's first frame on, so that the fonts are baked at its size before hits
    // arrive, not in the middle of the intake.
    const LucideImage icon = lucide_icon("file-code", palette.text_muted, hit_icon_size);
    const float row_height = hit_row_height();
    const float height = std::max(ImGui::GetContentRegionAvail().y, hits_min_height());
    if (!ImGui::BeginChild("##search_results", ImVec2(0.0f, height), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::EndChild();
        return;
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float scroll = ImGui::GetScrollY();
    const float view = ImGui::GetWindowHeight();
    if (const std::optional<std::size_t> first = results.hit_at_row(static_cast<std::uint64_t>(std::max(0.0f, scroll) / row_height))) {
        const auto last_row = static_cast<std::uint64_t>((std::max(0.0f, scroll) + view) / row_height) + 1;
        for (std::size_t i = *first; i < results.size() && results.row_of(i) <= last_row; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(results.row_of(i)) * row_height));
            show_hit_block(palette, results, i, row_height, icon, requests);
        }
    }
    // The whole list's height, so that the scroll bar covers every hit.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(1.0f, static_cast<float>(results.rows()) * row_height));
    ImGui::EndChild();
}

}  // namespace

void show_search_window(SearchState& state, SearchWindowRequests& requests) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    if (show_dialog_title(palette, "search", palette.primary, tr(tools_texts::search_title))) requests.close = true;
    // The fields scroll in what the window leaves above the action row and the hits' rows.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Its buttons are at least 26 points high.
    const float action_row = std::max(px(26.0f), ImGui::GetFrameHeight()) + style.ItemSpacing.y;
    const float form_room = ImGui::GetContentRegionAvail().y - action_row - hits_min_height() - 3.0f * style.ItemSpacing.y - 1.0f;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, std::max(ImGui::GetFrameHeightWithSpacing(), form_room)));
    ImGui::BeginChild("##search_form", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY);
    // Enter in a field is the Search button.
    const bool entered = show_search_fields(state);
    ImGui::EndChild();
    if (entered && !state.running) requests.start = true;
    show_action_row(palette, state, requests);
    ImGui::Separator();
    show_hits(palette, state.results, requests);
}

}  // namespace quennel
