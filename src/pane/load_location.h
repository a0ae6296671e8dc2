// (Re)loading a tab's listing from its Location, and putting a local listing result into a tab.
#pragma once

#include <string>

#include "pane/local_listing.h"
#include "pane/tab.h"

namespace quennel {

// Lists the tab's folder through the file system of its location (a local folder from the disk, a
// remote folder through its connection on this thread, an archive folder from its index), sorts it, adds the ".." row, keeps the selected
// paths that still exist and the cursor on the same entry.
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

}  // namespace quennel
