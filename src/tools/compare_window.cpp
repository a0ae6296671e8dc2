// Index of this file:
// [SECTION] Rows of the header
// [SECTION] Table
// [SECTION] Button row
#include "tools/compare_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/format.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/tools_texts.h"
#include "ui/lucide.h"
#include "ui/ui_texts.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Rows of the header
//-----------------------------------------------------------------------------

void text(const std::string& s) { ImGui::TextUnformatted(s.c_str()); }

void show_options_row(const ThemePalette& palette, CompareState& state, CompareWindowRequests& requests) {
    ImGui::BeginDisabled(state.scanning || state.syncing);
    if (ImGui::Button(tr(tools_texts::compare_again).data())) requests.compare_again = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Checkbox(tr(tools_texts::compare_show_identical).data(), &state.show_identical)) mark_compare_view_changed(state);
    if (state.unreadable > 0) {
        ImGui::SameLine();
        show_colored_label(palette.danger, fill(tr(tools_texts::compare_unreadable_count), {std::to_string(state.unreadable)}));
    }
    if (state.scanning) {
        ImGui::SameLine();
        show_spinner(palette.primary);
        ImGui::SameLine();
        const std::string scanned = fill(tr(tools_texts::compare_files_scanned), {std::to_string(state.files_scanned)});
        text(scanned);
        record_text_item("##job_status", scanned);
        ImGui::SameLine();
        const std::string cancel = std::string(tr(ui_texts::cancel)) + "##compare_stop_scan";
        if (ImGui::Button(cancel.c_str())) requests.stop_scan = true;
    }
    if (state.syncing) {
        ImGui::SameLine();
        show_spinner(palette.primary);
        ImGui::SameLine();
        text(fill(tr(tools_texts::compare_copies_running), {std::to_string(state.sync_done), std::to_string(state.sync_total)}));
    }
}

