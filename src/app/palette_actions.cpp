/*
 * Turns the action stored in a palette row into a change of the App. carry_out_palette_action
 * looks at which alternative the action holds: a command goes on to run_command, a folder is
 * opened in the active tab, and a tab choice sets the active side and then that pane's active
 * index. The panes are taken as they are at the time of the call, so a stored tab index is checked
 * against the tabs first.
 */
#include "app/palette_actions.h"

#include "app/app.h"
#include "app/copy_move_request.h"
#include "app/file_requests.h"
#include "app/sessions.h"
#include "app/shortcut_actions.h"
#include "app/zoom.h"
#include "pane/listing.h"
#include "pane/navigation.h"

namespace quennel {

namespace {

void run_command(App& app, PaletteAction::Command command) {
    using Command = PaletteAction::Command;
    const Side side = app.active_side;
    Pane& pane = pane_of(app, side);
    // Every value of the enumeration has a case and there is no default, so a compiler that checks
    // switches can point out a command added without one.
    switch (command) {
        case Command::NewFolder: open_new_folder_dialog(app); break;
        case Command::NewFile: open_new_file_dialog(app, false); break;
        case Command::Rename: request_rename(app); break;
        case Command::Delete: request_delete(app, false); break;
        case Command::DeletePermanently: request_delete(app, true); break;
        case Command::Undo: undo_last_operation(app); break;
        case Command::ShowJournal: app.journal_visible = true; break;
        case Command::Refresh: load_location(active_tab(pane), app.config.show_hidden); break;
        case Command::ToggleHidden: toggle_show_hidden(app); break;
        case Command::ToggleSidebar: app.sidebar_visible = !app.sidebar_visible; break;
        case Command::NewTab: new_tab_on_active_folder(app, side); break;
        case Command::CloseTab: close_active_tab(app, side); break;
        case Command::ShowHelp: app.modal = ModalDialog(ModalDialog::Help{}); break;
        case Command::SaveLayout: save_layout_to_active_session(app, true); break;
        case Command::TogglePin:
            if (pane.active < pane.tabs.size()) pane.tabs[pane.active].pinned = !pane.tabs[pane.active].pinned;
            break;
        case Command::ZoomIn: step_zoom(app, zoom_in_step); break;
        case Command::ZoomOut: step_zoom(app, zoom_out_step); break;
        case Command::ZoomReset: step_zoom(app, zoom_reset_step); break;
        case Command::CopyToOtherPane: request_copy_move_to_other_pane(app, false); break;
        case Command::MoveToOtherPane: request_copy_move_to_other_pane(app, true); break;
        case Command::Paste: paste_clipboard(app); break;
    }
}

}  // namespace

// Assigns a whole new state, so nothing typed or highlighted before carries over.
void open_command_palette(App& app) { app.palette = PaletteState{}; }

void carry_out_palette_action(App& app, const PaletteAction& action) {
    if (const auto* command = std::get_if<PaletteAction::Command>(&action.value)) {
        run_command(app, *command);
    } else if (const auto* go_to = std::get_if<PaletteAction::GoTo>(&action.value)) {
        navigate_to(active_tab(active_pane(app)), go_to->path, app.config.show_hidden);
    } else if (const auto* activate = std::get_if<PaletteAction::ActivateTab>(&action.value)) {
        app.active_side = activate->side;
        Pane& pane = pane_of(app, activate->side);
        // An index past the end, such as 2 in a pane with two tabs, leaves the active tab as it
        // was, although the side has already changed.
        if (activate->index < pane.tabs.size()) pane.active = activate->index;
    }
}

}  // namespace quennel
