#include "app/shortcut_keys_ui.h"

#include <imgui_internal.h>

#include <algorithm>
#include <span>
#include <vector>

#include "app/app.h"
#include "app/pane_actions.h"
#include "app/quick_view_actions.h"
#include "app/shortcuts.h"
#include "core/unicode_text.h"
#include "ui/key_repeat.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

constexpr auto key_index(Key key) { return static_cast<int>(key); }

// The press is taken out of the frame: nothing later sees it.
void lock_key(ImGuiKey key) { ImGui::SetKeyOwner(key, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame); }

// A press, never the toolkit's own repeat: that one counts from the frames' length.
bool pressed_unconsumed(ImGuiKey key) { return ImGui::IsKeyPressed(key, ImGuiKeyOwner_Any, ImGuiInputFlags_None); }

// The system's repeat events of a held key that nothing has consumed this frame.
int repeats_unconsumed(ImGuiKey key) {
    if (!ImGui::TestKeyOwner(key, ImGuiKeyOwner_Any) || pressed_unconsumed(key)) return 0;
    return key_repeat_count(key);
}

KeyMods held_mods() {
    const ImGuiIO& io = ImGui::GetIO();
    KeyMods mods = mod_none;
    if (io.KeyCtrl) mods |= mod_ctrl;
    if (io.KeyShift) mods |= mod_shift;
    if (io.KeyAlt) mods |= mod_alt;
    return mods;
}

}  // namespace

ImGuiKey imgui_key(Key key) {
    const int k = key_index(key);
    if (k >= key_index(Key::A) && k <= key_index(Key::Z)) return static_cast<ImGuiKey>(ImGuiKey_A + (k - key_index(Key::A)));
    if (k >= key_index(Key::Digit0) && k <= key_index(Key::Digit9)) return static_cast<ImGuiKey>(ImGuiKey_0 + (k - key_index(Key::Digit0)));
    if (k >= key_index(Key::F1) && k <= key_index(Key::F12)) return static_cast<ImGuiKey>(ImGuiKey_F1 + (k - key_index(Key::F1)));
    switch (key) {
        case Key::Tab: return ImGuiKey_Tab;
        case Key::LeftArrow: return ImGuiKey_LeftArrow;
        case Key::RightArrow: return ImGuiKey_RightArrow;
        case Key::UpArrow: return ImGuiKey_UpArrow;
        case Key::DownArrow: return ImGuiKey_DownArrow;
        case Key::PageUp: return ImGuiKey_PageUp;
        case Key::PageDown: return ImGuiKey_PageDown;
        case Key::Home: return ImGuiKey_Home;
        case Key::End: return ImGuiKey_End;
        case Key::Insert: return ImGuiKey_Insert;
        case Key::Delete: return ImGuiKey_Delete;
        case Key::Backspace: return ImGuiKey_Backspace;
        case Key::Space: return ImGuiKey_Space;
        case Key::Enter: return ImGuiKey_Enter;
        case Key::KeypadEnter: return ImGuiKey_KeypadEnter;
        case Key::Escape: return ImGuiKey_Escape;
        default: return ImGuiKey_None;
    }
}

ImGuiKeyChord imgui_mods(KeyMods mods) {
    ImGuiKeyChord chord = ImGuiMod_None;
    if (mods & mod_ctrl) chord |= ImGuiMod_Ctrl;
    if (mods & mod_shift) chord |= ImGuiMod_Shift;
    if (mods & mod_alt) chord |= ImGuiMod_Alt;
    return chord;
}

bool consume_shortcut(ImGuiKeyChord mods, ImGuiKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl != ((mods & ImGuiMod_Ctrl) != 0)) return false;
    if ((mods & ImGuiMod_Shift) && !io.KeyShift) return false;
    if ((mods & ImGuiMod_Alt) && !io.KeyAlt) return false;
    if (!pressed_unconsumed(key) && repeats_unconsumed(key) == 0) return false;
    lock_key(key);
    return true;
}

