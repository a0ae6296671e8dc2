#include "app/shortcut_actions.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "app/frame_logic.h"
#include "app/palette.h"
#include "app/sessions.h"
#include "app/status_message.h"
#include "core/text.h"
#include "core/utf8.h"
#include "pane/load_location.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "platform/os_error.h"
#include "settings/config_file.h"

extern char** environ;

namespace quennel {

namespace {

Tab& side_tab(App& app, Side side) { return active_tab(pane_of(app, side)); }

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

// Hands a local file to the desktop's default application (xdg-open, no shell); the child is
// reaped on a thread of its own.
void open_with_default_application(App& app, const LocalPath& file) {
    std::string program = "xdg-open";
    std::string argument = file.str();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        open_message_box_with_text(app, tr("Ouverture impossible", "Cannot open"), os_error_text(error));
        return;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// The entry under the cursor that is a folder or the ".." row, opened; false for a file.
bool open_folder_under_cursor(App& app, Tab& tab) {
    if (tab.cursor >= tab.entries.size()) return true;
    const FileEntry& entry = tab.entries[tab.cursor];
    if (entry.is_parent) {
        go_parent(tab, app.config.show_hidden);
        return true;
    }
    if (!entry.is_dir) return false;
    navigate_to(tab, entry.path(), app.config.show_hidden);
    return true;
}

void remove_last_character(std::string& text) {
    std::size_t pos = text.size();
    while (pos > 0) {
        --pos;
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) break;
    }
    // An invalid tail (a lone continuation byte) goes one byte at a time.
    std::size_t check = pos;
    decode_utf8_at(text, check);
    if (check != text.size()) pos = text.size() - 1;
    text.resize(pos);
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

void close_active_tab(App& app, Side side) {
    Pane& pane = pane_of(app, side);
    const CloseTabResult result = close_tab(pane, pane.active);
    if (result.status_message) set_status_message(app, *result.status_message);
}

void filter_backspace_or_parent(App& app, Side side) {
    Tab& tab = side_tab(app, side);
    if (tab.filter_active && !tab.filter_text.empty()) {
        remove_last_character(tab.filter_text);
        if (tab.filter_text.empty()) tab.filter_active = false;
        return;
    }
    go_parent(tab, app.config.show_hidden);
}

void enter_under_cursor(App& app, Side side) {
    // A file under the cursor opens as a browsed archive once archives exist.
    open_folder_under_cursor(app, side_tab(app, side));
}

void open_under_cursor(App& app, Side side) {
    Tab& tab = side_tab(app, side);
    if (open_folder_under_cursor(app, tab)) return;
    // ZIP and 7z files open as browsed archives once archives exist; files of remote tabs open
    // through a temporary copy once remote folders exist.
    if (const std::optional<LocalPath> file = local_path_in(tab, tab.entries[tab.cursor].path())) open_with_default_application(app, *file);
}

void copy_to_internal_clipboard(App& app, Side side, bool cut) {
    const Tab& tab = side_tab(app, side);
    if (!is_local(tab)) {
        set_status_message(app, tr("Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)",
                                   "Clipboard not supported for remote/archive locations (use Copy, F5)"));
        return;
    }
    std::vector<PathString> paths = selected_or_cursor_paths(tab);
    if (paths.empty()) return;
    app.clipboard = std::move(paths);
    app.clipboard_cut = cut;
    set_status_message(app, cut ? tr("Coupe dans le presse-papiers", "Cut to clipboard") : tr("Copie dans le presse-papiers", "Copied to clipboard"));
}

void clear_selection_and_filter(App& app, Side side) {
    Tab& tab = side_tab(app, side);
    clear_selection(tab);
    tab.filter_text.clear();
    tab.filter_active = false;
}

void session_key(App& app, std::size_t slot) {
    const auto& sessions = app.config.sessions;
    if (slot < sessions.size() && sessions[slot]) {
        restore_session(app, slot);
        return;
    }
    save_session(app, slot, default_session_name(slot));
    set_status_message(app, tr("Session enregistree.", "Session saved."));
}

void type_into_quick_filter(App& app, Side side, std::string_view typed) {
    const std::string text = strip_whitespace_and_controls(typed);
    if (text.empty()) return;
    Tab& tab = side_tab(app, side);
    tab.filter_text += text;
    tab.filter_active = true;
    const std::vector<std::size_t> shown = quick_filter_matches(tab);
    if (shown.empty()) return;
    std::size_t target = shown.front();
    for (const std::size_t index : shown) {
        if (!tab.entries[index].is_parent) {
            target = index;
            break;
        }
    }
    tab.cursor = target;
    tab.scroll_to_cursor = true;
}

void toggle_show_hidden(App& app) {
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
        case ShortcutAction::SessionKey: session_key(app, binding.slot - 1u); break;
        case ShortcutAction::GoBack: go_back(tab(), show_hidden); break;
        case ShortcutAction::GoForward: go_forward(tab(), show_hidden); break;
        case ShortcutAction::FilterBackspaceOrParent: filter_backspace_or_parent(app, side); break;
        case ShortcutAction::GoParent: go_parent(tab(), show_hidden); break;
        case ShortcutAction::EnterUnderCursor: enter_under_cursor(app, side); break;
        case ShortcutAction::CursorDown: move_cursor(tab(), 1); break;
        case ShortcutAction::CursorUp: move_cursor(tab(), -1); break;
        case ShortcutAction::CursorPageDown: move_cursor(tab(), 15); break;
        case ShortcutAction::CursorPageUp: move_cursor(tab(), -15); break;
        case ShortcutAction::CursorHome: set_cursor(tab(), 0); break;
        case ShortcutAction::CursorEnd: set_cursor(tab(), tab().entries.empty() ? 0 : tab().entries.size() - 1); break;
        case ShortcutAction::ToggleSelection: toggle_selection_at_cursor(tab()); break;
        case ShortcutAction::OpenUnderCursor: open_under_cursor(app, side); break;
        case ShortcutAction::OpenPalette: open_command_palette(app); break;
        case ShortcutAction::ToggleSidebar: app.sidebar_visible = !app.sidebar_visible; break;
        case ShortcutAction::ToggleOperations: app.operations_visible = !app.operations_visible; break;
        case ShortcutAction::ShowHelp: app.modal = ModalDialog(ModalDialog::Help{}); break;
        case ShortcutAction::SelectAll: select_all(tab()); break;
        case ShortcutAction::CopyToClipboard: copy_to_internal_clipboard(app, side, false); break;
        case ShortcutAction::CutToClipboard: copy_to_internal_clipboard(app, side, true); break;
        case ShortcutAction::Refresh: load_location(tab(), show_hidden); break;
        case ShortcutAction::ToggleHidden: toggle_show_hidden(app); break;
        case ShortcutAction::FocusPathBar: app.focus_path_bar = side; break;
        case ShortcutAction::ClearSelectionAndFilter: clear_selection_and_filter(app, side); break;
        case ShortcutAction::ShowFilter: tab().filter_active = true; break;
    }
}

}  // namespace quennel
