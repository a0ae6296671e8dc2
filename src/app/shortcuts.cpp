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
#include "app/app_tools.h"
#include "app/bars.h"
#include "app/copy_move_request.h"
#include "app/editor_actions.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/palette.h"
#include "app/pane_actions.h"
#include "app/sessions.h"
#include "core/text.h"
#include "editor/editor_find.h"
#include "ops/ops_texts.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/pane_texts.h"
#include "pane/selection.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The table and its matching
//-----------------------------------------------------------------------------

namespace {

using A = ShortcutAction;
// Short names for the rows below. None still accepts a held Shift or Alt, because mods_match
// ignores those when they are not wanted; it refuses a held Ctrl.
constexpr KeyMods Ctrl = mod_ctrl;
constexpr KeyMods Shift = mod_shift;
constexpr KeyMods Alt = mod_alt;
constexpr KeyMods None = mod_none;

// n is the digit on the key, counted from 1, and travels in the binding's slot field;
// run_shortcut_action subtracts 1 to get the index. It must be at least 1 and fit in 8 bits.
constexpr ShortcutBinding session_binding(int n, Key key) {
    return ShortcutBinding{Ctrl | Shift, key, A::SessionKey, static_cast<std::uint8_t>(n)};
}

// The main window's own bindings in the order of tests; the tools' are placed among them.
constexpr std::array own_table{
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
    ShortcutBinding{Ctrl, Key::Z, A::Undo},
    // Ctrl+K opens the palette only while no tool window keeps it closed (the press is consumed
    // either way).
    ShortcutBinding{Ctrl, Key::K, A::OpenPalette},
    ShortcutBinding{None, Key::F5, A::CopyToOtherPane},
    ShortcutBinding{None, Key::F6, A::MoveToOtherPane},
    // After the search's Alt+F7: Alt+F7 never makes a folder.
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

// The order matters because an unwanted Shift is ignored: Ctrl+Shift+S would also match the Ctrl+S
// row, so Save As has to come first. The same goes for Shift+F3 before F3. The final true on the
// second row of each pair makes it an alternative that is skipped when the row before it matched.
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
// Used while the editor asks its closing question. Escape then means keep editing, and the other
// editor keys match nothing until the question is answered.
constexpr std::array editor_question_table{ShortcutBinding{None, Key::Escape, A::EditorKeepEditing}};
// Used while the editor window is shown but has no document in editing mode, so that Escape still
// works there.
constexpr std::array editor_escape_table{ShortcutBinding{None, Key::Escape, A::EditorEscape}};

using app_texts::same_text;

// The size is written out: adding a row means raising 28, since too many rows do not compile and
// too few leave empty ones at the end. The order here is the order of the help, and a tool's row
// finds its place by the English description of one of these rows, so changing such a text can
// affect where the tool's row goes.
constexpr std::array<ShortcutHelpRow, 28> own_help_rows{{
    {same_text("Ctrl+K"), app_texts::help_command_palette},
    {same_text("Ctrl+Z"), app_texts::help_undo},
    {same_text("Tab"), app_texts::help_switch_pane},
    {app_texts::next_previous_tab_keys, app_texts::help_next_previous_tab},
    {same_text("Ctrl+T / Ctrl+W"), app_texts::help_new_close_tab},
    {app_texts::navigate_keys, app_texts::help_navigate},
    {app_texts::parent_folder_keys, app_texts::help_parent_folder},
    {app_texts::history_keys, app_texts::help_history},
    {app_texts::select_keys, app_texts::help_select},
    {same_text("Ctrl+A"), app_texts::help_select_all},
    {same_text("Ctrl+C / Ctrl+X / Ctrl+V"), app_texts::help_clipboard},
    {same_text("F2"), pane_texts::rename_label},
    {same_text("Ctrl+F"), app_texts::help_quick_search},
    {same_text("F5"), app_texts::copy_to_other_pane},
    {same_text("F6"), app_texts::move_to_other_pane},
    {same_text("F7"), pane_texts::new_folder},
    {same_text("F10"), app_texts::help_operations_queue},
    {app_texts::delete_keys, app_texts::recycle_bin},
    {app_texts::shift_delete_keys, ops_texts::permanent_deletion_running},
    {same_text("Ctrl+H"), app_texts::help_toggle_hidden},
    {same_text("Ctrl+R"), app_texts::refresh},
    {same_text("Ctrl+L"), app_texts::help_edit_path},
    {same_text("F9"), app_texts::toggle_sidebar},
    {app_texts::escape_key, app_texts::help_clear},
    {app_texts::right_click_keys, app_texts::help_context_menu},
    {same_text("F1"), app_texts::help_this_help},
    {app_texts::session_keys, app_texts::help_sessions},
    {same_text("Ctrl +/\u2212/0"), app_texts::help_zoom},
}};

}  // namespace

// Merges the tools' bindings into own_table on the first call and keeps the result for the rest of
// the run, so the span and the pointers that match_shortcuts takes from it stay valid. A tool
// names its place by an action: the second lambda finds the own row whose action equals the tool's
// before. That place decides which row gets a key first.
std::span<const ShortcutBinding> main_shortcut_table() {
    static const std::vector<ShortcutBinding> table = with_tool_rows<ShortcutBinding, ToolShortcut>(
        own_table, &AppTool::shortcuts, [](const ToolShortcut& s) { return s.binding; },
        [](const ToolShortcut& s, const ShortcutBinding& row) { return row.action == s.before; });
    return table;
}

// Built once like the main table, but a help row has no action to be placed by, so the English
// description is compared instead, whatever language is shown.
std::span<const ShortcutHelpRow> shortcut_help_rows() {
    static const std::vector<ShortcutHelpRow> rows = with_tool_rows<ShortcutHelpRow, ToolHelpRow>(
        own_help_rows, &AppTool::help_rows, [](const ToolHelpRow& h) { return h.row; },
        [](const ToolHelpRow& h, const ShortcutHelpRow& row) { return row.description.en == h.before.en; });
    return rows;
}

// The editor's tables are fixed arrays without tool rows. They have static storage, so the spans
// stay valid for the whole run.
std::span<const ShortcutBinding> editor_shortcut_table() { return editor_table; }
std::span<const ShortcutBinding> editor_question_shortcut_table() { return editor_question_table; }
std::span<const ShortcutBinding> editor_escape_shortcut_table() { return editor_escape_table; }

namespace {

// Ctrl exactly as wanted; Shift and Alt when wanted, ignored otherwise.
bool mods_match(KeyMods wanted, KeyMods held) {
    // Both sides are reduced to a bool, so Ctrl has to agree in both directions: a plain F5 row
    // does not match Ctrl+F5, and a Ctrl+C row does not match C alone.
    if (((held & mod_ctrl) != 0) != ((wanted & mod_ctrl) != 0)) return false;
    // Only a missing modifier fails here, an extra one does not: Shift+Down still matches the
    // plain DownArrow row. A row that wants Shift or Alt must therefore stand before the plain row
    // of the same key.
    if ((wanted & mod_shift) && !(held & mod_shift)) return false;
    if ((wanted & mod_alt) && !(held & mod_alt)) return false;
    return true;
}

}  // namespace

// Asked by match_keys for the system's repeats; a first press runs its action whatever this
// returns. Moving, stepping and toggling the selection go on while the key is held. Everything
// else, including the tools' actions and any new action not added here, runs once per press, so
// holding Ctrl+T opens one tab.
bool repeats_while_held(ShortcutAction action) {
    using A = ShortcutAction;
    switch (action) {
        case A::CursorDown:
        case A::CursorUp:
        case A::CursorPageDown:
        case A::CursorPageUp:
        case A::CursorHome:
        case A::CursorEnd:
        case A::ToggleSelection:
        case A::FilterBackspaceOrParent:
        case A::GoParent:
        case A::GoBack:
        case A::GoForward:
        case A::EditorPreviousMatch:
        case A::EditorNextMatch: return true;
        default: return false;
    }
}

namespace {

// One pass over the table in row order, appending a pointer to each binding that should run.
// unconsumed is a copy from which a matching row removes its key, so one press serves the first
// row that fits it and no later one. The pointers lead into table, which must outlive their use.
void match_keys(std::span<const ShortcutBinding> table, KeyMods held, std::vector<Key> unconsumed, std::vector<const ShortcutBinding*>& matched,
                bool repeats) {
    bool chain_matched = false;
    for (const ShortcutBinding& binding : table) {
        // Skipping leaves chain_matched true, so a whole run of alternatives is passed over after
        // one match. With Ctrl+Shift+Tab the PreviousTab row matches, and both the NextTab and
        // SwitchPane rows are skipped. With Delete and F8 pressed in the same frame, the Delete
        // row matches and the F8 row is skipped, which gives one request instead of two.
        if (binding.otherwise && chain_matched) continue;
        const auto key = std::find(unconsumed.begin(), unconsumed.end(), binding.key);
        // Each row that is tested sets the flag anew, so a chain ends at the next row that is not
        // an alternative. When the modifiers do not fit, the key stays for later rows: Left
        // without Alt fails the GoBack row and reaches GoParent.
        chain_matched = key != unconsumed.end() && mods_match(binding.mods, held);
        if (!chain_matched) continue;
        // Without this, Alt+Left would go back and then also match the plain Left row, which
        // ignores Alt, and go to the parent folder as well. The iterator is invalid from here on.
        unconsumed.erase(key);
        // A repeat of a key whose binding acts once is taken by that binding and does nothing.
        if (!repeats || repeats_while_held(binding.action)) matched.push_back(&binding);
    }
}

}  // namespace

// The result holds the presses first, in table order, then the repeats in the order they came.
// Both are tested against the same held modifiers.
std::vector<const ShortcutBinding*> match_shortcuts(std::span<const ShortcutBinding> table, const KeyInput& input) {
    std::vector<const ShortcutBinding*> matched;
    match_keys(table, input.held, input.pressed, matched, false);
    // Each repeat gets a pass of its own with a list of one key. Two repeats of Down in one frame
    // thus give two CursorDown bindings, where a single pass would match that row just once. It
    // also keeps one key's match from skipping the alternatives of another.
    for (const Key key : input.repeated) match_keys(table, input.held, {key}, matched, true);
    return matched;
}

//-----------------------------------------------------------------------------
// [SECTION] What the shortcuts do
//-----------------------------------------------------------------------------

namespace {

// The reference points into the pane's tabs, so it should not be kept across an action that adds
// or removes tabs.
Tab& side_tab(App& app, Side side) { return active_tab(pane_of(app, side)); }

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// Ctrl+F, Ctrl+H and Ctrl+G of the editor: one bar at a time.
void open_editor_bar(App& app, bool find, bool replace) {
    // Without a document in editing mode there is no bar to open, and the key does nothing.
    if (!app.editor.state || !app.editor.state->mode.is_editing()) return;
    EditorState& state = *app.editor.state;
    state.find_open = find;
    // The two flags are set as opposites, so opening one bar closes the other.
    state.goto_open = !find;
    if (find) {
        // Set on each opening of the find bar, so Ctrl+F after Ctrl+H hides the replace part
        // again. Going to a line leaves it as it was.
        state.show_replace = replace;
        state.find_focus_pending = true;
    }
}

// Hands the step to the editor's find as a request instead of moving through the matches itself;
// without a document in editing mode nothing is asked.
void step_editor_match(App& app, bool forward) {
    // Done at once when the matches are current, else once the editor's find task gives them.
    if (app.editor.state && app.editor.state->mode.is_editing()) {
        ask_editor_find_action(*app.editor.state, forward ? FindAction::Next : FindAction::Previous);
    }
}

}  // namespace

void cycle_tab(App& app, Side side, int step) {
    Pane& pane = pane_of(app, side);
    const std::size_t count = pane.tabs.size();
    // Nothing to step through; going on would take the remainder by zero.
    if (count == 0) return;
    const std::size_t index = std::min(pane.active, count - 1);
    // Wraps at both ends. The added count keeps the unsigned subtraction valid at index 0: with 4
    // tabs, back from 0 gives 3, and forward from 3 gives 0.
    pane.active = step < 0 ? (index + count - 1) % count : (index + 1) % count;
}

void new_tab_on_active_folder(App& app, Side side) { duplicate_active_tab(pane_of(app, side), app.config.show_hidden); }

void close_active_tab(App& app, Side side) { close_tab(app, side, pane_of(app, side).active); }

void copy_to_internal_clipboard(App& app, Side side, bool cut) {
    const Tab& tab = side_tab(app, side);
    // Tested before the paths are gathered, so a refusal leaves the previous clipboard usable.
    if (!is_local(tab)) {
        set_status_message(app, tr(app_texts::clipboard_unsupported));
        return;
    }
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    // Replaces the earlier paths instead of adding to them; the cut flag must change along with
    // them, as it applies to the whole list.
    app.clipboard = std::move(paths);
    app.clipboard_cut = cut;
    set_status_message(app, cut ? tr(app_texts::cut_to_clipboard) : tr(app_texts::copied_to_clipboard));
}

void session_key(App& app, std::size_t slot) {
    const auto& sessions = app.config.sessions;
    // Both a slot beyond the list and one that holds nothing fall through to saving. Checking the
    // size first is what makes the indexing valid.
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
    // Read once before the action runs. ToggleHidden changes the setting but does not use this
    // copy.
    const bool show_hidden = app.config.show_hidden;
    // A tool's action is looked up first and ends here, so it does not reach the switch. The tool
    // receives the app and the side but not the binding, so its slot is not passed on.
    if (const ToolShortcut* tool = tool_shortcut(binding.action)) {
        tool->run(app, side);
        return;
    }
    switch (binding.action) {
        case ShortcutAction::PreviousTab: cycle_tab(app, side, -1); break;
        case ShortcutAction::NextTab: cycle_tab(app, side, +1); break;
        // Changes the active side for later frames. The dispatcher took its side before the first
        // binding ran, so another binding matched in the same frame still acts on the old pane.
        case ShortcutAction::SwitchPane: app.active_side = other_side(side); break;
        case ShortcutAction::NewTab: new_tab_on_active_folder(app, side); break;
        case ShortcutAction::CloseTab: close_active_tab(app, side); break;
        // From the 1 to 9 of the digit keys to an index of 0 to 8.
        case ShortcutAction::SessionKey: session_key(app, binding.slot - 1u); break;
        case ShortcutAction::GoBack: go_back(tab(), show_hidden); break;
        case ShortcutAction::GoForward: go_forward(tab(), show_hidden); break;
        case ShortcutAction::FilterBackspaceOrParent: quick_filter_backspace(app, side); break;
        case ShortcutAction::GoParent: go_parent(tab(), show_hidden); break;
        case ShortcutAction::EnterUnderCursor: enter_under_cursor(app, side); break;
        case ShortcutAction::CursorDown: move_cursor(app, side, 1); break;
        case ShortcutAction::CursorUp: move_cursor(app, side, -1); break;
        // The step is a constant 15 entries and does not follow the window's size.
        case ShortcutAction::CursorPageDown: move_cursor(app, side, 15); break;
        case ShortcutAction::CursorPageUp: move_cursor(app, side, -15); break;
        case ShortcutAction::CursorHome: set_cursor(app, side, 0); break;
        // Guards the empty list, where size() - 1 would wrap around; the cursor is then set to 0.
        case ShortcutAction::CursorEnd: set_cursor(app, side, tab().entries.empty() ? 0 : tab().entries.size() - 1); break;
        case ShortcutAction::ToggleSelection: toggle_selection_at_cursor(app, side); break;
        case ShortcutAction::OpenUnderCursor: open_under_cursor(app, side); break;
        case ShortcutAction::OpenPalette:
            if (!tool_keeps_palette_closed(app)) open_command_palette(app);
            break;
        case ShortcutAction::ToggleSidebar: app.sidebar_visible = !app.sidebar_visible; break;
        case ShortcutAction::ToggleOperations: app.operations_visible = !app.operations_visible; break;
        // While a modal is set, handle_shortcuts returns at once, so no binding of the tables runs
        // until it is cleared.
        case ShortcutAction::ShowHelp: app.modal = ModalDialog(ModalDialog::Help{}); break;
        case ShortcutAction::SelectAll: select_all(app, side); break;
        case ShortcutAction::CopyToClipboard: copy_to_internal_clipboard(app, side, false); break;
        case ShortcutAction::CutToClipboard: copy_to_internal_clipboard(app, side, true); break;
        case ShortcutAction::Refresh: load_location(tab(), show_hidden); break;
        case ShortcutAction::ToggleHidden: toggle_show_hidden(app); break;
        // Leaves a note of the side whose path bar is wanted; no focus is moved at this point.
        case ShortcutAction::FocusPathBar: app.focus_path_bar = side; break;
        case ShortcutAction::ClearSelectionAndFilter: clear_selection_and_filter(app, side); break;
        case ShortcutAction::ShowFilter: tab().filter_active = true; break;
        case ShortcutAction::CopyToOtherPane: request_copy_move_to_other_pane(app, false); break;
        case ShortcutAction::MoveToOtherPane: request_copy_move_to_other_pane(app, true); break;
        case ShortcutAction::PasteClipboard: paste_clipboard(app); break;
        case ShortcutAction::Rename: request_rename(app); break;
        case ShortcutAction::Undo: undo_last_operation(app); break;
        case ShortcutAction::NewFolder: open_new_folder_dialog(app); break;
        case ShortcutAction::DeletePermanently: request_delete(app, true); break;
        case ShortcutAction::Delete: request_delete(app, false); break;
        case ShortcutAction::EditorSaveAs: save_editor_document_as(app); break;
        case ShortcutAction::EditorSave: save_editor_document(app); break;
        case ShortcutAction::EditorFind: open_editor_bar(app, true, false); break;
        case ShortcutAction::EditorFindAndReplace: open_editor_bar(app, true, true); break;
        // With find false the last argument is not read.
        case ShortcutAction::EditorGoToLine: open_editor_bar(app, false, false); break;
        case ShortcutAction::EditorPreviousMatch: step_editor_match(app, false); break;
        case ShortcutAction::EditorNextMatch: step_editor_match(app, true); break;
        case ShortcutAction::EditorEscape: editor_escape(app); break;
        case ShortcutAction::EditorKeepEditing: keep_editing(app); break;
        default: break;  // a tool's (app_tools.h)
    }
}

}  // namespace quennel
