/*
 * Draws the button rows for a name conflict, for a failed move to the Recycle Bin and for the foot
 * of the queue. A click changes nothing in the queue itself: it is written to an output parameter,
 * to be carried out after drawing. Outputs are written only on a click, so the caller must
 * initialize them.
 */
#include <imgui.h>

#include <span>

#include "core/text.h"
#include "ops/operations_drawing.h"
#include "ops/operations_panel.h"

namespace quennel {

void show_conflict_buttons(const ThemePalette& palette, const Operation& op, bool long_form, std::optional<ConflictAnswer>& answer) {
    enum class Answer : std::uint8_t { Replace, ReplaceAll, Skip, SkipAll, Rename, CancelAll };
    struct Button {
        TextPair label;
        Answer answer;
    };
    constexpr Button replace{{"Remplacer", "Replace"}, Answer::Replace};
    constexpr Button skip{{"Ignorer", "Skip"}, Answer::Skip};
    constexpr Button rename{{"Renommer", "Rename"}, Answer::Rename};
    constexpr Button short_form[] = {replace, skip, rename};
    constexpr Button long_form_buttons[] = {rename,
                                            replace,
                                            {{"Remplacer tout", "Replace all"}, Answer::ReplaceAll},
                                            skip,
                                            {{"Ignorer tout", "Skip all"}, Answer::SkipAll},
                                            {{"Annuler tout", "Cancel all"}, Answer::CancelAll}};
    // The two rows have 3 and 6 buttons, so their arrays differ in type; a span lets one loop walk
    // either.
    const std::span<const Button> buttons = long_form ? std::span<const Button>(long_form_buttons) : std::span<const Button>(short_form);
    // The ID scope keeps these labels apart from equal ones elsewhere in the window, such as Skip
    // in the other prompt. The loop must not return early, or PopID would be missed.
    ImGui::PushID("conflict_buttons");
    bool first = true;
    for (const Button& button : buttons) {
        if (!first) ImGui::SameLine();
        first = false;
        if (!prompt_button(palette, button.label.get())) continue;
        switch (button.answer) {
            case Answer::Replace: answer = ConflictAnswer{op.id, OpCommand::Replace{}}; break;
            case Answer::ReplaceAll: answer = ConflictAnswer{op.id, OpCommand::ReplaceAll{}}; break;
            case Answer::Skip: answer = ConflictAnswer{op.id, OpCommand::Skip{}}; break;
            case Answer::SkipAll: answer = ConflictAnswer{op.id, OpCommand::SkipAll{}}; break;
            // The name sent is what the operation's rename text holds at the click.
            case Answer::Rename: answer = ConflictAnswer{op.id, OpCommand::Rename{op.rename_text}}; break;
            case Answer::CancelAll: answer = ConflictAnswer{op.id, OpCommand::CancelAll{}}; break;
        }
    }
    ImGui::PopID();
}

void show_recycle_failure_buttons(const ThemePalette& palette, std::uint64_t id, bool long_form, std::optional<RecycleAnswer>& answer) {
    struct Button {
        TextPair label;
        // Goes unchanged into the worker's RecycleChoice answer, so the numbers matter and not
        // only the order of the buttons.
        std::uint8_t choice;
    };
    constexpr Button buttons[] = {
        {{"Supprimer definitivement", "Delete permanently"}, 0},
        {{"Supprimer definitivement tout", "Delete permanently (all)"}, 1},
        {{"Ignorer", "Skip"}, 2},
        {{"Ignorer tout", "Skip all"}, 3},
        {{"Annuler tout", "Cancel all"}, 4},
    };
    ImGui::PushID("recycle_buttons");
    // The short form leaves out the last entry, Cancel all with choice 4, so that entry must stay
    // at the end of the array.
    const std::size_t count = long_form ? 5 : 4;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) ImGui::SameLine();
        if (prompt_button(palette, buttons[i].label.get())) answer = RecycleAnswer{id, buttons[i].choice};
    }
    ImGui::PopID();
}

void show_queue_footer_buttons(const ThemePalette& palette, bool all_paused, bool& clear_finished, bool& pause_or_resume_all) {
    if (prompt_button(palette, tr("Vider les terminees", "Clear finished"))) clear_finished = true;
    ImGui::SameLine();
    const std::string_view toggle = all_paused ? tr("Tout reprendre", "Resume all") : tr("Tout suspendre", "Pause all");
    // ImGui does not display what follows ##, though it counts in the button's ID.
    if (prompt_button(palette, std::string(toggle) + "##pause_all")) pause_or_resume_all = true;
}

}  // namespace quennel
