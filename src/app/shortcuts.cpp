#include "app/shortcuts.h"

#include "ui/text_focus.h"

#include <imgui_internal.h>

#include <array>

#include "app/app.h"
#include "app/consume_shortcut.h"
#include "app/shortcut_actions.h"
#include "core/utf8.h"

namespace quennel {

namespace {

using A = ShortcutAction;
constexpr ImGuiKeyChord Ctrl = ImGuiMod_Ctrl;
constexpr ImGuiKeyChord Shift = ImGuiMod_Shift;
constexpr ImGuiKeyChord Alt = ImGuiMod_Alt;
constexpr ImGuiKeyChord None = ImGuiMod_None;

constexpr ShortcutBinding session_key(int n, ImGuiKey key) {
    return ShortcutBinding{Ctrl | Shift, key, A::SessionKey, static_cast<std::uint8_t>(n)};
}

// The order of tests. Rows of subsystems built later go at the places their comments name.
constexpr std::array main_table{
    ShortcutBinding{Ctrl | Shift, ImGuiKey_Tab, A::PreviousTab},
    ShortcutBinding{Ctrl, ImGuiKey_Tab, A::NextTab, 0, true},
    ShortcutBinding{None, ImGuiKey_Tab, A::SwitchPane, 0, true},
    ShortcutBinding{Ctrl, ImGuiKey_T, A::NewTab},
    ShortcutBinding{Ctrl, ImGuiKey_W, A::CloseTab},
    session_key(1, ImGuiKey_1),
    session_key(2, ImGuiKey_2),
    session_key(3, ImGuiKey_3),
    session_key(4, ImGuiKey_4),
    session_key(5, ImGuiKey_5),
    session_key(6, ImGuiKey_6),
    session_key(7, ImGuiKey_7),
    session_key(8, ImGuiKey_8),
    session_key(9, ImGuiKey_9),
    ShortcutBinding{Alt, ImGuiKey_LeftArrow, A::GoBack},
    ShortcutBinding{Alt, ImGuiKey_RightArrow, A::GoForward},
    ShortcutBinding{None, ImGuiKey_Backspace, A::FilterBackspaceOrParent},
    ShortcutBinding{None, ImGuiKey_LeftArrow, A::GoParent},
    ShortcutBinding{None, ImGuiKey_RightArrow, A::EnterUnderCursor},
    ShortcutBinding{None, ImGuiKey_DownArrow, A::CursorDown},
    ShortcutBinding{None, ImGuiKey_UpArrow, A::CursorUp},
    ShortcutBinding{None, ImGuiKey_PageDown, A::CursorPageDown},
    ShortcutBinding{None, ImGuiKey_PageUp, A::CursorPageUp},
    ShortcutBinding{None, ImGuiKey_Home, A::CursorHome},
    ShortcutBinding{None, ImGuiKey_End, A::CursorEnd},
    ShortcutBinding{None, ImGuiKey_Space, A::ToggleSelection},
    ShortcutBinding{None, ImGuiKey_Insert, A::ToggleSelection, 0, true},
    ShortcutBinding{None, ImGuiKey_Enter, A::OpenUnderCursor},
    ShortcutBinding{None, ImGuiKey_KeypadEnter, A::OpenUnderCursor, 0, true},
    ShortcutBinding{None, ImGuiKey_F2, A::Rename},
    // Ctrl+M batch rename.
    ShortcutBinding{Ctrl, ImGuiKey_Z, A::Undo},
    // Ctrl+Shift+S compare, Ctrl+Shift+D disk usage, Ctrl+N connection.
    // Ctrl+K: once the search, compare, connection and disk-usage windows exist, it opens the
    // palette only while they are all closed (the press is consumed either way).
    ShortcutBinding{Ctrl, ImGuiKey_K, A::OpenPalette},
    // F3 quick view.
    ShortcutBinding{Shift, ImGuiKey_F4, A::NewFileToEdit},
    // Else F4 editor.
    ShortcutBinding{None, ImGuiKey_F5, A::CopyToOtherPane},
    ShortcutBinding{None, ImGuiKey_F6, A::MoveToOtherPane},
    // Alt+F7 search, else F7 new folder.
    ShortcutBinding{None, ImGuiKey_F7, A::NewFolder},
    ShortcutBinding{Shift, ImGuiKey_Delete, A::DeletePermanently},
    ShortcutBinding{None, ImGuiKey_Delete, A::Delete, 0, true},
    ShortcutBinding{None, ImGuiKey_F8, A::Delete, 0, true},
    ShortcutBinding{None, ImGuiKey_F9, A::ToggleSidebar},
    ShortcutBinding{None, ImGuiKey_F10, A::ToggleOperations},
    ShortcutBinding{None, ImGuiKey_F1, A::ShowHelp},
    ShortcutBinding{Ctrl, ImGuiKey_A, A::SelectAll},
    ShortcutBinding{Ctrl, ImGuiKey_C, A::CopyToClipboard},
    ShortcutBinding{Ctrl, ImGuiKey_X, A::CutToClipboard},
    ShortcutBinding{Ctrl, ImGuiKey_V, A::PasteClipboard},
    ShortcutBinding{Ctrl, ImGuiKey_R, A::Refresh},
    ShortcutBinding{Ctrl, ImGuiKey_H, A::ToggleHidden},
    ShortcutBinding{Ctrl, ImGuiKey_L, A::FocusPathBar},
    ShortcutBinding{None, ImGuiKey_Escape, A::ClearSelectionAndFilter},
    ShortcutBinding{Ctrl, ImGuiKey_F, A::ShowFilter},
};

}  // namespace

std::span<const ShortcutBinding> main_shortcut_table() { return main_table; }

void dispatch_shortcuts(std::span<const ShortcutBinding> table, const std::function<void(const ShortcutBinding&)>& run) {
    bool chain_matched = false;
    for (const ShortcutBinding& binding : table) {
        if (binding.otherwise && chain_matched) continue;
        chain_matched = consume_shortcut(binding.mods, binding.key);
        if (chain_matched) run(binding);
    }
}

std::vector<std::string> collect_typed_texts() {
    std::vector<std::string> texts;
    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters) {
        std::string text;
        append_utf8(text, static_cast<char32_t>(c));
        texts.push_back(std::move(text));
    }
    return texts;
}

void handle_shortcuts(App& app) {
    // The editor's and the quick view's own tables come first here once those windows exist.
    if (app.palette || app.modal) return;
    if (text_field_has_focus()) return;
    const Side side = app.active_side;
    dispatch_shortcuts(main_shortcut_table(), [&](const ShortcutBinding& binding) { run_shortcut_action(app, side, binding); });
    std::string typed;
    for (const std::string& text : collect_typed_texts()) typed += text;
    type_into_quick_filter(app, side, typed);
}

}  // namespace quennel
