// The question about a batch rename that a run of the program did not finish.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "tools/tools_texts.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr float question_width = 480.0f;

void show_question(App& app, ModalDialog::UnfinishedBatchRename& dialog, DialogFrameResult& result);

}  // namespace

DialogWindowSettings dialog_window_settings(const ModalDialog::UnfinishedBatchRename&) {
    return DialogWindowSettings{tools_texts::batch_rename_unfinished_title.str()};
}

void show_dialog_contents(App& app, ModalDialog::UnfinishedBatchRename& dialog, DialogFrameResult& result) {
    // Closing by the title leaves the outcome as it came in, so neither recovery is asked for. The
    // notes are cleared only after drawing, because show_question reads them in every frame while
    // the window is open.
    show_question(app, dialog, result);
    // The plan files that the start did not act on are told here once.
    if (result.close_request) app.unfinished_batch_renames.notes.clear();
}

namespace {

void show_question(App& app, ModalDialog::UnfinishedBatchRename& dialog, DialogFrameResult& result) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    // An item of no height and full width gives the content its width even when the texts are
    // short; the cursor then goes back, so the title starts where it would have without it.
    ImGui::Dummy(ImVec2(px(question_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "triangle-alert", palette.danger, tr(tools_texts::batch_rename_unfinished_title)))
        result.close_request = true;
    // front() needs an item, so an empty plan gives a count of 0 and an empty folder name.
    // Otherwise the first item's folder stands for the batch.
    const std::string folder = dialog.plan.items.empty() ? std::string() : utf8_lossy(dialog.plan.items.front().folder);
    const std::string text = fill(tr(tools_texts::batch_rename_unfinished_text), {std::to_string(dialog.plan.items.size()), folder});
    // The wrap position is an x within the window, not a width, hence the cursor's x is added. It
    // also holds for the notes, until popped.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + px(question_width));
    ImGui::TextUnformatted(text.c_str());
    for (const std::string& note : app.unfinished_batch_renames.notes) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, palette.danger);
        ImGui::TextUnformatted(note.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    dialog_button_row_start();
    // Moves the plan out of the dialog, so dialog.plan must not be read after an answer.
    auto answer = [&](PlanRecovery how) {
        result.outcome = DialogOutcome(DialogOutcome::RecoverBatchRename{std::move(dialog.plan), dialog.plan_file, how});
        result.close_request = true;
    };
    if (icon_text_button(palette.primary, palette.on_primary, "check", tr(tools_texts::batch_rename_finish)).clicked) {
        answer(PlanRecovery::Finish);
        // The plan is already moved out: drawing the second button now could answer again with an
        // emptied one.
        return;
    }
    ImGui::SameLine();
    if (icon_text_button(palette.clear, palette.text, "undo-2", tr(tools_texts::batch_rename_put_back)).clicked) answer(PlanRecovery::Undo);
}

}  // namespace

}  // namespace quennel
