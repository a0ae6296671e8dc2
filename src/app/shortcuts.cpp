// The main window's shortcut table, its matching and what its actions do (shortcuts.h).
//
// Index of this file:
// [SECTION] The table and its matching
// [SECTION] What the shortcuts do
#include "app/shortcuts.h"

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/bars.h"
#include "app/batch_rename_requests.h"
#include "app/connection_requests.h"
#include "app/copy_move_request.h"
#include "app/compare_actions.h"
#include "app/disk_usage_actions.h"
#include "app/editor_actions.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/palette.h"
#include "app/pane_actions.h"
#include "app/quick_view_actions.h"
#include "app/search_requests.h"
#include "app/sessions.h"
#include "core/text.h"
#include "editor/editor_find.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The table and its matching
//-----------------------------------------------------------------------------

namespace {

using A = ShortcutAction;
constexpr KeyMods Ctrl = mod_ctrl;
constexpr KeyMods Shift = mod_shift;
constexpr KeyMods Alt = mod_alt;
constexpr KeyMods None = mod_none;

constexpr ShortcutBinding session_binding(int n, Key key) {
    return ShortcutBinding{Ctrl | Shift, key, A::SessionKey, static_cast<std::uint8_t>(n)};
}

// The order of tests. Rows of subsystems built later go at the places their comments name.
constexpr std::array main_table{
    ShortcutBinding{Ctrl | Shift, Key::Tab, A::PreviousTab},
    ShortcutBinding{Ctrl, Key::Tab, A::NextTab, 0, true},
    ShortcutBinding{None, Key::Tab, A::SwitchPane, 0, true},
    ShortcutBinding{Ctrl, Key::T, A::NewTab},
    ShortcutBinding{Ctrl, Key::W, A::CloseTab},
    session_binding(1, Key::Digit1),
    session_binding(2, Key::Digit2),
    session_binding(3, Key::Digit3),
    session_binding(4, Key::Digit4),
    session_binding(5, Key::Digit5),
    session_binding(6, Key::Digit6),
    session_binding(7, Key::Digit7),
    session_binding(8, Key::Digit8),
    session_binding(9, Key::Digit9),
    ShortcutBinding{Alt, Key::LeftArrow, A::GoBack},
    ShortcutBinding{Alt, Key::RightArrow, A::GoForward},
    ShortcutBinding{None, Key::Backspace, A::FilterBackspaceOrParent},
    ShortcutBinding{None, Key::LeftArrow, A::GoParent},
    ShortcutBinding{None, Key::RightArrow, A::EnterUnderCursor},
    ShortcutBinding{None, Key::DownArrow, A::CursorDown},
    ShortcutBinding{None, Key::UpArrow, A::CursorUp},
    ShortcutBinding{None, Key::PageDown, A::CursorPageDown},
    ShortcutBinding{None, Key::PageUp, A::CursorPageUp},
    ShortcutBinding{None, Key::Home, A::CursorHome},
    ShortcutBinding{None, Key::End, A::CursorEnd},
    ShortcutBinding{None, Key::Space, A::ToggleSelection},
    ShortcutBinding{None, Key::Insert, A::ToggleSelection, 0, true},
    ShortcutBinding{None, Key::Enter, A::OpenUnderCursor},
    ShortcutBinding{None, Key::KeypadEnter, A::OpenUnderCursor, 0, true},
    ShortcutBinding{None, Key::F2, A::Rename},
    ShortcutBinding{Ctrl, Key::M, A::BatchRename},
    ShortcutBinding{Ctrl, Key::Z, A::Undo},
    ShortcutBinding{Ctrl | Shift, Key::S, A::CompareSync},
    ShortcutBinding{Ctrl | Shift, Key::D, A::AnalyzeDiskUsage},
    ShortcutBinding{Ctrl, Key::N, A::OpenConnection},
    // Ctrl+K opens the palette only while the search, compare, connection and disk-usage windows
    // are all closed (the press is consumed either way).
    ShortcutBinding{Ctrl, Key::K, A::OpenPalette},
    ShortcutBinding{None, Key::F3, A::QuickView},
    ShortcutBinding{Shift, Key::F4, A::NewFileToEdit},
    ShortcutBinding{None, Key::F4, A::EditSelectedFile, 0, true},
    ShortcutBinding{None, Key::F5, A::CopyToOtherPane},
    ShortcutBinding{None, Key::F6, A::MoveToOtherPane},
    // Alt+F7 search, else F7 new folder: Alt+F7 never makes a folder.
    ShortcutBinding{Alt, Key::F7, A::Search},
    ShortcutBinding{None, Key::F7, A::NewFolder, 0, true},
    ShortcutBinding{Shift, Key::Delete, A::DeletePermanently},
    ShortcutBinding{None, Key::Delete, A::Delete, 0, true},
    ShortcutBinding{None, Key::F8, A::Delete, 0, true},
    ShortcutBinding{None, Key::F9, A::ToggleSidebar},
    ShortcutBinding{None, Key::F10, A::ToggleOperations},
    ShortcutBinding{None, Key::F1, A::ShowHelp},
    ShortcutBinding{Ctrl, Key::A, A::SelectAll},
    ShortcutBinding{Ctrl, Key::C, A::CopyToClipboard},
    ShortcutBinding{Ctrl, Key::X, A::CutToClipboard},
    ShortcutBinding{Ctrl, Key::V, A::PasteClipboard},
    ShortcutBinding{Ctrl, Key::R, A::Refresh},
    ShortcutBinding{Ctrl, Key::H, A::ToggleHidden},
    ShortcutBinding{Ctrl, Key::L, A::FocusPathBar},
    ShortcutBinding{None, Key::Escape, A::ClearSelectionAndFilter},
    ShortcutBinding{Ctrl, Key::F, A::ShowFilter},
};

constexpr std::array editor_table{
    ShortcutBinding{Ctrl | Shift, Key::S, A::EditorSaveAs},
    ShortcutBinding{Ctrl, Key::S, A::EditorSave, 0, true},
    ShortcutBinding{Ctrl, Key::F, A::EditorFind},
    ShortcutBinding{Ctrl, Key::H, A::EditorFindAndReplace},
    ShortcutBinding{Ctrl, Key::G, A::EditorGoToLine},
    ShortcutBinding{Shift, Key::F3, A::EditorPreviousMatch},
    ShortcutBinding{None, Key::F3, A::EditorNextMatch, 0, true},
    ShortcutBinding{None, Key::Escape, A::EditorEscape},
};
constexpr std::array editor_question_table{ShortcutBinding{None, Key::Escape, A::EditorKeepEditing}};
constexpr std::array editor_escape_table{ShortcutBinding{None, Key::Escape, A::EditorEscape}};

}  // namespace