void show_criterion_row(const ThemePalette& palette, CompareState& state, CompareWindowRequests& requests) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(tools_texts::compare_criterion).data());
    ImGui::SameLine();
    const std::array<std::pair<CompareCriterion, std::string_view>, 2> choices{
        std::pair{CompareCriterion::SizeAndDate, tr(tools_texts::compare_size_and_date)},
        std::pair{CompareCriterion::Sha256, tr(tools_texts::compare_sha256)}};
    bool changed = false;
    show_choice_chips(palette, std::span<const std::pair<CompareCriterion, std::string_view>>(choices), state.criterion, changed);
    if (changed) mark_compare_view_changed(state);
    if (state.hashing) {
        ImGui::SameLine();
        show_spinner(palette.primary);
        ImGui::SameLine();
        text(fill(tr(tools_texts::compare_files_read),
                  {std::to_string(state.hash_files_done), std::to_string(state.hash_files_total), format_size(state.hash_bytes_done)}));
        ImGui::SameLine();
        const std::string cancel = std::string(tr(ui_texts::cancel)) + "##compare_stop_hashing";
        if (ImGui::Button(cancel.c_str())) requests.stop_hashing = true;
    } else if (state.criterion == CompareCriterion::Sha256 && !state.rows.empty()) {
        ImGui::SameLine();
        text(fill(tr(tools_texts::compare_fingerprints_computed), {std::to_string(state.fingerprinted)}));
    }
    if (state.hashing) {
        const float share = state.hash_files_total == 0
                                ? 0.0f
                                : std::min(1.0f, static_cast<float>(state.hash_files_done) / static_cast<float>(state.hash_files_total));
        ImGui::ProgressBar(share, ImVec2(-1.0f, px(3.0f)), "");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Table
//-----------------------------------------------------------------------------

ImU32 look_colour(const ThemePalette& palette, CompareRowLook look) {
    switch (look) {
        case CompareRowLook::LeftOnly:
        case CompareRowLook::RightOnly: return palette.primary;
        case CompareRowLook::Different:
        case CompareRowLook::OtherContent: return palette.accent;
        case CompareRowLook::Unreadable:
        case CompareRowLook::SameSizeOtherContent: return palette.danger;
        case CompareRowLook::Identical:
        case CompareRowLook::Hashing:
        case CompareRowLook::NotHashed: break;
    }
    return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

// The status column fits the longest fixed status in either language and the status of each
// unreadable row (its error), found again only when the rows change.
float unreadable_status_width(const CompareState& state) {
    struct Measured {
        const CompareRow* rows = nullptr;
        std::size_t count = 0;
        std::uint64_t unreadable = 0;
        std::uint64_t fingerprinted = 0;
        CompareCriterion criterion{};
        float font_size = 0.0f;
        float width = 0.0f;
    };
    static Measured measured;
    const Measured key{state.rows.data(), state.rows.size(), state.unreadable, state.fingerprinted, state.criterion, ImGui::GetFontSize(), 0.0f};
    if (key.rows != measured.rows || key.count != measured.count || key.unreadable != measured.unreadable ||
        key.fingerprinted != measured.fingerprinted || key.criterion != measured.criterion || key.font_size != measured.font_size) {
        measured = key;
        for (const CompareRow& row : state.rows) {
            if (compare_row_look(row, state.criterion) != CompareRowLook::Unreadable) continue;
            measured.width = std::max(measured.width, ImGui::CalcTextSize(compare_status_text(row, state.criterion).c_str()).x);
        }
    }
    return std::ceil(measured.width);
}

// The least width in which the text breaks into at most two lines at a space.
float two_line_width(std::string_view text) {
    const auto width = [](std::string_view part) { return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x; };
    float best = width(text);
    for (std::size_t space = text.find(' '); space != std::string_view::npos; space = text.find(' ', space + 1)) {
        best = std::min(best, std::max(width(text.substr(0, space)), width(text.substr(space + 1))));
    }
    return std::ceil(best) + 1.0f;
}

constexpr const TextPair* fixed_statuses[] = {&tools_texts::compare_left_only,
                                              &tools_texts::compare_right_only,
                                              &tools_texts::compare_identical,
                                              &tools_texts::compare_different,
                                              &tools_texts::compare_hashing,
                                              &tools_texts::compare_not_hashed,
                                              &tools_texts::compare_same_size_other_content,
                                              &tools_texts::compare_other_content};

float status_column_width(const CompareState* state, bool two_lines) {
    if (two_lines) {
        float width = std::ceil(widest_text({&tools_texts::compare_status}));
        for (const TextPair* status : fixed_statuses) width = std::max({width, two_line_width(status->fr), two_line_width(status->en)});
        if (state != nullptr) {
            for (const CompareRow& row : state->rows) {
                if (compare_row_look(row, state->criterion) == CompareRowLook::Unreadable) {
                    width = std::max(width, two_line_width(compare_status_text(row, state->criterion)));
                }
            }
        }
        return width;
    }
    const float rows = state != nullptr ? unreadable_status_width(*state) : 0.0f;
    float width = std::ceil(widest_text({&tools_texts::compare_status}));
    for (const TextPair* status : fixed_statuses) width = std::max(width, std::ceil(widest_text({status})));
    return std::max(rows, width);
}

// A size column fits its header and the widest sizes.
float size_column_width(const TextPair& header) {
    float width = std::ceil(widest_text({&header}));
    for (const std::uint64_t bytes : {1023ull, 1023ull << 10, 1023ull << 20, 1023ull << 30, 1023ull << 40}) {
        width = std::max(width, ImGui::CalcTextSize(format_size(bytes + (bytes >> 10) * 1023).c_str()).x);
    }
    return std::ceil(width);
}

constexpr float fingerprint_font_size = 11.0f;

// The fingerprint column fits its header and two fingerprints side by side, or one above the other.
float fingerprint_column_width(bool two_lines) {
    float pair = 0.0f;
    {
        ScopedFont mono(FontFamily::GeistMonoMedium, fingerprint_font_size);
        pair = ImGui::CalcTextSize(two_lines ? "000000000000 !=" : "000000000000 != 000000000000").x + (two_lines ? 1.0f : 0.0f);
    }
    return std::ceil(std::max(pair, std::ceil(widest_text({&tools_texts::compare_fingerprint}))));
}

float radio_width(const TextPair& label) {
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + std::ceil(widest_text({&label}));
}

// The action column fits its header and its three radio buttons on a line in either language, or
// "Nothing" and one direction on a line, the other direction under them.
float actions_column_width(bool two_lines) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float nothing = radio_width(tools_texts::compare_nothing);
    const float to_right = radio_width(tools_texts::compare_to_right);
    const float to_left = radio_width(tools_texts::compare_to_left);
    const float radios = two_lines ? nothing + gap + std::max(to_right, to_left) : nothing + gap + to_right + gap + to_left;
    return std::ceil(std::max(radios, std::ceil(widest_text({&tools_texts::compare_action}))));
}

// The widths of the columns after the path (status, left size, right size, fingerprint, action),
// and whether the rows are two lines high, their statuses, fingerprints and choices broken in two.
struct CompareColumns {
    std::array<float, 5> fixed{};
    bool two_lines = false;
};

CompareColumns compare_columns(const CompareState* state, bool two_lines) {
    return CompareColumns{{status_column_width(state, two_lines), size_column_width(tools_texts::compare_left),
                           size_column_width(tools_texts::compare_right), fingerprint_column_width(two_lines), actions_column_width(two_lines)},
                          two_lines};
}

// The least width of the table: the fixed columns, room for a path, the borders and padding.
float table_width(const CompareColumns& columns) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = std::ceil(widest_text({&tools_texts::compare_path})) + px(columns.two_lines ? 40.0f : 120.0f);
    for (const float column : columns.fixed) width += column;
    return width + 6.0f * (style.CellPadding.x * 2.0f + 1.0f) + style.ScrollbarSize;
}

