// App: the one application object. It holds the settings, both file panels, the operations queue and
// journal, the dialog slot, the status message and the handles of the background work whose results
// come back to the UI. Only the UI thread touches it; the operations on it are free functions, one
// file per concern (start_up, frame_logic, modal_dialog, file_requests, sessions, ...). It holds no
// GUI object: the drawing passes (the *_window, *_panel, *_view and *_ui files) read it, and the
// window shell's textures live in ShellResources (ui/window_shell.h).
//
// Index of this file:
// [SECTION] Status message
// [SECTION] The App
// [SECTION] Telling the user something
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive_requests.h"
#include "app/batch_rename_requests.h"
#include "app/drag_out_start.h"
#include "app/drive_listing.h"
#include "app/file_requests.h"
#include "app/modal_dialog.h"
#include "app/open_copy_requests.h"
#include "app/palette.h"
#include "app/remote_tab_requests.h"
#include "core/channel.h"
#include "core/task_service.h"
#include "editor/editor_documents.h"
#include "editor/editor_state.h"
#include "journal/journal.h"
#include "ops/operation_queue.h"
#include "pane/auto_refresh.h"
#include "pane/folder_size.h"
#include "pane/listing_items.h"
#include "pane/tab.h"
#include "platform/drives.h"
#include "platform/opener.h"
#include "quennelops/copy_temporaries.h"
#include "remote/connection_form.h"
#include "remote/ssh_host_key.h"
#include "settings/app_config.h"
#include "tools/compare_state.h"
#include "tools/disk_usage_state.h"
#include "tools/search_state.h"
#include "video/video_jobs.h"
#include "view/preview_content.h"
#include "view/quick_view_content.h"
#include "view/thumbnail_cache.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Status message
//-----------------------------------------------------------------------------

// The status message: one line of the status bar, shown for 3 seconds after it was set.
using StatusClock = std::chrono::steady_clock;

struct StatusMessage {
    std::string text;
    StatusClock::time_point set_at;
};

inline constexpr std::chrono::seconds status_message_lifetime{3};

//-----------------------------------------------------------------------------
// [SECTION] The App
//-----------------------------------------------------------------------------

using AppClock = std::chrono::steady_clock;

struct App {
    App() = default;
    // Cancels every task and joins every thread before any field goes.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Fields that own resources, in the order of importance.
    AppConfig config;  // the only copy of the settings; every change is followed by save_config
    Pane left_pane;
    Pane right_pane;
    std::vector<DriveInfo> drives;  // the sidebar's, as the last drive listing found them
    DriveListing drive_listing;
    std::optional<ModalDialog> modal;
    // Every background thread runs as a task of this service. The destructor closes the channels
    // of the answers tasks wait for (the operations' answers, the host-key question), then shuts
    // the service down: no field is destroyed while a task runs.
    TaskService tasks;
    OperationQueue operations;                         // in queue order; also holds the id of the next operation
    std::vector<JournalEntry> journal;                 // oldest first
    std::optional<std::vector<PathString>> clipboard;  // the internal clipboard (Ctrl+C, Ctrl+X)
    std::optional<StatusMessage> status_message;
    std::optional<PaletteState> palette;  // the command palette, while it is open
    // The tool windows' state goes here: one struct nested in App per window (quick view, editor,
    // video jobs, search, compare, connection, disk usage, in the order main_window.h draws them),
    // each held while its window is open.
    RemoteTabJobs remote_tab_jobs;        // how the remote tabs' work connects
    NameChangeJobs name_changes;          // new folders, new files and renames on their way
    OpeningCopies opening_copies;         // copies of remote and archived files being made to be opened
    std::optional<QuickView> quick_view;  // the F3 window
    ArchiveRequests archives;             // an archive being opened for a tab, the folders and ZIP names being chosen
    EditorSession editor;                 // the built-in editor: its document, its window and its background work
    // How the editor reaches servers, archives and the save dialog (tests put theirs here).
    EditorServices editor_services;
    std::optional<SearchState> search;    // the Search window (search_requests.h)
    std::optional<CompareState> compare;  // the Compare / Sync window (compare_actions.h)
    VideoJobs video;                      // the video jobs, their windows and the jobs panel
    // The "Network connection" window's form, while the window is open (connection_requests.h).
    std::optional<ConnectionForm> connection_form;
    PromptedConnector connection_connect;  // how attempts connect; empty: the backends (tests put theirs)
    // The SSH host-key question of a connection attempt while it waits for the user's answer ("New
    // host key", "The host key has changed"), drawn after the network connection window.
    std::optional<HostKeyQuestionState> host_key_question;
    std::optional<DiskUsageState> disk_usage;  // the disk-usage window (Ctrl+Shift+D, a drive's menu)
    FolderSizeCache folder_sizes;
    ThumbnailCache thumbnails;        // the pictures of the icon views and the hover preview
    HoverPreviewCache hover_preview;  // the file previewed last by a listing's tooltip
    // The start's clearing of temporaries left by copies of runs that died (copy_temporaries_requests.h).
    std::optional<Receiver<quennelops::LeftCopyTemporaries>> leftover_copy_temporaries;
    // The start's questions about batch renames that runs did not finish (batch_rename_requests.h).
    UnfinishedBatchRenameQuestions unfinished_batch_renames;
    PaneRefresh refresh;    // the directory watcher, the background re-listings and their state
    RepaintHandle repaint;  // a repaint request for the workers the App starts (any thread)
    SystemOpener opener;    // hands files to their default application

