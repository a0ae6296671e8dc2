/*
 * Settles the dialog slot once its window is drawn: app.modal is replaced or emptied, then a
 * confirmed action runs, and last a link is opened.
 */
#include "app/modal_dialog.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "core/text.h"

namespace quennel {

bool shortcuts_enabled(const App& app) { return !app.modal.has_value(); }

void apply_confirmed_dialog(App& app, DialogOutcome outcome) {
    std::visit(
        [&app](auto&& action) {
            using Action = std::decay_t<decltype(action)>;
            // std::monostate has no apply_dialog_outcome overload, so its branch has to be
            // discarded at compile time.
            if constexpr (!std::is_same_v<Action, std::monostate>) apply_dialog_outcome(app, std::move(action));
        },
        std::move(outcome.value));
}

void finish_dialog_frame(App& app, DialogFrameResult result) {
    if (result.about_request) {
        app.modal = ModalDialog(ModalDialog::About{});
    } else if (result.close_request) {
        app.modal.reset();
    }
    // The slot is settled first, so a message box that the action opens stays open.
    if (result.outcome.has_action()) apply_confirmed_dialog(app, std::move(result.outcome));
    if (!result.open) return;
    // The target has two alternatives, so a null address means it holds a LocalPath and the
    // std::get below finds it.
    const auto* address = std::get_if<std::string>(&result.open->target);
    const Status started = address != nullptr ? app.opener.open_address(app.tasks, *address, app.repaint)
                                              : app.opener.open(app.tasks, std::get<LocalPath>(result.open->target), app.repaint);
    if (!started) open_message_box(app, tr(app_texts::cannot_open), started.error());
}

}  // namespace quennel
