// The tool table (app_tools.h).
#include "app/app_tools.h"

#include <array>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/batch_rename_requests.h"
#include "app/compare_actions.h"
#include "app/connection_requests.h"
#include "app/disk_usage_actions.h"
#include "app/editor_actions.h"
#include "app/file_requests.h"
#include "app/frame_logic.h"
#include "app/quick_view_actions.h"
#include "app/search_requests.h"
#include "app/video_requests.h"
#include "pane/pane_texts.h"
#include "tools/disk_usage_texts.h"

namespace quennel {

namespace {

using A = ShortcutAction;
using Command = PaletteAction::Command;
using app_texts::same_text;

// Quick view (F3).
constexpr std::array quick_view_shortcuts{
    ToolShortcut{{mod_none, Key::F3, A::QuickView}, A::CopyToOtherPane, [](App& app, Side) { open_quick_view(app); }},
};
// Quick view, the editor and video compression each name the new tab row and are merged in table
// order, each just before it. The result reads quick view, edit, compress video, new tab; moving a
// tool in the table reorders these rows.
constexpr std::array quick_view_palette{
    ToolPaletteRow{{"zoom-in", app_texts::quick_preview, same_text("F3"), Command::QuickView}, Command::NewTab, open_quick_view},
};
// The search, compare and disk usage help rows find their place by this row's description,
// help_quick_preview. Another text here without the same change there would send those rows to the
// end of the list.
constexpr std::array quick_view_help{ToolHelpRow{{same_text("F3"), app_texts::help_quick_preview}, app_texts::copy_to_other_pane}};

// The editor: Shift+F4 names a new file to edit, else F4 edits the file under the cursor.
constexpr std::array editor_shortcuts{
    ToolShortcut{{mod_shift, Key::F4, A::NewFileToEdit}, A::CopyToOtherPane, [](App& app, Side) { open_new_file_dialog(app, true); }},
    ToolShortcut{{mod_none, Key::F4, A::EditSelectedFile, 0, true}, A::CopyToOtherPane, edit_selected_file},
};
// A palette row runs without a side, while edit_selected_file needs one, so the lambda reads
// active_side when the row is chosen, not when the table is built.
constexpr std::array editor_palette{
    ToolPaletteRow{{"file-pen-line", pane_texts::edit_label, pane_texts::edit_key, Command::Edit},
                   Command::NewTab,
                   [](App& app) { edit_selected_file(app, app.active_side); }},
};
constexpr std::array editor_help{ToolHelpRow{{app_texts::edit_keys, app_texts::help_edit}, app_texts::copy_to_other_pane}};
constexpr std::array editor_context{
    ToolContextCommand{ContextCommand::Edit, [](App& app, Side side, const PathString& path, bool) { open_in_editor(app, side, path); }},
};

// Video compression: from the palette and a video file's menu.
constexpr std::array video_palette{
    ToolPaletteRow{{"film", pane_texts::compress_video, {}, Command::CompressVideo}, Command::NewTab, request_compress_video},
};
constexpr std::array video_context{
    ToolContextCommand{ContextCommand::CompressVideo,
                       [](App& app, Side, const PathString& path, bool is_dir) {
                           // A folder can arrive here too, since context commands share one
                           // signature; it is then ignored.
                           if (!is_dir) open_video_job(app, path);
                       }},
};

// Search (Alt+F7, tested before F7's new folder).
constexpr std::array search_shortcuts{
    ToolShortcut{{mod_alt, Key::F7, A::Search}, A::NewFolder, [](App& app, Side) { open_search_dialog(app); }},
};
constexpr std::array search_palette{
    ToolPaletteRow{{"search", app_texts::help_search, same_text("Alt+F7"), Command::Search}, Command::CompressToZip, open_search_dialog},
};
// Goes before a row that the quick view adds, so the search has to come later than the quick view
// in the table. Merged earlier, it would find no such row and land at the end of the help.
constexpr std::array search_help{ToolHelpRow{{same_text("Alt+F7"), app_texts::help_search}, app_texts::help_quick_preview}};

// Compare and synchronise.
constexpr std::array compare_shortcuts{
    ToolShortcut{{mod_ctrl | mod_shift, Key::S, A::CompareSync}, A::OpenPalette, [](App& app, Side) { open_compare_dialog(app); }},
};
constexpr std::array compare_palette{
    ToolPaletteRow{{"git-compare-arrows", app_texts::compare_and_sync_panes, app_texts::compare_keys, Command::CompareSync},
                   Command::Undo,
                   open_compare_dialog},
};
// Search, compare and disk usage all go just before the quick view's row, and each later one lands
// closer to it: search, compare, disk usage, quick view.
constexpr std::array compare_help{ToolHelpRow{{app_texts::compare_keys, app_texts::help_compare}, app_texts::help_quick_preview}};

// The network connection.
constexpr std::array connection_shortcuts{
    ToolShortcut{{mod_ctrl, Key::N, A::OpenConnection}, A::OpenPalette, [](App& app, Side) { open_connection_dialog(app); }},
};
constexpr std::array connection_palette{
    ToolPaletteRow{
        {"globe", app_texts::help_connection, same_text("Ctrl+N"), Command::OpenConnection}, Command::ShowHelp, open_connection_dialog},
};
constexpr std::array connection_help{ToolHelpRow{{same_text("Ctrl+N"), app_texts::help_connection}, app_texts::help_sessions}};

// Disk usage, placed before the connection's rows.
constexpr std::array disk_usage_shortcuts{
    ToolShortcut{{mod_ctrl | mod_shift, Key::D, A::AnalyzeDiskUsage}, A::OpenConnection, [](App& app, Side) { analyze_drive_usage(app); }},
};
// OpenConnection is the command of the connection's row, so the connection must stay ahead of disk
// usage in the table. The shortcut above relies on the same order through A::OpenConnection.
constexpr std::array disk_usage_palette{
    ToolPaletteRow{{"hard-drive", disk_usage_texts::analyze_disk_usage, app_texts::disk_usage_keys, Command::AnalyzeDiskUsage},
                   Command::OpenConnection,
                   analyze_drive_usage},
};
constexpr std::array disk_usage_help{ToolHelpRow{{app_texts::disk_usage_keys, app_texts::help_disk_usage}, app_texts::help_quick_preview}};

// Batch rename: its dialog is the modal slot's.
constexpr std::array batch_rename_shortcuts{
    ToolShortcut{{mod_ctrl, Key::M, A::BatchRename}, A::Undo, [](App& app, Side) { open_batch_rename(app); }},
};
constexpr std::array batch_rename_palette{
    ToolPaletteRow{{"replace", app_texts::help_batch_rename, same_text("Ctrl+M"), Command::BatchRename}, Command::Delete, open_batch_rename},
};
constexpr std::array batch_rename_help{ToolHelpRow{{same_text("Ctrl+M"), app_texts::help_batch_rename}, app_texts::help_quick_search}};

// The spans refer to the constexpr arrays above, which have static storage, so they stay valid for
// the whole run. Fields left out keep the header's defaults, a null function or an empty span, so
// take_results and keeps_palette_closed must be tested before a call. The order matters beyond
// drawing: a row can only be placed before rows already merged.
constexpr std::array tools{
    AppTool{.name = "quick view",
            .window = ToolWindow::QuickView,
            .take_results = [](App& app, WindowHost&) { take_quick_view_result(app); },
            .shortcuts = quick_view_shortcuts,
            .palette_rows = quick_view_palette,
            .help_rows = quick_view_help},
    AppTool{.name = "editor",
            .window = ToolWindow::Editor,
            .take_results = take_editor_results,
            .shortcuts = editor_shortcuts,
            .palette_rows = editor_palette,
            .help_rows = editor_help,
            .context_commands = editor_context},
    AppTool{.name = "video compression",
            .window = ToolWindow::VideoCompression,
            .take_results = run_video_jobs_frame,
            .palette_rows = video_palette,
            .context_commands = video_context},
    AppTool{.name = "search",
            .window = ToolWindow::Search,
            .take_results =
                [](App& app, WindowHost& host) {
                    // The return value of poll_search_job decides whether another timed frame is
                    // asked for; once it is false, this step stops requesting them.
                    if (poll_search_job(app)) host.request_repaint_after(search_repaint_interval);
                },
            .keeps_palette_closed = [](const App& app) { return app.search.has_value(); },
            .shortcuts = search_shortcuts,
            .palette_rows = search_palette,
            .help_rows = search_help},
    AppTool{.name = "compare",
            .window = ToolWindow::CompareSync,
            .take_results = run_compare_frame,
            .keeps_palette_closed = [](const App& app) { return app.compare.has_value(); },
            .shortcuts = compare_shortcuts,
            .palette_rows = compare_palette,
            .help_rows = compare_help},
    AppTool{.name = "connection",
            .window = ToolWindow::Connection,
            // One event a frame; its spinner turns while the attempt runs.
            .take_results =
                [](App& app, WindowHost& host) {
                    // While take_connection_result returns true, a frame is asked for 50 ms later,
                    // about 20 a second, which keeps the spinner moving without input.
                    if (take_connection_result(app)) host.request_repaint_after(std::chrono::milliseconds(50));
                },
            .keeps_palette_closed = [](const App& app) { return app.connection_form.has_value(); },
            .shortcuts = connection_shortcuts,
            .palette_rows = connection_palette,
            .help_rows = connection_help},
    AppTool{.name = "disk usage",
            .window = ToolWindow::DiskUsage,
            .take_results = run_disk_usage_frame,
            .keeps_palette_closed = [](const App& app) { return app.disk_usage.has_value(); },
            .shortcuts = disk_usage_shortcuts,
            .palette_rows = disk_usage_palette,
            .help_rows = disk_usage_help},
    AppTool{.name = "batch rename", .shortcuts = batch_rename_shortcuts, .palette_rows = batch_rename_palette, .help_rows = batch_rename_help},
};

// The first row of any tool for which `matches` holds.
template <class Row, class Matches>
const Row* find_tool_row(std::span<const Row> AppTool::*rows, Matches matches) {
    // The member pointer selects which of a tool's lists to walk, so one function serves
    // shortcuts, palette rows and context commands. Tools are tried in table order, and one
    // without such rows has an empty span and is passed over.
    for (const AppTool& tool : tools) {
        for (const Row& row : tool.*rows) {
            // Points into one of the static arrays, so callers may keep the pointer and must not
            // free it.
            if (matches(row)) return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const AppTool> app_tools() { return tools; }

// Looks up by action, not by key. For A::EditSelectedFile it passes the quick view's row and the
// editor's Shift+F4 row, then returns the editor's second row. If an action were listed twice, the
// earlier row would win.
const ToolShortcut* tool_shortcut(ShortcutAction action) {
    return find_tool_row(&AppTool::shortcuts, [&](const ToolShortcut& s) { return s.binding.action == action; });
}

const ToolPaletteRow* tool_palette_row(PaletteAction::Command command) {
    return find_tool_row(&AppTool::palette_rows, [&](const ToolPaletteRow& p) { return p.row.command == command; });
}

const ToolContextCommand* tool_context_command(ContextCommand command) {
    return find_tool_row(&AppTool::context_commands, [&](const ToolContextCommand& c) { return c.command == command; });
}

// No check is made here that a tool's window is open; each step decides for itself what there is
// to take.
void take_tool_results(App& app, WindowHost& host) {
    for (const AppTool& tool : tools) {
        // Batch rename has no step, and calling a null function pointer is undefined.
        if (tool.take_results) tool.take_results(app, host);
    }
}

bool tool_keeps_palette_closed(const App& app) {
    for (const AppTool& tool : tools) {
        // The pointer is tested first since the quick view, the editor, video compression and
        // batch rename leave it null; those four never hold the palette closed.
        if (tool.keeps_palette_closed && tool.keeps_palette_closed(app)) return true;
    }
    return false;
}

}  // namespace quennel
