#include "app/modal_dialog.h"

#include "app/app.h"

namespace quennel {

bool shortcuts_enabled(const App& app) { return !app.modal.has_value(); }

void finish_dialog_frame(App& app, DialogFrameCells cells) {
    if (cells.about_request) {
        app.modal = ModalDialog(ModalDialog::About{});
    } else if (cells.close_request) {
        app.modal.reset();
    }
    // The slot is settled first, so a message box that the action opens stays open.
    if (cells.outcome.has_action()) apply_confirmed_dialog(app, std::move(cells.outcome));
}

}  // namespace quennel
