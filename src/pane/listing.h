// Listing a tab's folder: reading a folder of any location into entries, asking for a tab's listing
// from its Location, putting a listing result into a tab, and the background listing path that
// every listing takes (a tab's own loads and the automatic re-listing after a change), so that the
// UI thread never waits for a folder.
//
// Index of this file:
// [SECTION] Reading a folder
// [SECTION] Loading a tab
// [SECTION] Background listings
// [SECTION] A tab's listings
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

// The items of `folder` straight into entries of the listing folder `shared` (the tab path of the
// folder): a name that is not valid UTF-8 or holds control characters is shown as single_line_text
// and keeps its bytes in `raw_name`.
// Names left out because they are no plain names go to `refused` when given.
ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options,
                                  std::vector<std::string>* refused = nullptr);

// Names starting with "." are hidden and left out unless show_hidden is set. Items that vanish or
// cannot be read during the enumeration are left out. Links are listed as themselves (`is_link`,
// never `is_dir`), with the link's own size. Nothing is sorted. Large folders are read by several
// threads, helpers of the task, joined before the return.
ListingResult list_local_folder(const LocalPath& folder, bool show_hidden, const TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] Loading a tab
//-----------------------------------------------------------------------------

// Asks for a listing of the tab's folder through the file system of its location (a local folder
// from the disk, a remote folder through its connection, an archive folder from its index), on the
// background listing path: the tab's entries are kept while it re-lists the folder they are a
// listing of, and dropped at once when it shows another folder (the views draw the loading state
// meanwhile). The result comes in sorted, with the ".." row, keeping the selected paths that still
// exist and the cursor on the same entry (apply_listing).
void load_location(Tab& tab, bool show_hidden);
// The same in refresh mode: a result equal to the current listing leaves the tab untouched (after a
// finished operation, most folders have not changed).
void relist_tab(Tab& tab, bool show_hidden);

// Puts a listing result into the tab: sorted, with the ".." row. In refresh mode a result equal to the current listing
// (same paths, folder flags, sizes and times in order; or the same error text) leaves the tab
// untouched, path text included.
void apply_listing(Tab& tab, ListingResult result, bool refresh);

// The path bar's text of the tab's path: the path itself as single_line_text, the
// remote URL of a remote tab, "{archive name}:/{path inside}" in an archive.
std::string display_path_text(const Tab& tab);

// The error shown by a local tab whose path is not an absolute local path (for example a copy of a
// remote or archive tab's virtual path).
std::string not_a_local_folder_text();
// The error shown by a remote or archive tab whose path makes no path of the location (a server
// root folder that is not an absolute path).
std::string not_in_this_location_text();
// The one of the two the tab shows for a tab path that makes no path of its location.
std::string no_path_in_tab_text(const Tab& tab);

//-----------------------------------------------------------------------------
// [SECTION] Background listings
//-----------------------------------------------------------------------------
// A listing job lists one tab path of a location in a task of the service: the location lends the
// task what it needs (ListingLease: a remote tab's connection leaves the tab until the result is
// taken in), the task lists through the location's file system, sorts and adds the ".." row, then
// sends the ListingReply with the lease. A task that gets no thread sends the failure instead.

// The local folder last re-listed in the background (or that the side started to show), and when.
struct LastListing {
    PathString folder;
    MonotonicClock::time_point at;
};

// Lists the tab's folder as the tab's sort order and location want; a repaint is asked for once
// the result is sent (an empty handle asks for none). A tab path that makes no path of the location
// gets its failure at once.
ListingJob start_listing_job(TaskService& tasks, Tab& tab, bool show_hidden, bool refresh, const RepaintHandle& repaint);
// A local folder, in the Name order, in refresh mode, without a repaint.
ListingJob start_listing_job(TaskService& tasks, const LocalPath& folder, bool show_hidden);

enum class ListingPoll : std::uint8_t { StillRunning, EndedWithoutResult, ResultTakenIn };

// Looks at the side's job without blocking. A result is applied in refresh mode to the pane's active
// tab when it still shows that local folder, and dropped otherwise; either way the job leaves its
// slot and `last_listing` records the folder and `now`.
ListingPoll poll_listing_job(std::optional<ListingJob>& slot, Pane& pane, std::optional<LastListing>& last_listing,
                             MonotonicClock::time_point now);

//-----------------------------------------------------------------------------
// [SECTION] A tab's listings
//-----------------------------------------------------------------------------
// load_location and relist_tab ask; the logic pass starts what was asked (one job per tab at a
// time: a request made while one runs waits for its end) and takes in what came.

// How long the loading state waits before it is drawn, so a quick listing shows no flash.
inline constexpr std::chrono::milliseconds loading_state_delay{150};
// How long a remote tab's re-listing of the folder it shows keeps the rows before the loading state
// takes their place (a server that has stalled).
inline constexpr std::chrono::milliseconds stalled_relisting_delay{1000};

// A listing was asked for and has not come in yet.
bool listing_in_progress(const Tab& tab);
// The tab waits for the first listing of its folder (it has no entries of it).
bool waiting_for_listing(const Tab& tab);
// When the views are to draw the loading state in place of the listing: while the tab waits for its
// folder's first listing, and while a remote tab's re-listing runs past stalled_relisting_delay.
std::optional<MonotonicClock::time_point> loading_state_due(const Tab& tab);
bool shows_loading_state(const Tab& tab, MonotonicClock::time_point now);

// The entry with that path becomes the only selected one, with the cursor on it, once the listing
// asked for is in; at once when none is on its way.
void select_after_listing(Tab& tab, std::string_view path);

// Starts the listing asked for when no job runs; a running job of a folder the tab left is canceled.
// True when one started.
bool start_tab_listing(Tab& tab, TaskService& tasks, const RepaintHandle& repaint);
// Takes the running job's result in when it has come, without waiting. True when one came.
bool take_tab_listing(Tab& tab);
// Puts the reply of the tab's running job into the tab: the lease goes back to the location, and
// the entries go in when the tab still shows that folder.
void take_listing_reply(Tab& tab, ListingReply reply);

// Hands the large listings the tab let go of to a task that frees them.
void free_retired_entries(Tab& tab, TaskService& tasks);

// Both, and free_retired_entries, for every tab of the pane; true while some tab's listing is in
// progress.
bool run_pane_listings(Pane& pane, TaskService& tasks, const RepaintHandle& repaint);

}  // namespace quennel
