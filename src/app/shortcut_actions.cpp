/*
 * Carries out the action of a shortcut binding on the given side's pane. run_shortcut_action
 * switches on the action and either changes App directly, calls a helper defined here, or hands
 * over to the pane, navigation, palette and file-request functions. The helpers take plain
 * arguments instead of a binding, so a caller without one can use them too. Everything works on
 * the shared App: a pane's active index picks its tab, the clipboard is a list of paths plus a cut
 * flag, and hidden files are a setting in the configuration.
 */
#include "app/shortcut_actions.h"



#include "app/app.h"
#include "app/copy_move_request.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/palette_actions.h"
#include "app/sessions.h"
#include "app/status_message.h"
#include "core/text.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "app/pane_actions.h"
#include "pane/selection.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

Tab& side_tab(App& app, Side side) { return active_tab(pane_of(app, side)); }

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

}  // namespace

void cycle_tab(App& app, Side side, int step) {
    Pane& pane = pane_of(app, side);
    const std::size_t count = pane.tabs.size();
    // Without tabs, count - 1 would wrap around and the modulo below would divide by zero.
    if (count == 0) return;
    // An index past the end counts as the last tab: with 3 tabs, 7 becomes 2.
    const std::size_t index = std::min(pane.active, count - 1);
    // Adding count before subtracting keeps the unsigned value from going below zero: with 3 tabs,
    // back from 0 gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0. Just the sign of step
    // matters, and 0 goes forward.
    pane.active = step < 0 ? (index + count - 1) % count : (index + 1) % count;
}

void new_tab_on_active_folder(App& app, Side side) { duplicate_active_tab(pane_of(app, side), app.config.show_hidden); }

void close_active_tab(App& app, Side side) { close_tab(app, side, pane_of(app, side).active); }

void copy_to_internal_clipboard(App& app, Side side, bool cut) {
    const Tab& tab = side_tab(app, side);
    // Refused before anything is changed, so the clipboard keeps its earlier content.
    if (!is_local(tab)) {
        set_status_message(app, tr("Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)",
                                   "Clipboard not supported for remote/archive locations (use Copy, F5)"));
        return;
    }
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    // With no paths to take, the earlier clipboard and its cut flag stay as they were, without a
    // message.
    if (paths.empty()) return;
    app.clipboard = std::move(paths);
    // The flag describes the paths just stored, so both are replaced together: a copy after a cut
    // sets it back to false.
    app.clipboard_cut = cut;
    set_status_message(app, cut ? tr("Coupe dans le presse-papiers", "Cut to clipboard") : tr("Copie dans le presse-papiers", "Copied to clipboard"));
}

void session_key(App& app, std::size_t slot) {
    const auto& sessions = app.config.sessions;
    // Slots count from zero. A slot past the end of the list is treated like an empty one, and the
    // size test must come first to keep the index in range.
    if (slot < sessions.size() && sessions[slot]) {
        restore_session(app, slot);
        return;
    }
    save_session(app, slot, default_session_name(slot));
    set_status_message(app, tr("Session enregistree.", "Session saved."));
}

void toggle_show_hidden(App& app) {
    // Inverted first, so that the reload and the saved configuration come after the new value is
    // in place.
    app.config.show_hidden = !app.config.show_hidden;
    reload_all_tabs(app);
    save_config(app.config);
}

void run_shortcut_action(App& app, Side side, const ShortcutBinding& binding) {
    // Looked up when used: some actions add or remove tabs.
    const auto tab = [&]() -> Tab& { return side_tab(app, side); };
    const bool show_hidden = app.config.show_hidden;
    switch (binding.action) {
        case ShortcutAction::PreviousTab: cycle_tab(app, side, -1); break;
        case ShortcutAction::NextTab: cycle_tab(app, side, +1); break;
        case ShortcutAction::SwitchPane: app.active_side = other_side(side); break;
        case ShortcutAction::NewTab: new_tab_on_active_folder(app, side); break;
        case ShortcutAction::CloseTab: close_active_tab(app, side); break;
        // The binding counts slots from 1 and session_key from 0, so slot 1 becomes index 0. A
        // binding with slot 0 would wrap around to a huge index.
        case ShortcutAction::SessionKey: session_key(app, binding.slot - 1u); break;
        case ShortcutAction::GoBack: go_back(tab(), show_hidden); break;
        case ShortcutAction::GoForward: go_forward(tab(), show_hidden); break;
        case ShortcutAction::FilterBackspaceOrParent: quick_filter_backspace(app, side); break;
        case ShortcutAction::GoParent: go_parent(tab(), show_hidden); break;
        case ShortcutAction::EnterUnderCursor: enter_under_cursor(app, side); break;
        case ShortcutAction::CursorDown: move_cursor(app, side, 1); break;
        case ShortcutAction::CursorUp: move_cursor(app, side, -1); break;
        // A page is a fixed 15 entries, whatever the height of the list on screen.
        case ShortcutAction::CursorPageDown: move_cursor(app, side, 15); break;
        case ShortcutAction::CursorPageUp: move_cursor(app, side, -15); break;
        case ShortcutAction::CursorHome: set_cursor(app, side, 0); break;
        // An empty list needs its own case, since size() - 1 would wrap around to a huge index.
        case ShortcutAction::CursorEnd: set_cursor(app, side, tab().entries.empty() ? 0 : tab().entries.size() - 1); break;
        case ShortcutAction::ToggleSelection: toggle_selection_at_cursor(app, side); break;
        case ShortcutAction::OpenUnderCursor: open_under_cursor(app, side); break;
        case ShortcutAction::OpenPalette: open_command_palette(app); break;
        case ShortcutAction::ToggleSidebar: app.sidebar_visible = !app.sidebar_visible; break;
        case ShortcutAction::ToggleOperations: app.operations_visible = !app.operations_visible; break;
        case ShortcutAction::ShowHelp: app.modal = ModalDialog(ModalDialog::Help{}); break;
        case ShortcutAction::SelectAll: select_all(app, side); break;
        case ShortcutAction::CopyToClipboard: copy_to_internal_clipboard(app, side, false); break;
        case ShortcutAction::CutToClipboard: copy_to_internal_clipboard(app, side, true); break;
        case ShortcutAction::Refresh: load_location(tab(), show_hidden); break;
        case ShortcutAction::ToggleHidden: toggle_show_hidden(app); break;
        case ShortcutAction::FocusPathBar: app.focus_path_bar = side; break;
        case ShortcutAction::ClearSelectionAndFilter: clear_selection_and_filter(app, side); break;
        case ShortcutAction::ShowFilter: tab().filter_active = true; break;
        case ShortcutAction::CopyToOtherPane: request_copy_move_to_other_pane(app, false); break;
        case ShortcutAction::MoveToOtherPane: request_copy_move_to_other_pane(app, true); break;
        case ShortcutAction::PasteClipboard: paste_clipboard(app); break;
        case ShortcutAction::Rename: request_rename(app); break;
        case ShortcutAction::Undo: undo_last_operation(app); break;
        case ShortcutAction::NewFileToEdit: open_new_file_dialog(app, true); break;
        case ShortcutAction::NewFolder: open_new_folder_dialog(app); break;
        case ShortcutAction::DeletePermanently: request_delete(app, true); break;
        case ShortcutAction::Delete: request_delete(app, false); break;
    }
}

}  // namespace quennel
