// The command palette's model (palette.h).
//
// Index of this file:
// [SECTION] Actions
// [SECTION] Rows
// [SECTION] Matching the query
// [SECTION] Recent folders
#include "app/palette.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/app_texts.h"
#include "app/app_tools.h"
#include "app/archive_requests.h"
#include "app/bars.h"
#include "app/copy_move_request.h"
#include "app/file_requests.h"
#include "app/sessions.h"
#include "app/shortcuts.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "journal/journal_texts.h"
#include "ops/ops_texts.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/pane_texts.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Actions
//-----------------------------------------------------------------------------

namespace {

// Asks the tool table first: a command that has a row there runs through that row's function and
// leaves before the switch, so a case below takes effect only for a command no tool claims. Side
// and pane are read once, before anything runs, and the cases that need them act on that side.
void run_command(App& app, PaletteAction::Command command) {
    using Command = PaletteAction::Command;
    const Side side = app.active_side;
    Pane& pane = pane_of(app, side);
    if (const ToolPaletteRow* tool = tool_palette_row(command)) {
        tool->run(app);
        return;
    }
    switch (command) {
        case Command::NewFolder: open_new_folder_dialog(app); break;
        case Command::NewFile: open_new_file_dialog(app, false); break;
        case Command::Rename: request_rename(app); break;
        case Command::Delete: request_delete(app, false); break;
        case Command::DeletePermanently: request_delete(app, true); break;
        case Command::Undo: undo_last_operation(app); break;
        case Command::ShowJournal: app.journal_visible = true; break;
        // Loads the tab's present location again under the current hidden-files setting; the tab
        // stays on the same folder.
        case Command::Refresh: load_location(active_tab(pane), app.config.show_hidden); break;
        case Command::ToggleHidden: toggle_show_hidden(app); break;
        case Command::ToggleSidebar: app.sidebar_visible = !app.sidebar_visible; break;
        case Command::NewTab: new_tab_on_active_folder(app, side); break;
        case Command::CloseTab: close_active_tab(app, side); break;
        case Command::ShowHelp: app.modal = ModalDialog(ModalDialog::Help{}); break;
        case Command::SaveLayout: save_layout_to_active_session(app, true); break;
        case Command::TogglePin:
            // The test covers a pane whose active index names no tab: with no tabs and active 0, 0
            // < 0 is false and nothing is pinned.
            if (pane.active < pane.tabs.size()) pane.tabs[pane.active].pinned = !pane.tabs[pane.active].pinned;
            break;
        case Command::ZoomIn: step_zoom(app, zoom_in_step); break;
        case Command::ZoomOut: step_zoom(app, zoom_out_step); break;
        case Command::ZoomReset: step_zoom(app, zoom_reset_step); break;
        case Command::CopyToOtherPane: request_copy_move_to_other_pane(app, false); break;
        case Command::MoveToOtherPane: request_copy_move_to_other_pane(app, true); break;
        case Command::Paste: paste_clipboard(app); break;
        case Command::CompressToZip: start_create_zip(app); break;
        // Values such as QuickView or Search have no case here. They arrive only when
        // tool_palette_row returned null for them, and then the command does nothing.
        default: break;  // a tool's (app_tools.h)
    }
}

}  // namespace

// Replacing the whole state also drops the recent folders, the query last checked and the receiver
// of a check under way. The next update_recent_folders therefore starts a new check, even though
// the query is empty again.
void open_command_palette(App& app) { app.palette = PaletteState{}; }

