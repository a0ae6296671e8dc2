// The keyboard shortcuts against the toolkit's input: the keys of the tables (shortcuts.h) as the
// toolkit names them, the frame's presses read and the matches taken out of the frame.
#pragma once

#include <imgui.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/shortcuts.h"

namespace quennel {

struct App;

// The toolkit's key and modifier chord of a table's key and modifiers.
ImGuiKey imgui_key(Key key);
ImGuiKeyChord imgui_mods(KeyMods mods);

// True when the key was pressed this frame (or the system repeated it while held) with every modifier of mods held
// and Ctrl held exactly when mods names it; Shift and Alt that mods does not name are ignored.
// A match is consumed: nothing later in the frame sees the press.
bool consume_shortcut(ImGuiKeyChord mods, ImGuiKey key);

// The modifiers held, the keys pressed and the system's repeats of held keys this frame that
// nothing has consumed yet.
KeyInput read_key_input();

// Tests the bindings in order, consuming every match, and calls run for each binding that matched.
void dispatch_shortcuts(std::span<const ShortcutBinding> table, const std::function<void(const ShortcutBinding&)>& run);

// This frame's typed characters, one text per character, in the order they came (paste and key
// events not included).
std::vector<std::string> collect_typed_texts();

// The frame's keyboard dispatcher: only Escape (closing it) while the quick view is open; nothing
// while the palette or a modal dialog is open or a text field has the focus; otherwise the main
// table, then typed text into the active tab's quick filter.
void handle_shortcuts(App& app);

}  // namespace quennel
