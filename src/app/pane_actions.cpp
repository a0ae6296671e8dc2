// The pane operations on the App (pane_actions.h).
//
// Index of this file:
// [SECTION] Opening entries
// [SECTION] Cursor and selection
// [SECTION] Tabs and the quick filter
// [SECTION] Row events and openers
// [SECTION] Sidebar actions
#include "app/pane_actions.h"

#include "app/app.h"
#include "app/app_texts.h"
#include "app/app_tools.h"
#include "app/archive_requests.h"
#include "app/connection_requests.h"
#include "app/disk_usage_actions.h"
#include "app/file_requests.h"
#include "app/open_copy_requests.h"
#include "app/remote_tab_requests.h"
#include "core/text.h"
#include "pane/entry_commands.h"
#include "pane/listing.h"
#include "pane/navigation.h"
#include "pane/selection.h"
#include "pane/sidebar.h"
#include "settings/config_file.h"

namespace quennel {

namespace {

Tab& tab_of(App& app, Side side) { return active_tab(pane_of(app, side)); }

// Shared by failures found at once in open_file and by those that show_opener_failures reports
// later.
std::string cannot_open_title() { return app_texts::cannot_open.str(); }

// A file of the tab handed to its default application. Each kind of location hands its files over
// in its own way; a new kind does not compile until it says how.
void open_file(App& app, const Tab& tab, std::string_view path) {
    // The visitor is compiled once for each kind of location, so the branch is chosen by type and
    // only the matching one is built.
    std::visit(
        [&](const auto& location) {
            using Kind = std::decay_t<decltype(location)>;
            if constexpr (std::is_same_v<Kind, ArchiveIndex> || std::is_same_v<Kind, RemoteLocation>) {
                // Copied into the temporary folder "quennel_open" by a queued transfer, then opened.
                open_copy_of_file(app, tab, path);
            } else {
                static_assert(std::is_same_v<Kind, LocalFolder>);
                const std::optional<LocalPath> local = LocalPath::from_text(path);
                // Text that does not form a local path ends here with a message, and the opener is
                // not called.
                if (!local) {
                    open_message_box(app, cannot_open_title(), not_a_local_folder_text());
                    return;
                }
                // Covers only a launch that could not be started. Failures the opener gathers
                // afterwards are shown by show_opener_failures.
                if (Status started = app.opener.open(app.tasks, *local, app.repaint); !started) {
                    open_message_box(app, cannot_open_title(), started.error());
                }
            }
        },
        tab.location);
}

// The entry under the cursor while the quick filter shows it.
const FileEntry* cursor_entry(Tab& tab) {
    // The range test comes first so that is_shown gets a valid position; it also covers an empty
    // listing, where a cursor of 0 is not below a size of 0. The pointer returned leads into
    // tab.entries and is good only until the listing changes.
    if (tab.cursor >= tab.entries.size() || !is_shown(tab, tab.cursor)) return nullptr;
    return &tab.entries[tab.cursor];
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Opening entries
//-----------------------------------------------------------------------------

void open_entry(App& app, Side side, std::string_view path, bool is_dir) {
    Tab& tab = tab_of(app, side);
    // A folder replaces the listing of the same tab. A file goes on to two further steps: archive
    // browsing may take it, and only what that declines reaches an application.
    if (is_dir) {
        navigate_to(tab, path, app.config.show_hidden);
        return;
    }
    // A ZIP or 7z file of a local tab is browsed as a folder.
    if (open_archive_for_browsing(app, side, path)) return;
    open_file(app, tab, path);
}

void open_under_cursor(App& app, Side side) {
    const FileEntry* e = cursor_entry(tab_of(app, side));
    if (e == nullptr) return;
    // Copied before opening, because e points into the listing that navigation replaces.
    const PathString path = e->path();
    open_entry(app, side, path, e->opens_as_folder());
}

void enter_under_cursor(App& app, Side side) {
    const FileEntry* e = cursor_entry(tab_of(app, side));
    if (e == nullptr) return;
    // A file is only offered to open_archive_for_browsing; no application is ever started from here.
    const PathString path = e->path();
    // The result is ignored on purpose of the rule above: a file that is not taken for browsing is
    // simply left alone, where open_under_cursor would go on to open it.
    if (!e->opens_as_folder()) {
        open_archive_for_browsing(app, side, path);
        return;
    }
    open_entry(app, side, path, true);
}

//-----------------------------------------------------------------------------
// [SECTION] Cursor and selection
//-----------------------------------------------------------------------------

void move_cursor(App& app, Side side, std::int64_t rows) {
    Tab& tab = tab_of(app, side);
    // Steps through the shown entries, so the cursor does not land on a row the quick filter
    // hides. Without a target, neither the cursor nor the scroll position changes.
    if (const std::optional<std::size_t> target = shown_position_moved(shown_entries(tab), tab.cursor, rows)) {
        tab.cursor = *target;
        tab.scroll_to_cursor = true;
    }
}

void set_cursor(App& app, Side side, std::size_t position) {
    Tab& tab = tab_of(app, side);
    // Must come before the clamp, where size() - 1 would wrap around on an empty listing.
    if (tab.entries.empty()) return;
    // Positions past the end mean the last entry: 500 in a listing of 20 becomes 19. The filter
    // may hide that one, so the nearest shown entry is then looked up.
    position = std::min(position, tab.entries.size() - 1);
    if (const std::optional<std::size_t> target = nearest_shown_position(shown_entries(tab), position)) {
        tab.cursor = *target;
        tab.scroll_to_cursor = true;
    }
}

void toggle_selection_at_cursor(App& app, Side side) {
    Tab& tab = tab_of(app, side);
    // The parent row cannot be selected, but the cursor still moves on from it below.
    if (const FileEntry* e = cursor_entry(tab); e != nullptr && !e->is_parent) {
        const PathString path = e->path();
        // erase tells whether the path was there: a selected entry is removed and that is all, one
        // that was not selected is inserted.
        if (!tab.selection.erase(path)) tab.selection.insert(path);
    }
    // Comes after the toggle, which works on the entry under the cursor. Repeating the command
    // therefore runs down the list, toggling row after row.
    move_cursor(app, side, 1);
}

// Calls the overload that takes a Tab, not itself; the functions here that share a name with a tab
// or pane operation only find its target.
void select_all(App& app, Side side) { select_all(tab_of(app, side)); }

void select_entry_by_path(App& app, Side side, std::string_view path) { select_entry_by_path(tab_of(app, side), path); }

//-----------------------------------------------------------------------------
// [SECTION] Tabs and the quick filter
//-----------------------------------------------------------------------------

void close_tab(App& app, Side side, std::size_t index) {
    // The pane's own close_tab decides what happens; a message it returns is moved on to the
    // status bar.
    CloseTabResult result = close_tab(pane_of(app, side), index);
    if (result.status_message) set_status_message_owned(app, std::move(*result.status_message));
}

void type_into_quick_filter(App& app, Side side, std::string_view typed) { type_into_quick_filter(tab_of(app, side), typed); }

void quick_filter_backspace(App& app, Side side) {
    Tab& tab = tab_of(app, side);
    // Goes to the parent folder only when there was no filter character to erase. With the filter
    // "ab", two presses empty it and the third leaves the folder.
    if (!erase_last_filter_character(tab)) go_parent(tab, app.config.show_hidden);
}

void clear_selection_and_filter(App& app, Side side) {
    Tab& tab = tab_of(app, side);
    clear_selection(tab);
    clear_quick_filter(tab);
}

//-----------------------------------------------------------------------------
// [SECTION] Row events and openers
//-----------------------------------------------------------------------------

void run_entry_context_command(App& app, Side side, bool ctrl, bool shift, const RowEvents& events) {
    // Each event is tested on its own, as one frame can bring several. Clicks come before the
    // context command, so the selection is up to date when the command runs, and each event first
    // makes its side the active one.
    if (events.secondary_clicked) {
        app.active_side = side;
        apply_secondary_click(tab_of(app, side), *events.secondary_clicked);
    }
    if (events.clicked) {
        app.active_side = side;
        apply_primary_click(tab_of(app, side), *events.clicked, ctrl, shift);
    }
    if (events.double_clicked) {
        app.active_side = side;
        Tab& tab = tab_of(app, side);
        // The position comes from the row event, so it is checked against the listing as it is
        // now.
        if (*events.double_clicked < tab.entries.size()) {
            const FileEntry& e = tab.entries[*events.double_clicked];
            // Copied because e refers into tab.entries, which opening a folder replaces.
            const PathString path = e.path();
            open_entry(app, side, path, e.opens_as_folder());
        }
    }

    if (!events.context_command) return;
    app.active_side = side;
    // The tab and the entry are looked up again, since a double click handled above may have
    // changed the listing.
    Tab& tab = tab_of(app, side);
    const ContextChoice choice = *events.context_command;
    if (choice.position >= tab.entries.size()) return;
    const FileEntry& e = tab.entries[choice.position];
    const PathString path = e.path();
    const bool is_dir = e.opens_as_folder();
    // Tools are asked first, and a command one of them claims never reaches the switch.
    if (const ToolContextCommand* tool = tool_context_command(choice.command)) {
        tool->run(app, side, path, is_dir);
        return;
    }
    switch (choice.command) {
        case ContextCommand::Open: open_entry(app, side, path, is_dir); break;
        case ContextCommand::Properties: {
            std::vector<PathString> paths{path};
            // Counted before the paths are moved into the dialog, which leaves the vector without
            // them.
            const PropertiesCounts counts = count_properties(tab, paths);
            app.modal = ModalDialog(ModalDialog::Properties{std::move(paths), counts.file_count, counts.folder_count, counts.size});
            break;
        }
        case ContextCommand::ToggleFavorite:
            toggle_favorite(app.config.favorites, path);
            save_config(app.config);
            break;
        case ContextCommand::Rename: open_rename_dialog_for(app, side, path); break;
        case ContextCommand::Delete: open_delete_confirmation_for(app, side, path); break;
        case ContextCommand::ExtractHere: extract_archive_here(app, path); break;
        case ContextCommand::ExtractTo: extract_archive_to(app, side, path); break;
        default: break;  // a tool's (app_tools.h)
    }
}

void show_opener_failures(App& app) {
    // Each failure gets its own call, with its text moved out of the list just taken.
    for (OpenerFailure& failure : app.opener.take_failures()) open_message_box_with_text(app, cannot_open_title(), std::move(failure.error));
}

//-----------------------------------------------------------------------------
// [SECTION] Sidebar actions
//-----------------------------------------------------------------------------

void carry_out_sidebar_action(App& app, SidebarAction action) {
    // action is passed by value, so the visitor works on this function's own copy. A new
    // alternative without a branch here compiles and does nothing, unlike in open_file.
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, SidebarNavigate>) {
                // The sidebar belongs to neither pane, so it navigates in the active tab of
                // whichever pane is active.
                navigate_to(active_tab(active_pane(app)), a.path, app.config.show_hidden);
            } else if constexpr (std::is_same_v<A, SidebarRemoveFavorite>) {
                // The settings are written only when remove_at reports a removal.
                if (remove_at(app.config.favorites, a.index)) save_config(app.config);
            } else if constexpr (std::is_same_v<A, SidebarRemoveRemoteFavorite>) {
                if (remove_at(app.config.remote_favorites, a.index)) save_config(app.config);
            } else if constexpr (std::is_same_v<A, SidebarAnalyzeDiskUsage>) {
                // A path that does not convert to a local one is passed over without a message.
                if (const std::optional<LocalPath> root = LocalPath::from_text(a.path)) open_disk_usage(app, *root);
            } else if constexpr (std::is_same_v<A, SidebarConnectRemoteFavorite>) {
                connect_remote_favorite(app, a.index);
            }
        },
        action);
}

}  // namespace quennel