    // Plain values.
    std::optional<std::uint64_t> window_handle;  // the X11 window id
    std::uint64_t next_journal_id = 1;
    std::uint64_t next_archive_id = 1;
    std::uint64_t next_quick_view_serial = 1;
    int max_texture_side = 4096;  // the renderer's largest texture side
    bool clipboard_cut = false;
    Side active_side = Side::Left;
    bool sidebar_visible = true;
    bool operations_visible = false;
    bool journal_visible = false;
    bool window_fitted = false;
    // This frame's panes pack their strips, the toolbar beside the path bar: the window is too short
    // for them and three rows of their lists (set by the drawing pass before the panes).
    bool compact_panes = false;
    bool was_unfocused = true;
    // The theme, font size or scale changed: the drawing pass applies them to the GUI context.
    bool appearance_changed = false;
    std::optional<Side> focus_path_bar;  // the pane of that side focuses its path bar, then clears it
    // Drags out of the panes: the window system's drag and the queue of a move dropped on a pane;
    // none: the real ones (tests put theirs here).
    std::optional<DragOutHandlers> drag_out_handlers;
    std::optional<DragOutRun> drag_out;  // while a drag out of a pane runs
};

// Closes the answer channels, cancels every task and waits for their ends, at most `limit` (none:
// for good); false when a task stuck where a cancel does not reach still runs then.
bool end_tasks(App& app, std::optional<std::chrono::milliseconds> limit);

Pane& pane_of(App& app, Side side);
const Pane& pane_of(const App& app, Side side);
inline Pane& active_pane(App& app) { return pane_of(app, app.active_side); }
inline const Pane& active_pane(const App& app) { return pane_of(app, app.active_side); }

//-----------------------------------------------------------------------------
// [SECTION] Telling the user something
//-----------------------------------------------------------------------------

// The two ways: the status message, and the message box, a modal dialog with a title, a text and
// "OK".

// Stores the text, stamped now, in place of the previous message.
void set_status_message(App& app, std::string_view text);
void set_status_message_owned(App& app, std::string text);
// The message goes at once if it is still this text (what a job said while it ran, at its end).
void end_status_message(App& app, std::string_view text);

// The message text while it is shown: less than 3 seconds after it was set (a clock reading earlier
// than the stamp counts as no time elapsed); none afterwards and when there is none.
std::optional<std::string_view> shown_status_message(const App& app, StatusClock::time_point now);

// Opens the message box in place of any open dialog. Callers pass texts already in the interface
// language; the box keeps them as given.
void open_message_box(App& app, std::string_view title, std::string_view text);
void open_message_box_with_text(App& app, std::string_view title, std::string text);

}  // namespace quennel