KeyInput read_key_input() {
    KeyInput input;
    input.held = held_mods();
    for (int k = key_index(Key::None) + 1; k < key_count; ++k) {
        const Key key = static_cast<Key>(k);
        const ImGuiKey toolkit_key = imgui_key(key);
        if (pressed_unconsumed(toolkit_key)) input.pressed.push_back(key);
        input.repeated.insert(input.repeated.end(), static_cast<std::size_t>(repeats_unconsumed(toolkit_key)), key);
    }
    return input;
}

void dispatch_shortcuts(std::span<const ShortcutBinding> table, const std::function<void(const ShortcutBinding&)>& run) {
    for (const ShortcutBinding* binding : match_shortcuts(table, read_key_input())) {
        lock_key(imgui_key(binding->key));
        run(*binding);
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

namespace {

// A window that tool_window_has_focus may name is still open (one closed in the last frame keeps
// the focus until the toolkit gives it to another window).
bool tool_window_open(const App& app) {
    return app.search || app.compare || app.disk_usage || app.connection_form ||
           std::any_of(app.video.jobs.begin(), app.video.jobs.end(), [](const VideoJob& job) { return !job.minimized; });
}

// The main table's keys that open a window or show a panel and never act on a pane: those a tool
// window with the keyboard leaves to the main window.
std::span<const ShortcutBinding> window_shortcut_table() {
    static const std::vector<ShortcutBinding> table = [] {
        std::vector<ShortcutBinding> out;
        for (const ShortcutBinding& binding : main_shortcut_table()) {
            switch (binding.action) {
                case ShortcutAction::Search:
                case ShortcutAction::CompareSync:
                case ShortcutAction::AnalyzeDiskUsage:
                case ShortcutAction::OpenConnection:
                case ShortcutAction::ShowHelp:
                case ShortcutAction::ToggleSidebar:
                case ShortcutAction::ToggleOperations: out.push_back(binding); break;
                default: break;
            }
        }
        return out;
    }();
    return table;
}

bool operation_question_waiting(const OperationQueue& queue) {
    return std::any_of(queue.operations.begin(), queue.operations.end(),
                       [](const Operation& op) { return !op.finished && (op.pending_conflict || op.pending_recycle_failure); });
}

// The editor window's keys, in place of the main table.
void handle_editor_shortcuts(App& app) {
    std::span<const ShortcutBinding> table = editor_escape_shortcut_table();
    if (const EditorState* state = app.editor.state ? &*app.editor.state : nullptr; state != nullptr && state->mode.is_editing()) {
        table = state->confirm_close_open ? editor_question_shortcut_table() : editor_shortcut_table();
    }
    const Side side = app.active_side;
    dispatch_shortcuts(table, [&](const ShortcutBinding& binding) {
        if (editor_window_shown(app.editor)) run_shortcut_action(app, side, binding);
    });
}

}  // namespace

void handle_shortcuts(App& app) {
    // A dialog over everything takes its own keys; then the editor's table, while its window is
    // shown, whatever has the focus; while the quick view is open, only Escape, which closes it.
    if (app.modal) return;
    // An SSH host-key question takes the keys while it waits: Enter is its "Abort"; so does an
    // operation's question (a name taken, a deletion that the Recycle Bin refused).
    if (app.host_key_question && app.host_key_question->pending_question) return;
    if (operation_question_waiting(app.operations)) return;
    if (editor_window_shown(app.editor)) {
        handle_editor_shortcuts(app);
        return;
    }
    if (app.quick_view) {
        if (consume_shortcut(ImGuiMod_None, ImGuiKey_Escape)) close_quick_view(app);
        return;
    }
    if (app.palette) return;
    if (text_field_has_focus()) return;
    const Side side = app.active_side;
    // A tool window with the keyboard (the search window after Alt+F7) keeps the keys that would
    // act on a pane, and what is typed.
    if (tool_window_has_focus() && tool_window_open(app)) {
        dispatch_shortcuts(window_shortcut_table(), [&](const ShortcutBinding& binding) { run_shortcut_action(app, side, binding); });
        return;
    }
    dispatch_shortcuts(main_shortcut_table(), [&](const ShortcutBinding& binding) { run_shortcut_action(app, side, binding); });
    std::string typed;
    for (const std::string& text : collect_typed_texts()) typed += text;
    type_into_quick_filter(app, side, typed);
}

}  // namespace quennel
