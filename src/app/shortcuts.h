// The keyboard shortcuts of the main window: one table of key combinations, tested in order once
// per frame before anything is drawn, each match consumed (consume_shortcut) and its action run.
//
// Matching: Ctrl exactly as the combination says, Shift and Alt that it does not name ignored, so
// a combination with Shift or Alt comes before the same key without it. A binding marked
// `otherwise` is tested only when the bindings above it in its chain did not match ("Shift+F4,
// else F4"): one press runs one action of the chain.
//
// Adding a shortcut: a ShortcutAction, its row in main_shortcut_table (shortcuts.cpp, at its place in
// the order of tests) and its case in run_shortcut_action (shortcut_actions.cpp).
#pragma once

#include "ui/text_focus.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quennel {

struct App;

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
    Undo,
    NewFileToEdit,
    NewFolder,
    DeletePermanently,
    Delete,
};

struct ShortcutBinding {
    ImGuiKeyChord mods = ImGuiMod_None;
    ImGuiKey key = ImGuiKey_None;
    ShortcutAction action = ShortcutAction::Refresh;
    std::uint8_t slot = 0;   // SessionKey: the slot number 1..9
    bool otherwise = false;  // only when the bindings above it in its chain did not match
};

// The main window's table, in the order of tests.
std::span<const ShortcutBinding> main_shortcut_table();

// Tests the bindings in order, consuming every match, and calls run for each binding that matched.
void dispatch_shortcuts(std::span<const ShortcutBinding> table, const std::function<void(const ShortcutBinding&)>& run);

// This frame's typed characters, one text per character, in the order they came (paste and key
// events not included).
std::vector<std::string> collect_typed_texts();

// The frame's keyboard dispatcher: nothing while the palette or a modal dialog is open or a text
// field has the focus; otherwise the main table, then typed text into the active tab's quick filter.
void handle_shortcuts(App& app);

}  // namespace quennel
