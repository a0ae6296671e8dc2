// Tab sessions: the layout of both panes saved under a name in one of the nine slots of the
// settings, restored from there, renamed and deleted. The settings file is rewritten by every
// operation that changes a slot or the active session. UI thread only. The session strip is drawn
// by bars_panel.h.
//
// Index of this file:
// [SECTION] Pane snapshots
// [SECTION] Sessions
// [SECTION] Session strip requests
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/task_service.h"
#include "pane/tab.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Pane snapshots
//-----------------------------------------------------------------------------

// Panes to and from the tab-session records of the settings.

// The pane's local tabs (path, sort, pinned) and the active one's place among them (0 when the
// active tab is not local); one tab on the home folder when no tab is local.
PaneSnapshot snapshot_pane(const Pane& pane);

// A pane of the snapshot's tabs, each listed with its saved sort: a folder that no longer exists
// (or is not a folder, or does not answer within folder_check_time_limit) opens as the home folder;
// no tabs give one tab on the home folder; an active index beyond the end names the last tab. The
// folders are asked through existing_local_folders, on tasks of `tasks`.
Pane restore_pane_from_snapshot(TaskService& tasks, const PaneSnapshot& snapshot, bool show_hidden);
// Both panes of a session, their folders asked together (one wait at most).
std::pair<Pane, Pane> restore_panes_from_session(TaskService& tasks, const TabSession& session, bool show_hidden);

// Deep copies, so that restoring never touches the stored session.
TabSession clone_tab_session(const TabSession& session);
std::vector<TabSnapshot> clone_tab_snapshots(const std::vector<TabSnapshot>& tabs);

// True for an absolute path whose metadata (symbolic links followed) says it is a folder; false
// for a file, a missing or unreadable path and a path that is not absolute. A saved or given folder
// that fails it opens as the home folder. It waits on the disk: never on the window's thread.
bool is_existing_local_folder(std::string_view path);

// How long the window waits for the saved folders' answers: a disk that does not answer (a server
// gone, a stalled FUSE daemon) counts its folders as missing.
inline constexpr std::chrono::milliseconds folder_check_time_limit{300};
// For each path, is_existing_local_folder asked on a task of its own (one per distinct path), the
// caller waiting for all of them at most `time_limit`; a path not answered by then is false, its
// task left to end when its disk answers (or with the process).
std::vector<bool> existing_local_folders(TaskService& tasks, const std::vector<PathString>& paths,
                                         std::chrono::milliseconds time_limit = folder_check_time_limit);

//-----------------------------------------------------------------------------
// [SECTION] Sessions
//-----------------------------------------------------------------------------

// "Session {n}", n = slot + 1 (the same text in both languages).
std::string default_session_name(std::size_t slot);

// Stores the current layout (local tabs of both panes, active side, view mode, local time) in the
// slot, growing the list to at least nine slots, makes it the active session and saves. No message.
void save_session(App& app, std::size_t slot, std::string name);

// Rebuilds both panes from the slot's session (missing folders open the home folder), takes its
// view mode and active side, makes it the active session, saves and tells it in the status bar.
// An empty or missing slot changes nothing.
void restore_session(App& app, std::size_t slot);

// The first free slot of the nine gets the name dialog ("Session {n}"); with none free, a status
// message only.
void start_new_session(App& app);

// The layout saved again into the active session's slot, "Layout saved." shown. Without an active
// session: from the palette a status message, from the strip nothing.
void save_layout_to_active_session(App& app, bool from_palette);

// The name dialog on the slot's current name.
void start_rename_session(App& app, std::size_t slot);

// Empties the slot (no question); the active session is forgotten when it was this slot; saves.
void delete_session(App& app, std::size_t slot);

// The confirmed name dialog: the name trimmed ("Session {n}" when nothing is left); a new session
// is saved ("Session saved."), an existing one renamed (and the settings saved) when the slot is
// still filled.
void apply_session_name(App& app, std::string_view name, std::size_t slot, bool is_new);

//-----------------------------------------------------------------------------
// [SECTION] Session strip requests
//-----------------------------------------------------------------------------

// What the session strip (bars_panel.h) recorded of its clicks in a frame.
struct SessionStripRequest {
    std::optional<std::size_t> restore;
    std::optional<std::size_t> rename;
    std::optional<std::size_t> delete_slot;
    bool new_session = false;
    bool save_layout = false;
};

// In this order: restore, new session, save layout (only with an active session), rename, delete.
void carry_out_session_strip_request(App& app, const SessionStripRequest& request);

}  // namespace quennel