// Exactly one alternative of the variant is held, so one branch runs. A new alternative in
// PaletteAction::Value needs its own branch here, as an unhandled one would pass through silently.
void carry_out_palette_action(App& app, const PaletteAction& action) {
    if (const auto* command = std::get_if<PaletteAction::Command>(&action.value)) {
        run_command(app, *command);
    } else if (const auto* go_to = std::get_if<PaletteAction::GoTo>(&action.value)) {
        navigate_to(active_tab(active_pane(app)), go_to->path, app.config.show_hidden);
    } else if (const auto* activate = std::get_if<PaletteAction::ActivateTab>(&action.value)) {
        // The side changes before the index is looked at, so a row whose tab has gone still makes
        // its side active.
        app.active_side = activate->side;
        Pane& pane = pane_of(app, activate->side);
        // The index was stored when the row was built and the pane may have fewer tabs by now.
        // With three tabs, index 3 is refused and the pane keeps its active tab.
        if (activate->index < pane.tabs.size()) pane.active = activate->index;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Rows
//-----------------------------------------------------------------------------

namespace {

using Command = PaletteAction::Command;
using app_texts::same_text;

// The palette's own rows in their order; the tools' are placed among them.
constexpr std::array own_command_rows{
    PaletteCommandRow{"folder-plus", pane_texts::new_folder, same_text("F7"), Command::NewFolder},
    PaletteCommandRow{"file-plus", pane_texts::new_file_hint, {}, Command::NewFile},
    PaletteCommandRow{"pencil", pane_texts::rename_label, same_text("F2"), Command::Rename},
    PaletteCommandRow{"trash-2", app_texts::delete_to_recycle_bin, pane_texts::delete_key, Command::Delete},
    PaletteCommandRow{"trash-2", ops_texts::delete_permanently_answer, app_texts::shift_delete_keys, Command::DeletePermanently},
    PaletteCommandRow{"copy", app_texts::copy_to_other_pane, same_text("F5"), Command::CopyToOtherPane},
    PaletteCommandRow{"scissors", app_texts::move_to_other_pane, same_text("F6"), Command::MoveToOtherPane},
    PaletteCommandRow{"download", app_texts::paste, same_text("Ctrl+V"), Command::Paste},
    PaletteCommandRow{"rotate-cw", app_texts::refresh, same_text("Ctrl+R"), Command::Refresh},
    PaletteCommandRow{"eye-off", app_texts::toggle_hidden, same_text("Ctrl+H"), Command::ToggleHidden},
    PaletteCommandRow{"panel-left", app_texts::toggle_sidebar, same_text("F9"), Command::ToggleSidebar},
    PaletteCommandRow{"plus", app_texts::new_tab, same_text("Ctrl+T"), Command::NewTab},
    PaletteCommandRow{"x", app_texts::close_tab, same_text("Ctrl+W"), Command::CloseTab},
    PaletteCommandRow{"archive", pane_texts::compress_to_zip, {}, Command::CompressToZip},
    PaletteCommandRow{"undo-2", app_texts::undo_last_operation, same_text("Ctrl+Z"), Command::Undo},
    PaletteCommandRow{"history", journal_texts::panel_title, {}, Command::ShowJournal},
    PaletteCommandRow{"circle-help", app_texts::help_title, same_text("F1"), Command::ShowHelp},
    PaletteCommandRow{"save", app_texts::save_layout_of_active_session, {}, Command::SaveLayout},
    PaletteCommandRow{"pin", app_texts::toggle_pin, {}, Command::TogglePin},
    PaletteCommandRow{"zoom-in", app_texts::zoom_in, same_text("Ctrl +"), Command::ZoomIn},
    PaletteCommandRow{"zoom-out", app_texts::zoom_out, same_text("Ctrl \u2212"), Command::ZoomOut},
    PaletteCommandRow{"undo-2", app_texts::actual_size, same_text("Ctrl 0"), Command::ZoomReset},
};

// Each row stores the side and position of its tab, not the tab itself. The position holds only
// for the pane as it is now, so rows must be rebuilt when tabs are opened, closed or moved.
void add_tab_rows(std::vector<PaletteItem>& items, const Pane& pane, Side side) {
    const std::string_view detail = side == Side::Left ? tr(app_texts::open_tab_left) : tr(app_texts::open_tab_right);
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        items.push_back(PaletteItem{"app-window", tab_title(pane.tabs[i]), std::string(detail),
                                    PaletteAction{PaletteAction::ActivateTab{side, i}}, PaletteGroup::Places});
    }
}

}  // namespace

std::string_view palette_group_header(PaletteGroup group) {
    return group == PaletteGroup::Commands ? tr(app_texts::commands_header) : tr(app_texts::go_to_header);
}

// The merged list is built on the first call and kept for the life of the program, which keeps the
// returned span valid and spares the merge on later calls. The last lambda ties a tool's row to
// the own row whose command equals its `before`.
std::span<const PaletteCommandRow> palette_command_rows() {
    static const std::vector<PaletteCommandRow> rows = with_tool_rows<PaletteCommandRow, ToolPaletteRow>(
        own_command_rows, &AppTool::palette_rows, [](const ToolPaletteRow& t) { return t.row; },
        [](const ToolPaletteRow& t, const PaletteCommandRow& row) { return row.command == t.before; });
    return rows;
}

std::string palette_drive_label(const DriveInfo& drive) { return drive_label_and_root(drive); }

// The order of the push_backs is the order of the rows, and filtering keeps it.
// PaletteState::highlighted counts into that filtered order, so moving a block here changes which
// row an index means.
std::vector<PaletteItem> build_palette_items(const PalettePlaces& places) {
    std::vector<PaletteItem> items;
    for (const PaletteCommandRow& row : palette_command_rows()) {
        std::optional<std::string> detail;
        // An empty hint leaves the detail unset instead of storing an empty string, so a reader of
        // the item can tell that there is none.
        if (!row.key_hint.get().empty()) detail = row.key_hint.str();
        items.push_back(PaletteItem{row.icon, row.label.str(), std::move(detail), PaletteAction{row.command}, PaletteGroup::Commands});
    }
    // Counted by index because the first favorite gets an icon of its own; the others share the
    // folder icon.
    for (std::size_t i = 0; i < places.favorites.size(); ++i) {
        const PathString& path = places.favorites[i];
        items.push_back(PaletteItem{i == 0 ? "house" : "folder", path_display_name(path), app_texts::favorite_detail.str(),
                                    PaletteAction{PaletteAction::GoTo{path}}, PaletteGroup::Places});
    }
    for (const DriveInfo& drive : places.drives) {
        items.push_back(PaletteItem{drive.is_network ? "globe" : "hard-drive", palette_drive_label(drive), app_texts::drive_detail.str(),
                                    PaletteAction{PaletteAction::GoTo{drive.root}}, PaletteGroup::Places});
    }
    add_tab_rows(items, places.left, Side::Left);
    add_tab_rows(items, places.right, Side::Right);
    for (const PathString& path : places.recent_folders) {
        items.push_back(PaletteItem{"clock", path_display_name(path), std::string("recent"), PaletteAction{PaletteAction::GoTo{path}},
                                    PaletteGroup::Places});
    }
    return items;
}

// The filter must come from palette_filter_text: it is compared with lower-cased labels, so "Zip"
// would find nothing where "zip" finds its row.
std::vector<PaletteItem> filter_palette_items(std::vector<PaletteItem> items, std::string_view filter) {
    // Needed before the erase: find_label_match answers nullopt for an empty filter, so without
    // this return an empty query would remove every row.
    if (filter.empty()) return items;
    std::erase_if(items, [&](const PaletteItem& item) { return !find_label_match(item.label, filter); });
    return items;
}

//-----------------------------------------------------------------------------
// [SECTION] Matching the query
//-----------------------------------------------------------------------------

std::string palette_filter_text(std::string_view query) { return unicode_lower(trim_unicode_space(query)); }

// Searches a lower-cased copy of the label and uses two tables, one entry per byte of that copy,
// to get back to the label as written. For "Été" and the filter "té", the match starts at byte 2
// and its last byte is 4; the tables turn these into [2, 5), the last two characters.
std::optional<LabelMatch> find_label_match(std::string_view label, std::string_view filter) {
    // An empty filter would be found at 0, and `last` below would then be 0 + 0 - 1, which wraps
    // around to a huge index.
    if (filter.empty()) return std::nullopt;
    // The lower-cased label, and for each of its bytes the label character it comes from.
    std::string lowered;
    // The label's size is just a first guess, as a lower-case form can take more bytes than the
    // original; the string and the tables grow when needed.
    lowered.reserve(label.size());
    std::vector<std::size_t> source_start;  // per byte of lowered: start of the label character
    std::vector<std::size_t> source_end;    // per byte of lowered: end of the label character
    source_start.reserve(label.size());
    source_end.reserve(label.size());
    std::size_t pos = 0;
    while (pos < label.size()) {
        const std::size_t start = pos;
        // Called to move pos past one character; the decoded value is not used. The loop ends
        // because pos advances on each turn.
        decode_utf8_at(label, pos);
        append_unicode_lower(lowered, label.substr(start, pos - start));
        // resize fills only the entries it adds, so every byte this character contributed gets the
        // same start and end, however many there are. Both tables stay as long as `lowered`, which
        // the lookups at the end rely on.
        source_start.resize(lowered.size(), start);
        source_end.resize(lowered.size(), pos);
    }
    const std::size_t found = lowered.find(filter);
    if (found == std::string::npos) return std::nullopt;
    // The last byte of the match, not the one after it: a match at the end of the label has no
    // following byte, and the tables would be read past their end.
    const std::size_t last = found + filter.size() - 1;
    return LabelMatch{source_start[found], source_end[last]};
}

//-----------------------------------------------------------------------------
// [SECTION] Recent folders
//-----------------------------------------------------------------------------

std::vector<PathString> palette_folder_candidates(const Pane& left, const Pane& right) {
    std::vector<PathString> candidates;
    // Both panes need a valid active tab, because both shown paths are read next; one pane without
    // it empties the whole list.
    if (left.active >= left.tabs.size() || right.active >= right.tabs.size()) return candidates;
    const PathString& shown_left = left.tabs[left.active].path;
    const PathString& shown_right = right.tabs[right.active].path;
    // Captures the list by reference, so each call sees the folders added so far. The search is
    // linear and runs for every history entry.
    const auto taken = [&](const PathString& path) {
        if (paths_equal(path, shown_left) || paths_equal(path, shown_right)) return true;
        return std::any_of(candidates.begin(), candidates.end(), [&](const PathString& c) { return paths_equal(c, path); });
    };
    for (const Pane* pane : {&left, &right}) {
        for (const Tab& tab : pane->tabs) {
            // Skips the history of a tab that is not local. Its path is still left out of the
            // candidates when it is the active tab of its pane.
            if (!is_local(tab)) continue;
            // The newest entry is at the back, so walking backwards keeps the latest visit of a
            // repeated folder: a history of A, B, A gives A, then B.
            for (auto it = tab.back_history.rbegin(); it != tab.back_history.rend(); ++it) {
                if (!taken(*it)) candidates.push_back(*it);
            }
        }
    }
    return candidates;
}

// Makes one disk call per usable candidate and may block on a slow disk, which is why
// update_recent_folders runs it inside a task.
std::vector<PathString> existing_palette_folders(const std::vector<PathString>& candidates) {
    std::vector<PathString> folders;
    for (const PathString& candidate : candidates) {
        // Counts the folders found, not the candidates tried: if the first five are gone, the
        // search can go on to the thirteenth. Once eight are found, the disk is left alone.
        if (folders.size() >= palette_recent_folder_limit) break;
        const std::optional<LocalPath> local = LocalPath::from_text(candidate);
        if (!local) continue;
        struct stat st {};
        // lstat reports a symbolic link itself and not its target, so a link to a folder fails
        // S_ISDIR. A path that cannot be examined is dropped in the same way.
        if (::lstat(local->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(candidate);
    }
    return folders;
}

void update_recent_folders(RecentFolders& recent, TaskService& tasks, const std::string& query, const Pane& left, const Pane& right,
                           const RepaintHandle& repaint, std::chrono::milliseconds wait) {
    bool started = false;
    // An unset checked_query differs from an empty one, so the first call starts a check even for
    // the empty query of a newly opened palette.
    if (!recent.checked_query || *recent.checked_query != query) {
        recent.checked_query = query;
        ++recent.checks_started;
        // A check whose palette has closed or moved on finds its receiver gone: nothing is sent.
        using Folders = Result<std::vector<PathString>>;
        // The candidates are gathered in the lambda's capture, on the calling thread, and the task
        // owns that list. It must not read the panes itself, since they can change while it runs.
        ResultTask<Folders> check = tasks.start_with_result<Folders>(
            "palette folders", TaskGroup{}, repaint,
            [candidates = palette_folder_candidates(left, right)](TaskContext&) { return Folders(existing_palette_folders(candidates)); });
        // Overwrites the receiver of an earlier check, so a late answer for an older query cannot
        // replace the folders of this one.
        recent.pending = std::move(check.receiver);
        started = true;
    }
    if (!recent.pending) return;
    // Only the call that started the check may wait; later calls look for an answer and go on at
    // once.
    std::optional<Result<std::vector<PathString>>> result = started ? recent.pending->recv_timeout(wait) : recent.pending->try_recv();
    if (result) {
        // A failed check leaves the folders alone but is cleared below like a finished one, and it
        // is not tried again until the query changes.
        if (result->ok()) recent.folders = std::move(result->value());
        recent.pending.reset();
    }
}

}  // namespace quennel
