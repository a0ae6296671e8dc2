// The requests that copy or move files through the operations queue: F5 / F6 to the other pane, the
// paste of the internal clipboard, files dropped onto the window by another application, and items
// dropped or dragged onto a folder of our own panes. The queue entries themselves are made by
// ops/local_copy_move.h.
//
// Index of this file:
// [SECTION] Queueing a local copy or move
// [SECTION] To the other pane
// [SECTION] Clipboard paste
// [SECTION] Files dropped onto the window
#pragma once

#include <optional>
#include <vector>

#include "core/path_text.h"
#include "pane/listing_items.h"
#include "pane/tab.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

//-----------------------------------------------------------------------------
// [SECTION] Queueing a local copy or move
//-----------------------------------------------------------------------------

// Queues a local copy (or move) of the sources into the destination folder, verified when the
// setting `verify_after_copy` is on (never for a move). A request that would put a folder into
// itself or one of its subfolders, or an item onto itself, is refused with a message box and queues
// nothing. True when the operation was queued. The drag of entries onto one of our panes calls it
// with the move mode.
bool enqueue_copy_move(App& app, bool is_move, std::vector<LocalPath> sources, LocalPath destination);
// The same for paths given as text (dropped files, the clipboard, entries dragged out): a path that
// is not an absolute local path refuses the request with a message box.
bool enqueue_copy_move(App& app, bool is_move, std::vector<PathString> sources, PathString destination);

//-----------------------------------------------------------------------------
// [SECTION] To the other pane
//-----------------------------------------------------------------------------

// F5 (copy) / F6 (move): the selection of the active tab, else the entry under the cursor, into the
// folder of the other pane's active tab. Nothing without sources; a message box for what cannot be
// done (same folder, into an archive, a move across kinds of location, remote or archive on both
// sides); otherwise one operation is queued.
void request_copy_move_to_other_pane(App& app, bool is_move);

//-----------------------------------------------------------------------------
// [SECTION] Clipboard paste
//-----------------------------------------------------------------------------

// Ctrl+V: the internal clipboard into the folder of the active tab: one copy, or one move after a
// cut; the clipboard is emptied. In a remote or archive tab the clipboard is kept and a message box
// tells why nothing happened.
void paste_clipboard(App& app);

//-----------------------------------------------------------------------------
// [SECTION] Files dropped onto the window
//-----------------------------------------------------------------------------

// Where a drop at the point (GUI pixels) lands, from the panes' areas of the last frame (left,
// right): a folder row or cell of a pane (the ".." row: the folder it opens), else the folder of
// the pane's active tab. None outside both panes.
struct FileDropPlace {
    Side side = Side::Left;
    PathString folder;
};
std::optional<FileDropPlace> file_drop_place(const App& app, const PaneHitAreas& left, const PaneHitAreas& right, float x, float y);

// The paths dropped at the place: the pane becomes the active side and the absolute paths are
// copied into the folder as the copy-move plan decides (plan_copy_move_of_local_paths): a local
// copy, an upload into a remote tab, a message box for an archive tab or a path that is not local.
// Nothing without a place (outside the panes).
void drop_files_onto_panes(App& app, std::vector<PathString> paths, std::optional<FileDropPlace> place);

}  // namespace quennel