// A text broken at the cell's end.
void wrapped_text(const std::string& s) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(s.c_str());
    ImGui::PopTextWrapPos();
}

// Draws the row; a radio button chosen sets `chosen`. Two-line rows are all as high, so that the
// rows in view are found by their height.
void show_row(const ThemePalette& palette, const CompareRow& row, std::size_t index, CompareCriterion criterion, bool two_lines,
              std::optional<SyncAction>& chosen) {
    ImGui::PushID(static_cast<int>(index));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::TableNextRow(ImGuiTableRowFlags_None,
                        two_lines ? ImGui::GetFrameHeight() * 2.0f + style.ItemSpacing.y + style.CellPadding.y * 2.0f : 0.0f);
    ImGui::TableNextColumn();
    text(utf8_lossy(row.entry.rel_path));
    if ((row.entry.left && row.entry.left->link) || (row.entry.right && row.entry.right->link)) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", tr(tools_texts::compare_link_marker).data());
    }
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, look_colour(palette, compare_row_look(row, criterion)));
    if (two_lines) {
        wrapped_text(compare_status_text(row, criterion));
    } else {
        text(compare_status_text(row, criterion));
    }
    ImGui::PopStyleColor();
    // The status is an item of the hooks (no interaction), so that its clipping can be checked.
    ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ImGui::GetID("##status"), nullptr, ImGuiItemFlags_NoNav);
    ImGui::TableNextColumn();
    if (row.entry.left) text(format_size(row.entry.left->size));
    ImGui::TableNextColumn();
    if (row.entry.right) text(format_size(row.entry.right->size));
    ImGui::TableNextColumn();
    if (const std::string fingerprint = compare_fingerprint_text(row, criterion); !fingerprint.empty()) {
        ScopedFont mono(FontFamily::GeistMonoMedium, fingerprint_font_size);
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
        if (two_lines) {
            wrapped_text(fingerprint);
        } else {
            text(fingerprint);
        }
        ImGui::PopStyleColor();
    }
    ImGui::TableNextColumn();
    // A choice goes on the line of the one before when it fits in the cell.
    bool first = true;
    auto radio = [&](const TextPair& label, SyncAction action, const char* id) {
        const std::string text_id = std::string(tr(label)) + id;
        if (!first) {
            const float width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(tr(label).data()).x;
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < width - 0.5f) ImGui::NewLine();
        }
        first = false;
        if (ImGui::RadioButton(text_id.c_str(), row.action == action)) chosen = action;
    };
    radio(tools_texts::compare_nothing, SyncAction::Nothing, "##nothing");
    if (row.entry.left) radio(tools_texts::compare_to_right, SyncAction::ToRight, "##to_right");
    if (row.entry.right) radio(tools_texts::compare_to_left, SyncAction::ToLeft, "##to_left");
    ImGui::PopID();
}

}  // namespace

