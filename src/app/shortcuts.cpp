#include "app/shortcuts.h"

#include <algorithm>
#include <array>

namespace quennel {

namespace {

using A = ShortcutAction;
constexpr KeyMods Ctrl = mod_ctrl;
constexpr KeyMods Shift = mod_shift;
constexpr KeyMods Alt = mod_alt;
constexpr KeyMods None = mod_none;

constexpr ShortcutBinding session_key(int n, Key key) {
    return ShortcutBinding{Ctrl | Shift, key, A::SessionKey, static_cast<std::uint8_t>(n)};
}

// The order of tests. Rows of subsystems built later go at the places their comments name.
constexpr std::array main_table{
    ShortcutBinding{Ctrl | Shift, Key::Tab, A::PreviousTab},
    ShortcutBinding{Ctrl, Key::Tab, A::NextTab, 0, true},
    ShortcutBinding{None, Key::Tab, A::SwitchPane, 0, true},
    ShortcutBinding{Ctrl, Key::T, A::NewTab},
    ShortcutBinding{Ctrl, Key::W, A::CloseTab},
    session_key(1, Key::Digit1),
    session_key(2, Key::Digit2),
    session_key(3, Key::Digit3),
    session_key(4, Key::Digit4),
    session_key(5, Key::Digit5),
    session_key(6, Key::Digit6),
    session_key(7, Key::Digit7),
    session_key(8, Key::Digit8),
    session_key(9, Key::Digit9),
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
    // Ctrl+M batch rename.
    ShortcutBinding{Ctrl, Key::Z, A::Undo},
    // Ctrl+Shift+S compare, Ctrl+Shift+D disk usage, Ctrl+N connection.
    // Ctrl+K: once the search, compare, connection and disk-usage windows exist, it opens the
    // palette only while they are all closed (the press is consumed either way).
    ShortcutBinding{Ctrl, Key::K, A::OpenPalette},
    // F3 quick view.
    ShortcutBinding{Shift, Key::F4, A::NewFileToEdit},
    // Else F4 editor.
    ShortcutBinding{None, Key::F5, A::CopyToOtherPane},
    ShortcutBinding{None, Key::F6, A::MoveToOtherPane},
    // Alt+F7 search, else F7 new folder.
    ShortcutBinding{None, Key::F7, A::NewFolder},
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

}  // namespace

std::span<const ShortcutBinding> main_shortcut_table() { return main_table; }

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

}  // namespace quennel