std::span<const ShortcutBinding> main_shortcut_table() { return main_table; }
std::span<const ShortcutBinding> editor_shortcut_table() { return editor_table; }
std::span<const ShortcutBinding> editor_question_shortcut_table() { return editor_question_table; }
std::span<const ShortcutBinding> editor_escape_shortcut_table() { return editor_escape_table; }

namespace {

// Ctrl exactly as wanted; Shift and Alt when wanted, ignored otherwise.
bool mods_match(KeyMods wanted, KeyMods held) {
    if (((held & mod_ctrl) != 0) != ((wanted & mod_ctrl) != 0)) return false;
    if ((wanted & mod_shift) && !(held & mod_shift)) return false;
    if ((wanted & mod_alt) && !(held & mod_alt)) return false;
    return true;
}

}  // namespace

std::vector<const ShortcutBinding*> match_shortcuts(std::span<const ShortcutBinding> table, const KeyInput& input) {
    std::vector<const ShortcutBinding*> matched;
    std::vector<Key> unconsumed = input.pressed;
    bool chain_matched = false;
    for (const ShortcutBinding& binding : table) {
        if (binding.otherwise && chain_matched) continue;
        const auto key = std::find(unconsumed.begin(), unconsumed.end(), binding.key);
        chain_matched = key != unconsumed.end() && mods_match(binding.mods, input.held);
        if (!chain_matched) continue;
        unconsumed.erase(key);
        matched.push_back(&binding);
    }
    return matched;
}

//-----------------------------------------------------------------------------
// [SECTION] What the shortcuts do
//-----------------------------------------------------------------------------

namespace {

Tab& side_tab(App& app, Side side) { return active_tab(pane_of(app, side)); }

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// Ctrl+F, Ctrl+H and Ctrl+G of the editor: one bar at a time.
void open_editor_bar(App& app, bool find, bool replace) {
    if (!app.editor.state || !app.editor.state->mode.is_editing()) return;
    EditorState& state = *app.editor.state;
    state.find_open = find;
    state.goto_open = !find;
    if (find) {
        state.show_replace = replace;
        state.find_focus_pending = true;
    }
}

void step_editor_match(App& app, bool forward) {
    if (app.editor.state && app.editor.state->mode.is_editing()) goto_next_editor_match(*app.editor.state, forward);
}

}  // namespace