void show_compare_table(const ThemePalette& palette, CompareState& state, float below) {
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollX |
                                      ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingStretchProp;
    // The columns after the path keep the widths of their texts, on one line or, in a window too
    // narrow for that, on two; the path takes the rest, and the table scrolls sideways when the
    // window is narrower still.
    CompareColumns columns = compare_columns(&state, false);
    if (ImGui::GetContentRegionAvail().x < table_width(columns)) columns = compare_columns(&state, true);
    // At most 360 points high, and at least the header and two rows (what is around it scrolls), as
    // long as the window shows that much.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row =
        (columns.two_lines ? ImGui::GetFrameHeight() * 2.0f + style.ItemSpacing.y : ImGui::GetFrameHeight()) + style.CellPadding.y * 2.0f;
    const float least = ImGui::GetFrameHeight() + style.CellPadding.y * 2.0f + row * 2.0f + style.ScrollbarSize + 2.0f;
    const float shown = ImGui::GetCurrentWindow()->InnerRect.GetHeight() - style.ScrollbarSize - style.ItemSpacing.y;
    const float height = std::min(px(360.0f), std::max(std::min(least, shown), ImGui::GetContentRegionAvail().y - below));
    const std::array<float, 5>& fixed = columns.fixed;
    const float inner_width = std::max(ImGui::GetContentRegionAvail().x, table_width(columns));
    // A table of its own at each font size and status width, so that the widths follow the zoom
    // and the errors of the rows (the toolkit sets a fixed column's width once).
    ImGui::PushID(static_cast<int>(std::lround(ImGui::GetFontSize() * 16.0f)));
    ImGui::PushID(static_cast<int>(fixed[0]) * 2 + (columns.two_lines ? 1 : 0));
    if (!ImGui::BeginTable("##compare_table", 6, flags, ImVec2(0.0f, height), inner_width)) {
        ImGui::PopID();
        ImGui::PopID();
        return;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(tr(tools_texts::compare_path).data(), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr(tools_texts::compare_status).data(), ImGuiTableColumnFlags_WidthFixed, fixed[0]);
    ImGui::TableSetupColumn(tr(tools_texts::compare_left).data(), ImGuiTableColumnFlags_WidthFixed, fixed[1]);
    ImGui::TableSetupColumn(tr(tools_texts::compare_right).data(), ImGuiTableColumnFlags_WidthFixed, fixed[2]);
    ImGui::TableSetupColumn(tr(tools_texts::compare_fingerprint).data(), ImGuiTableColumnFlags_WidthFixed, fixed[3]);
    ImGui::TableSetupColumn(tr(tools_texts::compare_action).data(), ImGuiTableColumnFlags_WidthFixed, fixed[4]);
    ImGui::TableHeadersRow();
    // Only the rows in view are drawn, from the shown rows kept in the state.
    refresh_compare_view(state);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(state.shown.size()));
    while (clipper.Step()) {
        for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
            const std::size_t i = state.shown[static_cast<std::size_t>(k)];
            std::optional<SyncAction> chosen;
            show_row(palette, state.rows[i], i, state.criterion, columns.two_lines, chosen);
            ++state.row_work;
            if (chosen) set_compare_action(state, i, *chosen);
        }
    }
    ImGui::EndTable();
    ImGui::PopID();
    ImGui::PopID();
}

