// Listing a tab's folder: reading a folder of any location into entries, loading a tab from its
// Location, putting a listing result into a tab, and re-listing a pane's folder in the background
// after a change without blocking the UI thread.
//
// Index of this file:
// [SECTION] Reading a folder
// [SECTION] Loading a tab
// [SECTION] Background listings
// [SECTION] Remote listings
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/file_system.h"
#include "pane/tab.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Reading a folder
//-----------------------------------------------------------------------------
// The items come in the order the folder's file system gives them; a local folder is read through
// the local file system.

// The entries of a folder, or the error of opening it ("{message} (os error {code})").
using ListingResult = Result<std::vector<FileEntry>>;

// The items of `folder` straight into entries of the listing folder `shared` (the tab path of the
// folder): a name that is not valid UTF-8 is shown with U+FFFD and keeps its bytes in `raw_name`.
ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options);

// Names starting with "." are hidden and left out unless show_hidden is set. Items that vanish or
// cannot be read during the enumeration are left out. Links are listed as themselves (`is_link`,
// never `is_dir`), with the link's own size. Nothing is sorted. Large folders are read by several
// threads: helpers of the task when given one, else system threads joined before the return.
ListingResult list_local_folder(const LocalPath& folder, bool show_hidden);
ListingResult list_local_folder(const LocalPath& folder, bool show_hidden, const TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] Loading a tab
//-----------------------------------------------------------------------------

// Lists the tab's folder through the file system of its location (a local folder from the disk, an
// archive folder from its index), sorts it, adds the ".." row, keeps the selected paths that still
// exist and the cursor on the same entry. A remote folder is only asked for: the logic pass lists it
// by a task (run_remote_listing); a folder other than the one shown shows its ".." row meanwhile.
void load_location(Tab& tab, bool show_hidden);

// Puts a listing result into the tab: sorted, with the ".." row. In refresh mode a result equal to the current listing
// (same paths, folder flags, sizes and times in order; or the same error text) leaves the tab
// untouched, path text included.
void apply_listing(Tab& tab, ListingResult result, bool refresh);

// The path bar's text of the tab's path: the path itself (invalid UTF-8 shown as U+FFFD), the
// remote URL of a remote tab, "{archive name}:/{path inside}" in an archive.
std::string display_path_text(const Tab& tab);

// The error shown by a local tab whose path is not an absolute local path (for example a copy of a
// remote or archive tab's virtual path).
std::string not_a_local_folder_text();
// The error shown by a remote or archive tab whose path makes no path of the location (a server
// root folder that is not an absolute path).
std::string not_in_this_location_text();

//-----------------------------------------------------------------------------
// [SECTION] Background listings
//-----------------------------------------------------------------------------

using MonotonicClock = std::chrono::steady_clock;

// One background listing of a side: the result's receiving end and the folder being listed.
struct ListingJob {
    Receiver<ListingResult> receiver;
    LocalPath folder;
};

// The local folder last re-listed in the background (or that the side started to show), and when.
struct LastListing {
    PathString folder;
    MonotonicClock::time_point at;
};

// Starts a task that lists the folder and sends its one result (a failure when it got no thread).
ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden);

enum class ListingPoll : std::uint8_t { StillRunning, EndedWithoutResult, ResultTakenIn };

// Looks at the side's job without blocking. A result is applied in refresh mode to the pane's active
// tab when it still shows that local folder, and dropped otherwise; either way the job leaves its
// slot and `last_listing` records the folder and `now`.
ListingPoll poll_listing_job(std::optional<ListingJob>& slot, Pane& pane, std::optional<LastListing>& last_listing,
                             MonotonicClock::time_point now);

//-----------------------------------------------------------------------------
// [SECTION] Remote listings
//-----------------------------------------------------------------------------

// Takes in the remote tab's listing result when it has come (dropped when the tab has moved on) and
// starts the listing asked for, by a task that borrows the connection; the repaint follows the
// result. A server that stops answering gives its time-limit error in the tab. True while a listing
// is on its way.
bool run_remote_listing(Tab& tab, TaskService& tasks, const RepaintHandle& repaint);
// The same for every tab of the pane.
bool run_remote_listings(Pane& pane, TaskService& tasks, const RepaintHandle& repaint);

}  // namespace quennel
