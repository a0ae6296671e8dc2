// Index of this file:
// [SECTION] Rules
// [SECTION] Preview
// [SECTION] Buttons
#include "tools/batch_rename_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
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
// [SECTION] Rules
//-----------------------------------------------------------------------------

namespace {

// Widths and height before scaling: they go through px() where they are used, so that the layout
// follows the zoom.
constexpr float field_width = 180.0f;
constexpr float number_width = 80.0f;
constexpr float preview_max_height = 220.0f;

// The text is passed as begin and end, so the view needs no closing null. The cursor stays on the
// same line, and the next widget drawn becomes the captioned field.
void label(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::SameLine();
}

// The width of a text in the current font.
float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// The width of a caption and the field after it.
float captioned_width(std::string_view caption, float field) { return text_width(caption) + ImGui::GetStyle().ItemSpacing.x + field; }

// Follows ImGui's own checkbox layout: a square of the frame height, the inner spacing, then the
// text. A wrong sum here would make the row wrap too early or too late.
float checkbox_width(std::string_view text) { return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + text_width(text); }

// A captioned text field; it ends at the window's edge when less room is left. `focus` gives it the
// keyboard.
bool text_field(std::string_view caption, const char* id, std::string& text, bool focus = false) {
    label(caption);
    // The wanted width is cut to the room left, but number_width wins over both. At a zoom of 1,
    // with 120 left the field is 120 wide; with 50 left it is 80 and runs past the edge rather
    // than becoming too small to use.
    ImGui::SetNextItemWidth(std::max(px(number_width), std::min(px(field_width), ImGui::GetContentRegionAvail().x)));
    // The focus request applies to the next widget submitted, so it has to stand between the
    // caption and the input.
    if (focus) ImGui::SetKeyboardFocusHere();
    return ImGui::InputText(id, &text);
}

// Two captioned fields on a row, the second on a line of its own when the window is too narrow.
bool show_field_pair(const TextPair& first, const char* first_id, std::string& first_text, const TextPair& second, const char* second_id,
                     std::string& second_text, bool focus_first = false) {
    bool changed = text_field(tr(first), first_id, first_text, focus_first);
    // Asks for the field's full width, so a second field that would have to shrink moves to the
    // next line instead.
    same_line_if_fits(captioned_width(tr(second), px(field_width)));
    // `|=` and not `||`: the second field must be drawn even in a frame where the first one
    // changed.
    changed |= text_field(tr(second), second_id, second_text);
    return changed;
}

bool show_find_options(BatchRenameState& state) {
    // ImGui reads the caption as a C string here, so the translated text must end in a null,
    // unlike in label().
    bool changed = ImGui::Checkbox(tr(tools_texts::regular_expression).data(), &state.use_regex);
    same_line_if_fits(checkbox_width(tr(tools_texts::case_sensitive)));
    changed |= ImGui::Checkbox(tr(tools_texts::case_sensitive).data(), &state.case_sensitive);
    return changed;
}

std::string_view position_text(NumberPosition position) {
    return position == NumberPosition::Before ? tr(tools_texts::batch_rename_before_name) : tr(tools_texts::batch_rename_after_name);
}

bool show_position_choices(BatchRenameState& state) {
    bool changed = false;
    for (const NumberPosition position : {NumberPosition::Before, NumberPosition::After}) {
        const bool chosen = state.position == position;
        // Selectable comes first in the condition so that both entries are drawn. Picking the
        // entry already chosen reports no change, which spares a new computation of the preview.
        if (ImGui::Selectable(position_text(position).data(), chosen) && !chosen) {
            state.position = position;
            changed = true;
        }
    }
    return changed;
}

// Continues the line of the widget drawn just before it, so it has to be called right after the
// numbering checkbox. Each group is measured with its caption first, so that a caption never wraps
// apart from its field.
bool show_numbering_row(BatchRenameState& state) {
    bool changed = false;
    same_line_if_fits(captioned_width(tr(tools_texts::batch_rename_start), px(number_width)));
    label(tr(tools_texts::batch_rename_start));
    ImGui::SetNextItemWidth(px(number_width));
    // No bounds are passed, so the start may be negative; the same goes for the step below, which
    // may also be zero.
    changed |= ImGui::DragScalar("##start", ImGuiDataType_S64, &state.start);
    same_line_if_fits(captioned_width(tr(tools_texts::batch_rename_step), px(number_width)));
    label(tr(tools_texts::batch_rename_step));
    ImGui::SetNextItemWidth(px(number_width));
    changed |= ImGui::DragScalar("##step", ImGuiDataType_S64, &state.step);
    same_line_if_fits(captioned_width(tr(tools_texts::batch_rename_digits), px(number_width * 0.6f)));
    label(tr(tools_texts::batch_rename_digits));
    ImGui::SetNextItemWidth(px(number_width * 0.6f));
    static constexpr std::uint64_t fewest = 1, most = 8;
    // At a speed of 0.05 about twenty pixels of dragging change the count by one. AlwaysClamp
    // holds the limits for typed values too, which ImGui would otherwise accept beyond them.
    if (ImGui::DragScalar("##digits", ImGuiDataType_U64, &state.digits, 0.05f, &fewest, &most, nullptr, ImGuiSliderFlags_AlwaysClamp)) {
        changed = true;
    }
    // Also covers a value that came into the state from elsewhere than this widget: 0 becomes 1
    // and 12 becomes 8.
    state.digits = std::clamp<std::uint64_t>(state.digits, fewest, most);
    // The combo's caption follows it.
    const std::string_view position = tr(tools_texts::batch_rename_position);
    // ImGui draws a combo's label to the right of its box, after the inner spacing, so the fit is
    // measured in that order and label() is not used.
    same_line_if_fits(px(field_width * 0.8f) + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize(position.data(), position.data() + position.size()).x);
    ImGui::SetNextItemWidth(px(field_width * 0.8f));
    // BeginCombo is true only while the list is open, and EndCombo may be called only then.
    if (ImGui::BeginCombo(position.data(), position_text(state.position).data())) {
        changed |= show_position_choices(state);
        ImGui::EndCombo();
    }
    return changed;
}

bool show_numbering_options(BatchRenameState& state) {
    bool changed = ImGui::Checkbox(tr(tools_texts::batch_rename_numbering).data(), &state.numbering);
    // The checkbox above has already updated the flag, so the row turns active in the same frame.
    // When numbering is off the fields are greyed rather than hidden, which keeps their values in
    // view and the layout still.
    ImGui::BeginDisabled(!state.numbering);
    changed |= show_numbering_row(state);
    ImGui::EndDisabled();
    return changed;
}

bool show_case_options(const ThemePalette& palette, BatchRenameState& state) {
    label(tr(tools_texts::batch_rename_case));
    // The captions are looked up again at each call, so they are those of the language in use at
    // that frame.
    const std::array<std::pair<CaseMode, std::string_view>, 4> choices{{
        {CaseMode::Unchanged, tr(tools_texts::batch_rename_case_unchanged)},
        {CaseMode::Upper, tr(tools_texts::batch_rename_case_upper)},
        {CaseMode::Lower, tr(tools_texts::batch_rename_case_lower)},
        {CaseMode::Title, tr(tools_texts::batch_rename_case_title)},
    }};
    bool changed = false;
    show_choice_chips<CaseMode>(palette, choices, state.case_mode, changed);
    return changed;
}

//-----------------------------------------------------------------------------
// [SECTION] Preview
//-----------------------------------------------------------------------------

// The new name and, after it, why it cannot be applied.
void show_conflict_name_cell(const ThemePalette& palette, const RenamePreview& row) {
    show_lucide_image(lucide_icon("triangle-alert", palette.danger, 12.0f));
    ImGui::SameLine(0.0f, px(4.0f));
    // The colour covers the name and the reason, and must be popped once after both or it would
    // spill into the following rows.
    ImGui::PushStyleColor(ImGuiCol_Text, palette.danger);
    ImGui::TextUnformatted(row.new_name.data(), row.new_name.data() + row.new_name.size());
    ImGui::SameLine();
    const std::string_view reason = rename_conflict_text(row.reason);
    ImGui::TextUnformatted(reason.data(), reason.data() + reason.size());
    ImGui::PopStyleColor();
}

// The current and the new name of every row; only the rows in view are drawn. The list is as tall
// as its rows, at most 220 points, and no taller than the room left above the buttons, though never
// shorter than three rows.
void show_rename_preview_rows(const ThemePalette& palette, const std::vector<RenamePreview>& preview) {
    // With lines of 20, a padding of 8 and no zoom, 5 names need 116 and get it; 50 names need
    // 1016 and are cut to 220. With 90 of room left they get 90, and with 30 left they get 60, the
    // three-row minimum.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float rows = line * static_cast<float>(preview.size()) + ImGui::GetStyle().WindowPadding.y * 2.0f;
    const float room = std::max(ImGui::GetContentRegionAvail().y, line * 3.0f);
    const float height = std::min({px(preview_max_height), rows, room});
    // At least one line high, because ImGui takes a height of zero as "fill the room left".
    // EndChild is due even when BeginChild returns false, unlike EndTable below.
    if (!ImGui::BeginChild("##rename_preview", ImVec2(0.0f, std::max(height, line)), ImGuiChildFlags_None)) {
        ImGui::EndChild();
        return;
    }
    if (ImGui::BeginTable("##rename_grid", 2, ImGuiTableFlags_SizingStretchSame)) {
        // The clipper measures one row and takes the others to be as tall, so each row must stay a
        // single line; a taller one would put the scrolling out of step.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(preview.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const RenamePreview& row = preview[static_cast<std::size_t>(i)];
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // A file name need not be valid UTF-8, which ImGui expects, so a converted copy is
                // shown and the path itself stays untouched.
                const std::string current = utf8_lossy(path_file_name(row.path));
                ImGui::TextUnformatted(current.c_str());
                ImGui::TableNextColumn();
                if (row.conflict) {
                    // The row number scopes the ids of what the cell draws, so that two
                    // conflicting rows cannot share one.
                    ImGui::PushID(i);
                    show_conflict_name_cell(palette, row);
                    ImGui::PopID();
                } else {
                    ImGui::TextUnformatted(row.new_name.c_str());
                }
            }
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

//-----------------------------------------------------------------------------
// [SECTION] Buttons
//-----------------------------------------------------------------------------

void show_batch_rename_buttons(const ThemePalette& palette, const BatchRenameState& state, bool conflict, BatchRenameWindowResult& result) {
    // Only Apply is held back by a conflict; Cancel comes after EndDisabled and stays usable.
    ImGui::BeginDisabled(conflict);
    if (icon_text_button(palette.primary, palette.on_primary, "check", tr(tools_texts::batch_rename_apply)).clicked) {
        // Nothing is renamed here: the filtered pairs are handed to the caller through `result`.
        // Cancel and the title's close set `close` alone and leave `apply` as it was.
        result.apply = filter_names_to_change(state.preview);
        result.close = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (icon_text_button(palette.clear, palette.text, {}, tr(ui_texts::cancel)).clicked) result.close = true;
    if (conflict) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        const auto conflicts = std::count_if(state.preview.begin(), state.preview.end(), [](const RenamePreview& row) { return row.conflict; });
        show_colored_label(palette.danger, fill(tr(tools_texts::batch_rename_conflicts), {std::to_string(conflicts)}));
    }
}

}  // namespace

// The width at which no row of rules has to wrap, whichever language is shown. It needs a current
// ImGui context, since it measures text.
float batch_rename_default_width() {
    // Text is measured in the current font, so the window's own body font has to be in place
    // before the first measurement.
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = style.ItemSpacing.x;
    const float field = px(field_width);
    const float number = px(number_width);
    const auto captioned = [&](const TextPair& caption, float width) { return widest_text({&caption}) + gap + width; };
    const auto checkbox = [&](const TextPair& text) { return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + widest_text({&text}); };
    float chips = widest_text({&tools_texts::batch_rename_case});
    for (const TextPair* chip : {&tools_texts::batch_rename_case_unchanged, &tools_texts::batch_rename_case_upper,
                                 &tools_texts::batch_rename_case_lower, &tools_texts::batch_rename_case_title}) {
        // Each chip counts with the wider of its French and English captions plus a gap of 2, so a
        // change of language does not outgrow the width.
        chips += px(2.0f) + std::max(choice_chip_width(chip->fr), choice_chip_width(chip->en));
    }
    const float position = field * 0.8f + style.ItemInnerSpacing.x + widest_text({&tools_texts::batch_rename_position});
    // These rows mirror the ones show_batch_rename_window draws. A field added or widened there
    // has to be counted here too, or its row wraps at the default width.
    const float rows[] = {
        captioned(tools_texts::batch_rename_find, field) + gap + captioned(tools_texts::batch_rename_replace, field),
        checkbox(tools_texts::regular_expression) + gap + checkbox(tools_texts::case_sensitive),
        captioned(tools_texts::batch_rename_prefix, field) + gap + captioned(tools_texts::batch_rename_suffix, field),
        checkbox(tools_texts::batch_rename_numbering) + gap + captioned(tools_texts::batch_rename_start, number) + gap +
            captioned(tools_texts::batch_rename_step, number) + gap + captioned(tools_texts::batch_rename_digits, number * 0.6f) + gap +
            position,
        chips,
    };
    const float content = std::max(px(batch_rename_content_width), *std::max_element(std::begin(rows), std::end(rows)));
    // The content is in zoomed pixels while the result is in unzoomed points, hence the division:
    // 700 of content with a padding of 16 at a zoom of 1.5 gives 732 / 1.5 = 488. Rounding up
    // keeps a fraction of a point from wrapping the widest row.
    return std::max(batch_rename_window_width, std::ceil((content + style.WindowPadding.x * 2.0f) / zoom_factor()));
}

// Runs once per frame, editing `state` in place. The fields of `result` are set here but not
// cleared, so the caller has to pass one that holds nothing from an earlier frame.
void show_batch_rename_window(BatchRenameState& state, BatchRenameWindowResult& result) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    // The least content width, within what the window shows (the rows wrap in a narrower one).
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(std::min(px(batch_rename_content_width), ImGui::GetContentRegionAvail().x), 0.0f));
    // Even an item of no height moves the cursor down by the item spacing; putting it back keeps a
    // gap from opening above the title.
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "pencil-ruler", palette.primary, tr(tools_texts::batch_rename_title))) result.close = true;
    // The keys go to the first field from the dialog's first frame on.
    const bool opening = ImGui::IsWindowAppearing();
    // The rules and the preview scroll in the room the buttons leave: the buttons stay in view.
    const float buttons_height = dialog_button_row_height(primary_button_size(tr(tools_texts::batch_rename_apply)).y);
    // A negative height leaves that much free below the child. NavFlattened lets keyboard
    // navigation pass between these fields and the buttons outside.
    ImGui::BeginChild("##rename_body", ImVec2(0.0f, -buttons_height), ImGuiChildFlags_None, ImGuiWindowFlags_NavFlattened);
    // `opening` was read before BeginChild, so it speaks of the dialog and not of this child. It
    // holds for the appearing frame only; asking for the focus at each frame would pull the
    // keyboard out of the other fields.
    bool changed = show_field_pair(tools_texts::batch_rename_find, "##find", state.find, tools_texts::batch_rename_replace, "##replace",
                                   state.replace, opening);
    changed |= show_find_options(state);
    ImGui::Separator();
    changed |=
        show_field_pair(tools_texts::batch_rename_prefix, "##prefix", state.prefix, tools_texts::batch_rename_suffix, "##suffix", state.suffix);
    ImGui::Separator();
    changed |= show_numbering_options(state);
    ImGui::Separator();
    changed |= show_case_options(palette, state);
    // Stands after the last rule and before the first use of the preview, so the list, the count
    // and Apply all work on names made from this frame's rules. Without an edit the preview
    // already in the state is used, so it must be filled before the window first shows.
    if (changed) compute_batch_rename(state);

    ImGui::Separator();
    const std::string count = fill(tr(tools_texts::batch_rename_item_count), {std::to_string(state.preview.size())});
    ImGui::TextUnformatted(count.c_str());
    show_rename_preview_rows(palette, state.preview);
    ImGui::EndChild();
    // Taken after any new computation, so Apply is enabled or held back by the same names the list
    // has just shown.
    const bool conflict = has_conflict(state.preview);
    dialog_button_row_start();
    show_batch_rename_buttons(palette, state, conflict, result);
}

}  // namespace quennel