//-----------------------------------------------------------------------------
// [SECTION] Button row
//-----------------------------------------------------------------------------

namespace {

void show_button_row(const ThemePalette& palette, const CompareState& state, CompareWindowRequests& requests) {
    ImGui::BeginDisabled(!compare_can_apply(state));
    if (icon_text_button(palette.primary, palette.on_primary, "check", tr(tools_texts::compare_apply)).clicked) requests.apply = true;
    ImGui::EndDisabled();
    if (state.criterion == CompareCriterion::Sha256) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!compare_can_write_sidecars(state));
        if (icon_text_button(palette.clear, palette.text, "file-down", tr(tools_texts::compare_write_sha256)).clicked)
            requests.write_sidecars = true;
        ImGui::EndDisabled();
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    const CompareStatusLine line = compare_status_line(state);
    const ImU32 colour = line.tone == CompareTone::Danger    ? palette.danger
                         : line.tone == CompareTone::Success ? palette.success
                                                             : palette.text_muted;
    show_colored_label(colour, line.text);
    // The counts of a finished scan: what the window reports as the job's end.
    if (!state.scanning) record_text_item("##job_status", line.text);
}

// Lines of the sync's error list shown at once (more scroll).
constexpr std::size_t sync_error_lines = 5;

float sync_errors_height(const CompareState& state) {
    if (state.sync_errors.empty()) return 0.0f;
    const auto lines = static_cast<float>(std::min(state.sync_errors.size(), sync_error_lines));
    return lines * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
}

// Each failed row of the last sync: its path and why.
void show_sync_errors(const ThemePalette& palette, const CompareState& state) {
    if (state.sync_errors.empty()) return;
    if (ImGui::BeginChild("##compare_sync_errors", ImVec2(0.0f, sync_errors_height(state)))) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette.danger);
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(state.sync_errors.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const auto& [path, reason] = state.sync_errors[static_cast<std::size_t>(i)];
                ImGui::PushID(i);
                const std::string line = fill(tr(tools_texts::compare_sync_error_row), {utf8_lossy(path), reason}) + "##sync_error";
                ImGui::Selectable(line.c_str(), false);
                ImGui::PopID();
            }
        }
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
}

}  // namespace

float compare_default_width() {
    ScopedFont body(text_style_font(TextStyle::Body));
    const float content = table_width(compare_columns(nullptr, false)) + ImGui::GetStyle().WindowPadding.x * 2.0f;
    return std::max(compare_window_width, std::ceil(content / zoom_factor()));
}

void show_compare_window(CompareState& state, const ThemePalette& palette, CompareWindowRequests& requests) {
    ScopedFont body(text_style_font(TextStyle::Body));
    if (show_dialog_title(palette, "git-compare-arrows", palette.primary, tr(tools_texts::compare_title))) requests.close = true;
    // What lies between the title and the buttons scrolls in the room they leave: the buttons stay
    // in view.
    const float buttons_height = dialog_button_row_height(primary_button_size(tr(tools_texts::compare_apply)).y) +
                                 (state.sync_errors.empty() ? 0.0f : ImGui::GetStyle().ItemSpacing.y + sync_errors_height(state));
    ImGui::BeginChild("##compare_body", ImVec2(0.0f, -buttons_height), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
    text(fill(tr(tools_texts::compare_left_root), {utf8_lossy(state.left_root.str())}));
    text(fill(tr(tools_texts::compare_right_root), {utf8_lossy(state.right_root.str())}));
    show_options_row(palette, state, requests);
    show_criterion_row(palette, state, requests);
    ImGui::Separator();
    show_compare_table(palette, state, 0.0f);
    ImGui::EndChild();
    dialog_button_row_start();
    show_button_row(palette, state, requests);
    show_sync_errors(palette, state);
}

}  // namespace quennel
