#include "ops/operations_panel.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "core/text.h"
#include "ops/operation_figures.h"
#include "ops/operations_drawing.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

constexpr float block_margin_x = 12.0f;
constexpr float block_margin_y = 9.0f;
constexpr float icon_button = 20.0f;

void text_in(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void mono_text(ImU32 colour, float size, std::string_view text) {
    ScopedFont mono(FontFamily::GeistMonoMedium, size);
    text_in(colour, text);
}

// A frameless icon button placed `slot` buttons from the right end (0: the right-most).
bool right_icon_button(float right, int slot, std::string_view icon, ImU32 tint, std::string_view control) {
    const float step = px(icon_button) + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine(right - step * static_cast<float>(slot + 1) + ImGui::GetStyle().ItemSpacing.x);
    const std::string id = std::string("##") + std::string(control);
    return show_lucide_icon(icon, tint, id.c_str()).clicked;
}

void progress_bar(const ThemePalette& palette, float fraction, float width) {
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.field);
    ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(std::max(width, px(20.0f)), px(3.0f)), "");
    ImGui::PopStyleColor(2);
}

void waiting_badge(const ThemePalette& palette, const Operation& op) {
    ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
    text_in(palette.accent, waiting_text(op));
}

void conflict_question(const ThemePalette& palette, Operation& op, float width) {
    show_lucide_image(lucide_icon("triangle-alert", palette.accent, 14.0f));
    ImGui::SameLine();
    text_in(palette.text, conflict_text(*op.pending_conflict));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(std::max(px(120.0f), std::min(px(260.0f), width * 0.3f)));
    ImGui::InputText("##rename", &op.rename_text);
}

// Brings a question into view once, when it opens: the panel's height allows for a block without
// one.
void scroll_to_new_question(bool open) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID shown = ImGui::GetID("##question_shown");
    if (open && !storage->GetBool(shown)) ImGui::SetScrollHereY(1.0f);
    storage->SetBool(shown, open);
}

void block(const ThemePalette& palette, Operation& op, OperationsPanelRequest& request, OperationClock::time_point now) {
    ImGui::PushID(static_cast<int>(op.id));
    const float width = ImGui::GetContentRegionAvail().x - px(2.0f * block_margin_x);
    const float left = ImGui::GetCursorPosX() + px(block_margin_x);
    const float right = left + width;
    add_space(block_margin_y);

    // First line: kind, label, id; the buttons at the right end.
    ImGui::SetCursorPosX(left);
    show_lucide_image(lucide_icon(operation_kind_icon(op.kind), palette.text, 14.0f));
    ImGui::SameLine();
    text_in(palette.text, op.label);
    ImGui::SameLine();
    mono_text(palette.text_muted, 11.0f, "#" + std::to_string(op.id));
    int slot = 0;
    if (right_icon_button(right, slot++, "x", palette.text_muted, "cancel")) request.cancel.push_back(op.id);
    if (op.is_waiting()) {
        if (right_icon_button(right, slot++, "play", palette.text, "start")) request.start.push_back(op.id);
        if (right_icon_button(right, slot++, "chevron-down", palette.text, "down")) request.move.emplace_back(op.id, +1);
        if (right_icon_button(right, slot++, "chevron-up", palette.text, "up")) request.move.emplace_back(op.id, -1);
    } else if (!op.finished && !op.pending_conflict && !op.pending_recycle_failure) {
        if (right_icon_button(right, slot++, op.paused ? "play" : "pause", palette.text, "pause")) request.pause.push_back(op.id);
    }

    // Then by state.
    ImGui::SetCursorPosX(left);
    const OperationFigures figures = operation_figures(op, now);
    if (op.is_waiting()) {
        waiting_badge(palette, op);
    } else if (op.pending_conflict) {
        conflict_question(palette, op, width);
        ImGui::SetCursorPosX(left);
        show_conflict_buttons(palette, op, false, request.conflict);
    } else if (op.pending_recycle_failure) {
        show_lucide_image(lucide_icon("triangle-alert", palette.accent, 14.0f));
        ImGui::SameLine();
        text_in(palette.text, recycle_failure_text(op.pending_recycle_failure->first, op.pending_recycle_failure->second));
        ImGui::SetCursorPosX(left);
        show_recycle_failure_buttons(palette, op.id, false, request.recycle);
    } else if (!op.finished) {
        progress_bar(palette, figures.fraction, width - px(170.0f));
        const std::string speed = panel_speed_text(op, figures);
        if (!speed.empty()) {
            ImGui::SameLine();
            mono_text(palette.text_muted, 11.0f, speed);
        }
        ImGui::SetCursorPosX(left);
        mono_text(palette.text_muted, 11.0f, panel_counts_text(op));
    } else if (op.canceled) {
        text_in(palette.text_muted, panel_outcome_text(op, figures));
    } else if (!op.errors.empty()) {
        text_in(palette.danger, panel_outcome_text(op, figures));
    } else {
        show_lucide_image(lucide_icon("circle-check", palette.success, 14.0f));
        ImGui::SameLine();
        text_in(palette.text, panel_outcome_text(op, figures));
    }
    scroll_to_new_question(!op.is_waiting() && (op.pending_conflict || op.pending_recycle_failure));
    add_space(block_margin_y);
    ImGui::PopID();
}

}  // namespace

