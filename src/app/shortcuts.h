// The keyboard shortcuts of the main window: one table of key combinations, tested in order once
// per frame before anything is drawn, each match consumed and its action run. The keys are plain
// values here; the drawing pass reads them from the toolkit's input (shortcut_keys_ui.h).
//
// Matching: Ctrl exactly as the combination says, Shift and Alt that it does not name ignored, so
// a combination with Shift or Alt comes before the same key without it. A binding marked
// `otherwise` is tested only when the bindings above it in its chain did not match ("Shift+F4,
// else F4"): one press runs one action of the chain.
//
// Adding a shortcut: a ShortcutAction, its row in the main window's own table (shortcuts.cpp, at its
// place in the order of tests) and its case in run_shortcut_action; a tool's shortcuts are rows of
// its entry in the tool table (app_tools.h), which main_shortcut_table places among them.
//
// Index of this file:
// [SECTION] Actions and keys
// [SECTION] The table and its matching
// [SECTION] What the shortcuts do
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Actions and keys
//-----------------------------------------------------------------------------

enum class ShortcutAction : std::uint8_t {
    PreviousTab,
    NextTab,
    SwitchPane,
    NewTab,
    CloseTab,
    SessionKey,  // slot number 1..9 in ShortcutBinding::slot
    GoBack,
    GoForward,
    FilterBackspaceOrParent,
    GoParent,
    EnterUnderCursor,
    CursorDown,
    CursorUp,
    CursorPageDown,
    CursorPageUp,
    CursorHome,
    CursorEnd,
    ToggleSelection,
    OpenUnderCursor,
    OpenPalette,
    QuickView,
    ToggleSidebar,
    ToggleOperations,
    ShowHelp,
    SelectAll,
    CopyToClipboard,
    CutToClipboard,
    Refresh,
    ToggleHidden,
    FocusPathBar,
    ClearSelectionAndFilter,
    ShowFilter,
    CopyToOtherPane,
    MoveToOtherPane,
    PasteClipboard,
    Rename,
    BatchRename,
    Undo,
    CompareSync,
    AnalyzeDiskUsage,
    OpenConnection,
    NewFileToEdit,
    Search,
    EditSelectedFile,
    NewFolder,
    DeletePermanently,
    Delete,
    // The editor's keys (its own tables, used while its window is shown).
    EditorSaveAs,
    EditorSave,
    EditorFind,
    EditorFindAndReplace,
    EditorGoToLine,
    EditorPreviousMatch,
    EditorNextMatch,
    EditorEscape,
    EditorKeepEditing,
};

// The keys a table can name.
// clang-format off
enum class Key : std::uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Tab,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    PageUp,
    PageDown,
    Home,
    End,
    Insert,
    Delete,
    Backspace,
    Space,
    Enter,
    KeypadEnter,
    Escape,
};
// clang-format on
inline constexpr std::uint8_t key_count = static_cast<std::uint8_t>(Key::Escape) + 1;

// The modifiers of a combination, as bits.
using KeyMods = std::uint8_t;
inline constexpr KeyMods mod_none = 0;
inline constexpr KeyMods mod_ctrl = 1;
inline constexpr KeyMods mod_shift = 2;
inline constexpr KeyMods mod_alt = 4;

//-----------------------------------------------------------------------------
// [SECTION] The table and its matching
//-----------------------------------------------------------------------------

struct ShortcutBinding {
    KeyMods mods = mod_none;
    Key key = Key::None;
    ShortcutAction action = ShortcutAction::Refresh;
    std::uint8_t slot = 0;   // SessionKey: the slot number 1..9
    bool otherwise = false;  // only when the bindings above it in its chain did not match
};

// The main window's table, in the order of tests: its own bindings and the tools'.
std::span<const ShortcutBinding> main_shortcut_table();

// The editor's tables, used instead of the main one while the editor window is shown: all its keys
// while it edits a document; only Escape (the question hidden) while it asks "Close without saving
// changes?"; only Escape (the window closed, or the opening dropped) otherwise.
std::span<const ShortcutBinding> editor_shortcut_table();
std::span<const ShortcutBinding> editor_question_shortcut_table();
std::span<const ShortcutBinding> editor_escape_shortcut_table();

// The keyboard of one frame: the modifiers held, the keys pressed, and the system's repeat events
// of held keys (a key once per event), that nothing has consumed yet.
struct KeyInput {
    KeyMods held = mod_none;
    std::vector<Key> pressed;
    std::vector<Key> repeated;
};

// True for the actions a held key repeats: moving the cursor, toggling the selection, going up a
// folder or back and forth. An action that changes files or tabs acts once per press.
bool repeats_while_held(ShortcutAction action);

// The bindings that match, in the order of the table: those of the presses, then one for each
// repeat event whose binding repeats while held. A match consumes its key: no later binding of
// the frame matches it.
std::vector<const ShortcutBinding*> match_shortcuts(std::span<const ShortcutBinding> table, const KeyInput& input);

// One row of the help window's table of shortcuts.
struct ShortcutHelpRow {
    TextPair keys;  // the same text twice where both languages agree
    TextPair description;
};

// The rows of the help's table in order: the main window's own and the tools'.
std::span<const ShortcutHelpRow> shortcut_help_rows();

//-----------------------------------------------------------------------------
// [SECTION] What the shortcuts do
//-----------------------------------------------------------------------------

// What the keyboard shortcuts do, and the operations on the panes that the palette and the
// toolbar share with them. Each takes the side that was active when the shortcut table started.
void run_shortcut_action(App& app, Side side, const ShortcutBinding& binding);

// Ctrl+Tab / Ctrl+Shift+Tab: the next or previous tab of the side's pane, wrapping around.
void cycle_tab(App& app, Side side, int step);

// Ctrl+T: a new tab on the folder of the active tab. Ctrl+W: closes the active tab (a pinned tab
// is refused with a status message).
void new_tab_on_active_folder(App& app, Side side);
void close_active_tab(App& app, Side side);

// Ctrl+C / Ctrl+X: the selection, else the entry under the cursor, into the internal clipboard.
void copy_to_internal_clipboard(App& app, Side side, bool cut);

// Ctrl+Shift+1..9: restores the slot's session, or saves the layout into an empty slot.
void session_key(App& app, std::size_t slot);

}  // namespace quennel
