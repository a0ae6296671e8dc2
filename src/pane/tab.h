// The panes and their tabs. A pane is an ordered list of tabs with one active tab; a tab shows one
// Location as a list of entries and keeps everything the user does there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fs/location.h"
#include "pane/file_entry.h"
#include "pane/path_selection.h"
#include "pane/tab_view_cache.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

struct Tab {
    // The folder shown: a local path, or a virtual path at or below the remote root or the
    // archive's virtual root.
    PathString path;
    std::vector<FileEntry> entries;  // display order, ".." first when the folder has a parent
    std::string filter_text;
    std::vector<PathString> back_history;     // most recent last
    std::vector<PathString> forward_history;  // most recent last
    std::string path_text;                    // the editable path bar's text
    std::optional<std::string> error_text;    // the error of the last listing
    Location location;
    PathSelection selection;  // full paths; never the ".." row's
    std::size_t cursor = 0;   // index into entries
    SortOrder sort_order = SortOrder::Asc;
    bool filter_active = false;
    bool scroll_to_cursor = false;
    bool pinned = false;
    SortColumn sort_column = SortColumn::Name;
    // Counts the changes of `entries` (every load or re-listing that replaces them, every re-sort);
    // whatever is derived from the entries is kept per generation.
    std::uint64_t listing_generation = 0;
    TabViewCache view_cache;
};

struct Pane {
    std::vector<Tab> tabs;  // never empty
    std::size_t active = 0;
};

bool is_local(const Tab& tab);
RemoteLocation* remote_of(Tab& tab);
const RemoteLocation* remote_of(const Tab& tab);
ArchiveIndex* archive_of(Tab& tab);
const ArchiveIndex* archive_of(const Tab& tab);

// The folder of a local tab as a local path; none for remote and archive tabs (and for a local tab
// whose path text is not an absolute path).
std::optional<LocalPath> local_folder_of(const Tab& tab);
// A path of the tab (an entry's, a selected one) as a local path, only in a local tab.
std::optional<LocalPath> local_path_in(const Tab& tab, std::string_view path);

Tab& active_tab(Pane& pane);
const Tab& active_tab(const Pane& pane);

// A local tab for the path, listed with the show-hidden flag; sorted by Name, ascending.
Tab new_tab(PathString path, bool show_hidden);
Pane new_pane_with_tab(PathString path, bool show_hidden);
// A remote tab at the connection's root, listed.
Tab new_remote_tab(RemoteLocation remote, bool show_hidden);

// Appends a new local tab for the active tab's path and makes it active (only the path is kept).
void duplicate_active_tab(Pane& pane, bool show_hidden);

// The outcome of close_tab; a refusal of a pinned tab comes with its status-bar text.
struct CloseTabResult {
    bool closed = false;
    std::optional<std::string> status_message;
};
CloseTabResult close_tab(Pane& pane, std::size_t index);

// The tab strip's label.
std::string tab_title(const Tab& tab);

// Starts browsing an archive in a local tab: the tab path becomes the virtual root, both histories,
// the cursor, the quick filter and the selection are reset, and the tab is listed.
void enter_archive(Tab& tab, ArchiveIndex archive, bool show_hidden);

}  // namespace quennel