void operations_panel_layout(const ThemePalette& palette, OperationQueue& queue, OperationsPanelRequest& request) {
    const OperationClock::time_point now = OperationClock::now();
    const QueueFigures figures = queue_figures(queue, now);
    const float margin = px(block_margin_x);
    const float full = ImGui::GetContentRegionAvail().x;

    // Header.
    add_space(4.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
    show_lucide_image(lucide_icon("list-ordered", palette.text, 15.0f));
    ImGui::SameLine();
    {
        ScopedFont title(FontFamily::GeistSansSemiBold, 13.0f);
        text_in(palette.text, "Operations");
    }
    ImGui::SameLine();
    mono_text(palette.text_muted, 11.0f, queue_counts_text(figures));
    {
        const std::string badge = std::string(tr("Une seule a la fois par disque", "One at a time per disk"));
        ScopedFont mono(FontFamily::GeistMonoMedium, 11.0f);
        const float badge_width = ImGui::CalcTextSize(badge.c_str()).x + px(13.0f) + px(12.0f);
        const float close_x = full - margin - px(icon_button);
        ImGui::SameLine(close_x - badge_width - ImGui::GetStyle().ItemSpacing.x);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + badge_width, min.y + ImGui::GetTextLineHeight() + px(4.0f)),
                                                  palette.selection, px(4.0f));
        ImGui::SetCursorScreenPos(ImVec2(min.x + px(4.0f), min.y + px(2.0f)));
        show_lucide_image(lucide_icon("hard-drive", palette.text_muted, 11.0f));
        ImGui::SameLine(0.0f, px(4.0f));
        text_in(palette.text_muted, badge);
        ImGui::SameLine(close_x);
        if (show_lucide_icon("x", palette.text_muted, "##close_panel").clicked) request.close = true;
    }
    ImGui::Separator();

    // Blocks.
    const float footer = std::max(px(26.0f), ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y * 2.0f + px(4.0f);
    ImGui::BeginChild("##operation_blocks", ImVec2(0.0f, -footer), false);
    bool first = true;
    for (Operation& op : queue.operations) {
        if (!first) ImGui::Separator();
        first = false;
        block(palette, op, request, now);
    }
    ImGui::EndChild();
    ImGui::Separator();

    // Footer.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
    ImGui::AlignTextToFramePadding();
    mono_text(palette.text_muted, 11.0f, queue_remaining_text(figures));
    {
        const float buttons = ImGui::CalcTextSize(tr("Vider les terminees", "Clear finished").data()).x +
                              ImGui::CalcTextSize(tr("Tout suspendre", "Pause all").data()).x + ImGui::GetStyle().FramePadding.x * 4.0f +
                              ImGui::GetStyle().ItemSpacing.x + px(8.0f);
        ImGui::SameLine(std::max(full - margin - buttons, ImGui::GetCursorPosX()));
        show_queue_footer_buttons(palette, figures.all_paused, request.clear_finished, request.pause_or_resume_all);
    }
}

}  // namespace quennel
