// The tools of the main window in one table: the quick view, the editor, video compression, the
// search, compare and synchronise, the network connection, disk usage and batch rename. Each entry
// says once how the logic pass takes its results, which window the drawing pass shows for it, its
// keyboard shortcuts, its palette rows, its help rows and the entry context menu's commands it
// carries out. The logic pass, the drawing pass, the shortcut table, the palette, the help window
// and the context menu go through the table in its order, the drawing order of the windows.
//
// A tool's shortcut, palette and help rows name the row they go before: a row of the main window's
// own list, or one of a tool placed earlier in the table. The merged lists keep the order in which
// their rows are tested and shown.
//
// Adding a tool: its entry in app_tools (app_tools.cpp), its state in App, its ShortcutAction and
// PaletteAction::Command values and its texts; when it has a window, its value in ToolWindow, its
// case in show_tool_window (tool_windows_ui.cpp) and its place among the windows whose focus
// leaves the main window only the keys that open windows (shortcut_keys_ui.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/palette.h"
#include "app/shortcuts.h"
#include "pane/entry_commands.h"
#include "platform/window_host.h"

namespace quennel {

struct App;

// The windows the drawing pass shows for the tools (tool_windows_ui.h).
enum class ToolWindow : std::uint8_t {
    None,  // a tool with no window of its own (its dialog is the modal slot's)
    QuickView,
    Editor,
    VideoCompression,
    Search,
    CompareSync,
    Connection,  // the network connection window, then its host-key question
    DiskUsage,
};

struct ToolShortcut {
    ShortcutBinding binding;
    ShortcutAction before;  // tested just before the first binding of this action
    void (*run)(App& app, Side side);
};

struct ToolPaletteRow {
    PaletteCommandRow row;
    PaletteAction::Command before;  // shown just before this command's row
    void (*run)(App& app);          // on the side active now
};

struct ToolHelpRow {
    ShortcutHelpRow row;
    TextPair before;  // shown just before the row of this description
};

struct ToolContextCommand {
    ContextCommand command;
    void (*run)(App& app, Side side, const PathString& path, bool is_dir);
};

struct AppTool {
    std::string_view name;
    ToolWindow window = ToolWindow::None;
    // The logic pass's step: what the tool's background work reported, taken in without waiting,
    // and the frames it asks for.
    void (*take_results)(App& app, WindowHost& host) = nullptr;
    // True while the tool's window is open and Ctrl+K leaves the palette closed.
    bool (*keeps_palette_closed)(const App& app) = nullptr;
    std::span<const ToolShortcut> shortcuts = {};
    std::span<const ToolPaletteRow> palette_rows = {};
    std::span<const ToolHelpRow> help_rows = {};
    std::span<const ToolContextCommand> context_commands = {};
};

// The tools in drawing order.
std::span<const AppTool> app_tools();

// The tool rows that carry out these, if a tool's.
const ToolShortcut* tool_shortcut(ShortcutAction action);
const ToolPaletteRow* tool_palette_row(PaletteAction::Command command);
const ToolContextCommand* tool_context_command(ContextCommand command);

// The logic pass's step of every tool, in table order.
void take_tool_results(App& app, WindowHost& host);

// Whether an open tool window leaves Ctrl+K without effect.
bool tool_keeps_palette_closed(const App& app);

// The main window's own rows with every tool's placed among them, tool by tool in table order:
// each before the first row it names (at the end when none), so that a tool may name a row of a
// tool placed before it.
template <class Row, class ToolRow, class RowOf, class GoesBefore>
std::vector<Row> with_tool_rows(std::span<const Row> own, std::span<const ToolRow> AppTool::*rows, RowOf row_of, GoesBefore goes_before) {
    std::vector<Row> merged(own.begin(), own.end());
    for (const AppTool& tool : app_tools()) {
        for (const ToolRow& added : tool.*rows) {
            const auto at = std::find_if(merged.begin(), merged.end(), [&](const Row& row) { return goes_before(added, row); });
            merged.insert(at, row_of(added));
        }
    }
    return merged;
}

}  // namespace quennel