void cycle_tab(App& app, Side side, int step) {
    Pane& pane = pane_of(app, side);
    const std::size_t count = pane.tabs.size();
    if (count == 0) return;
    const std::size_t index = std::min(pane.active, count - 1);
    pane.active = step < 0 ? (index + count - 1) % count : (index + 1) % count;
}

void new_tab_on_active_folder(App& app, Side side) { duplicate_active_tab(pane_of(app, side), app.config.show_hidden); }

void close_active_tab(App& app, Side side) { close_tab(app, side, pane_of(app, side).active); }

void copy_to_internal_clipboard(App& app, Side side, bool cut) {
    const Tab& tab = side_tab(app, side);
    if (!is_local(tab)) {
        set_status_message(app, tr(app_texts::clipboard_unsupported));
        return;
    }
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    app.clipboard = std::move(paths);
    app.clipboard_cut = cut;
    set_status_message(app, cut ? tr(app_texts::cut_to_clipboard) : tr(app_texts::copied_to_clipboard));
}

void session_key(App& app, std::size_t slot) {
    const auto& sessions = app.config.sessions;
    if (slot < sessions.size() && sessions[slot]) {
        restore_session(app, slot);
        return;
    }
    save_session(app, slot, default_session_name(slot));
    set_status_message(app, tr(app_texts::session_saved));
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
        case ShortcutAction::SessionKey: session_key(app, binding.slot - 1u); break;
        case ShortcutAction::GoBack: go_back(tab(), show_hidden); break;
        case ShortcutAction::GoForward: go_forward(tab(), show_hidden); break;
        case ShortcutAction::FilterBackspaceOrParent: quick_filter_backspace(app, side); break;
        case ShortcutAction::GoParent: go_parent(tab(), show_hidden); break;
        case ShortcutAction::EnterUnderCursor: enter_under_cursor(app, side); break;
        case ShortcutAction::CursorDown: move_cursor(app, side, 1); break;
        case ShortcutAction::CursorUp: move_cursor(app, side, -1); break;
        case ShortcutAction::CursorPageDown: move_cursor(app, side, 15); break;
        case ShortcutAction::CursorPageUp: move_cursor(app, side, -15); break;
        case ShortcutAction::CursorHome: set_cursor(app, side, 0); break;
        case ShortcutAction::CursorEnd: set_cursor(app, side, tab().entries.empty() ? 0 : tab().entries.size() - 1); break;
        case ShortcutAction::ToggleSelection: toggle_selection_at_cursor(app, side); break;
        case ShortcutAction::OpenUnderCursor: open_under_cursor(app, side); break;
        case ShortcutAction::OpenPalette:
            if (!app.search && !app.compare && !app.disk_usage && !app.connection_form) open_command_palette(app);
            break;
        case ShortcutAction::CompareSync: open_compare_dialog(app); break;
        case ShortcutAction::AnalyzeDiskUsage: analyze_drive_usage(app); break;
        case ShortcutAction::OpenConnection: open_connection_dialog(app); break;
        case ShortcutAction::QuickView: open_quick_view(app); break;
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
        case ShortcutAction::BatchRename: open_batch_rename(app); break;
        case ShortcutAction::Undo: undo_last_operation(app); break;
        case ShortcutAction::NewFileToEdit: open_new_file_dialog(app, true); break;
        case ShortcutAction::Search: open_search_dialog(app); break;
        case ShortcutAction::EditSelectedFile: edit_selected_file(app, side); break;
        case ShortcutAction::NewFolder: open_new_folder_dialog(app); break;
        case ShortcutAction::DeletePermanently: request_delete(app, true); break;
        case ShortcutAction::Delete: request_delete(app, false); break;
        case ShortcutAction::EditorSaveAs: save_editor_document_as(app); break;
        case ShortcutAction::EditorSave: save_editor_document(app); break;
        case ShortcutAction::EditorFind: open_editor_bar(app, true, false); break;
        case ShortcutAction::EditorFindAndReplace: open_editor_bar(app, true, true); break;
        case ShortcutAction::EditorGoToLine: open_editor_bar(app, false, false); break;
        case ShortcutAction::EditorPreviousMatch: step_editor_match(app, false); break;
        case ShortcutAction::EditorNextMatch: step_editor_match(app, true); break;
        case ShortcutAction::EditorEscape: editor_escape(app); break;
        case ShortcutAction::EditorKeepEditing: keep_editing(app); break;
    }
}

}  // namespace quennel
