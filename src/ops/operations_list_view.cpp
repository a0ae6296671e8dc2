/*
 * Draws the operation queue as a scrolling list with one block for each operation.
 * show_operations_queue_area opens the scroll area, reads the clock once and hands the same
 * instant to every block; block then draws a heading and the controls that fit the operation's
 * state. A click carries nothing out here: it leaves an id or an answer in the caller's
 * QueueListRequest. The new-name field is different, as it edits the operation's rename_text in
 * place.
 */
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "core/text.h"
#include "ops/operation_figures.h"
#include "ops/operations_drawing.h"
#include "ops/operations_panel.h"
#include "ui/lucide.h"

namespace quennel {

namespace {

void text_in(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Both ends are passed because a string_view need not end in a zero.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void mono_text(ImU32 colour, std::string_view text) {
    ScopedFont mono(FontFamily::GeistMonoMedium, 11.5f);
    text_in(colour, text);
}

bool cancel_button(const ThemePalette& palette) {
    return prompt_button(palette, std::string(tr("Annuler", "Cancel")) + "##cancel");
}

void block(const ThemePalette& palette, Operation& op, QueueListRequest& request, OperationClock::time_point now) {
    // Blocks repeat labels such as ##pause and ##rename, so each needs the operation's id as its
    // scope; the PopID at the end must be reached on every path.
    ImGui::PushID(static_cast<int>(op.id));
    const float width = ImGui::GetContentRegionAvail().x;

    show_lucide_image(lucide_icon(operation_kind_icon(op.kind), palette.text, 15.0f));
    ImGui::SameLine();
    text_in(palette.text, op.label);
    ImGui::SameLine();
    mono_text(palette.text_muted, "#" + std::to_string(op.id));

    const OperationFigures figures = operation_figures(op, now);
    // The order of the tests decides what is shown: a waiting operation gets only its badge and
    // Cancel, and an open question is tested before `finished`, so it takes the place of the
    // progress bar.
    if (op.is_waiting()) {
        {
            ScopedFont mono(FontFamily::GeistMonoMedium, 11.5f);
            ImGui::AlignTextToFramePadding();
            text_in(palette.accent, waiting_text(op));
        }
        ImGui::SameLine();
        if (cancel_button(palette)) request.cancel.push_back(op.id);
    } else if (op.pending_conflict) {
        show_lucide_image(lucide_icon("triangle-alert", palette.accent, 14.0f));
        ImGui::SameLine();
        text_in(palette.text, conflict_text(*op.pending_conflict));
        ImGui::SameLine();
        text_in(palette.text_muted, tr("Nouveau nom :", "New name:"));
        ImGui::SameLine();
        // Three tenths of the row, kept between 120 and 260 points: at one pixel per point a row
        // of 600 gives 180, 300 gives 120 and 1000 gives 260.
        ImGui::SetNextItemWidth(std::max(px(120.0f), std::min(px(260.0f), width * 0.3f)));
        ImGui::InputText("##rename", &op.rename_text);
        show_conflict_buttons(palette, op, true, request.conflict);
    } else if (op.pending_recycle_failure) {
        show_lucide_image(lucide_icon("triangle-alert", palette.accent, 14.0f));
        ImGui::SameLine();
        text_in(palette.text, recycle_failure_text(op.pending_recycle_failure->first, op.pending_recycle_failure->second));
        show_recycle_failure_buttons(palette, op.id, true, request.recycle);
    } else if (!op.finished) {
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, palette.primary);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.field);
        // Leaves 260 points for what follows on the line but keeps at least 20, since ImGui reads
        // a negative width as a distance from the right edge.
        ImGui::ProgressBar(std::clamp(figures.fraction, 0.0f, 1.0f), ImVec2(std::max(width - px(260.0f), px(20.0f)), px(3.0f)), "");
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        mono_text(palette.text_muted, strip_counts_text(op));
        if (op.paused) {
            ImGui::SameLine();
            show_lucide_image(lucide_icon("pause", palette.accent, 12.0f));
            ImGui::SameLine(0.0f, px(3.0f));
            text_in(palette.accent, tr("En pause", "Paused"));
        }
        ImGui::SameLine();
        if (show_lucide_icon(op.paused ? "play" : "pause", palette.text, "##pause").clicked) request.pause.push_back(op.id);
        ImGui::SameLine();
        if (cancel_button(palette)) request.cancel.push_back(op.id);
        const std::string info = strip_info_text(op, figures);
        if (!info.empty()) mono_text(palette.text_muted, info);
    } else {
        if (op.canceled) {
            text_in(palette.text_muted, strip_outcome_text(op));
        } else if (op.errors.empty()) {
            show_lucide_image(lucide_icon("circle-check", palette.success, 14.0f));
            ImGui::SameLine();
            text_in(palette.text, strip_outcome_text(op));
        } else {
            show_lucide_image(lucide_icon("triangle-alert", palette.danger, 14.0f));
            ImGui::SameLine();
            text_in(palette.text, strip_outcome_text(op));
        }
        ImGui::SameLine();
        if (prompt_button(palette, std::string(tr("Fermer", "Close")) + "##remove")) request.remove.push_back(op.id);
        if (!op.errors.empty()) {
            ImGui::PushID("op_errors");
            const float line = ImGui::GetTextLineHeightWithSpacing();
            // Grows with the errors up to 60 points and then scrolls: with lines of 17 pixels at
            // one pixel per point, two errors take 38, and four, which would need 72, take 60.
            ImGui::BeginChild("##errors", ImVec2(0.0f, std::min(px(60.0f), line * static_cast<float>(op.errors.size()) + px(4.0f))), false);
            for (const auto& error : op.errors) text_in(palette.danger, error_line(error));
            ImGui::EndChild();
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

}  // namespace

void show_operations_queue_area(OperationQueue& queue, const ThemePalette& palette, QueueListRequest& request) {
    const OperationClock::time_point now = OperationClock::now();
    ImGui::BeginChild("##operations_list", ImVec2(0.0f, 0.0f), false);
    bool first = true;
    for (Operation& op : queue.operations) {
        if (!first) ImGui::Separator();
        first = false;
        block(palette, op, request, now);
    }
    ImGui::EndChild();
}

}  // namespace quennel
