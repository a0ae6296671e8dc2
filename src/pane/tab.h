// The panes and their tabs. A pane is an ordered list of tabs with one active tab; a tab shows one
// Location as a list of entries and keeps everything the user does there.
//
// Index of this file:
// [SECTION] File entries
// [SECTION] The selection's set of paths
// [SECTION] What the views remember between frames
// [SECTION] Tab and pane records
// [SECTION] Opening and closing tabs
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/format.h"
#include "core/result.h"
#include "core/path_text.h"
#include "fs/location.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] File entries
//-----------------------------------------------------------------------------

// The folder of a listing's entries, shared by all of them (normalized path text).
using SharedFolder = std::shared_ptr<const PathString>;

// One row of a listing: a local, remote or archive item, or the ".." row.
struct FileEntry {
    // The name as text: invalid UTF-8 bytes of a local name become U+FFFD; ".." for the parent row.
    std::string name;
    // The folder that holds the entry; for the ".." row, the parent folder itself.
    SharedFolder folder;
    // The file name's bytes when they differ from `name` (a name that is not valid UTF-8).
    std::shared_ptr<const std::string> raw_name;
    // Lower-case extension without the dot; empty for folders and names without one.
    std::string extension;
    std::uint64_t size = 0;
    std::optional<FileTime> modified;
    bool is_dir = false;
    bool is_link = false;
    bool is_hidden = false;
    bool is_parent = false;

    // The name as stored in its folder (bytes); empty for the ".." row.
    std::string_view file_name() const;
    // The full path: folder joined with the file name (the parent folder for "..").
    PathString path() const;
    void append_path(std::string& out) const;
    // Whether the full path is exactly this normalized path text (no allocation).
    bool has_path(std::string_view normalized) const;
};

// The ".." row of a folder whose parent is `parent`.
FileEntry make_parent_entry(std::string_view parent);

// The extension rule: the text after the last "." of the name, lower-cased; none when the name has
// no "." or its only "." is the first character; empty for a name ending in ".".
std::string extension_of_name(std::string_view name);

//-----------------------------------------------------------------------------
// [SECTION] The selection's set of paths
//-----------------------------------------------------------------------------

// The selection of a tab: a hashed set of full paths, compared component by component. Each set
// has its own random hash seed.
class PathSelection {
public:
    PathSelection();

    bool insert(std::string_view path);
    bool erase(std::string_view path);
    bool contains(std::string_view path) const;
    // For a path known to be normalized (entry paths are): no copy, no allocation.
    bool contains_normalized(std::string_view path) const;
    void clear() { paths_.clear(); }
    std::size_t size() const { return paths_.size(); }
    bool empty() const { return paths_.empty(); }

    // Keeping only some paths in two steps, each linear: mark the paths to keep (normalized), then
    // drop every path not marked since begin_marking().
    void begin_marking() { ++epoch_; }
    bool mark(std::string_view normalized);
    void drop_unmarked();

    template <class F>
    void for_each(F&& f) const {
        for (const auto& [path, mark] : paths_) f(std::string_view(path));
    }

private:
    struct Hash {
        using is_transparent = void;
        std::uint64_t seed;
        std::size_t operator()(std::string_view s) const;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    std::unordered_map<PathString, std::uint32_t, Hash, Equal> paths_;  // path -> last mark
    std::uint32_t epoch_ = 0;
};

//-----------------------------------------------------------------------------
// [SECTION] What the views remember between frames
//-----------------------------------------------------------------------------
// So that a frame costs what its visible rows cost: the positions the quick filter shows and their
// counts, and when the Size order was last brought up to date. Each is valid for one listing
// generation of the tab (see Tab).

// The entries the quick filter lets through, as positions into the tab's entries.
struct ShownEntries {
    std::vector<std::size_t> positions;  // listing order; ".." always, then the matches
    std::size_t shown_count = 0;         // matches other than ".."
    std::size_t total_count = 0;         // entries other than ".."
};

struct TabViewCache {
    ShownEntries shown;
    // The listing the shown positions were computed for.
    bool shown_valid = false;
    std::uint64_t shown_generation = 0;
    std::string shown_filter;
    std::size_t shown_entry_count = 0;
    const void* shown_entries_data = nullptr;

    // The last re-sort by folder size: the tab's generation after it, the folder-size cache's
    // revision it saw, and whether some folder's computation could not be started then.
    bool size_order_valid = false;
    std::uint64_t size_order_generation = 0;
    std::uint64_t size_order_revision = 0;
    bool size_order_waiting = false;
};

//-----------------------------------------------------------------------------
// [SECTION] Tab and pane records
//-----------------------------------------------------------------------------

// A remote tab's folder is listed by a task, never on the UI thread: the task borrows the tab's
// connection (one thread at a time uses it) and the tab takes it back with the result.
struct RemoteListingJob {
    Receiver<Result<std::vector<FileEntry>>> receiver;
    std::shared_ptr<std::unique_ptr<RemoteFileSystem>> connection;  // lent to the task
    std::shared_ptr<std::vector<std::string>> refused;             // names the server listed, dropped
    PathString folder;                                              // the tab path being listed
};

struct RemoteListingState {
    bool wanted = false;  // the tab's path is to be listed (again)
    bool show_hidden = false;
    std::optional<RemoteListingJob> job;
    PathString shown;                       // the tab path whose entries the tab holds or awaits
    bool placeholder = false;               // only the ".." row of `shown` is held yet
    std::optional<PathString> cursor_path;  // the entry under the cursor before the navigation
    std::optional<PathString> select_after;  // the entry selected once the listing is in
    std::vector<std::string> refused_names;  // dropped from the listings, not yet told to the user
};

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
    RemoteListingState remote_listing;  // remote tabs only
};

struct Pane {
    std::vector<Tab> tabs;  // never empty
    std::size_t active = 0;
};

bool is_local(const Tab& tab);
// A remote tab whose listing is asked for or on its way: its entries are not yet those of its path.
bool is_loading(const Tab& tab);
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

//-----------------------------------------------------------------------------
// [SECTION] Opening and closing tabs
//-----------------------------------------------------------------------------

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
