// The panes and their tabs. A pane is an ordered list of tabs with one active tab; a tab shows one
// Location as a list of entries and keeps everything the user does there.
//
// Index of this file:
// [SECTION] File entries
// [SECTION] The selection's set of paths
// [SECTION] What the views remember between frames
// [SECTION] Listings on their way
// [SECTION] Tab and pane records
// [SECTION] Opening and closing tabs
#pragma once

#include <chrono>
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
#include "core/path_text.h"
#include "core/result.h"
#include "core/task_service.h"
#include "fs/location.h"
#include "platform/local_files.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] File entries
//-----------------------------------------------------------------------------

// The folder of a listing's entries, shared by all of them (normalized path text).
using SharedFolder = std::shared_ptr<const PathString>;

// The file name's bytes of an entry whose shown name differs from them: one pointer, copied with
// the entry (few names need it).
class RawName {
public:
    RawName() = default;
    explicit RawName(std::string_view bytes) : bytes_(std::make_unique<const std::string>(bytes)) {}
    RawName(const RawName& other) : bytes_(other.bytes_ ? std::make_unique<const std::string>(*other.bytes_) : nullptr) {}
    RawName& operator=(const RawName& other) {
        if (this != &other) bytes_ = other.bytes_ ? std::make_unique<const std::string>(*other.bytes_) : nullptr;
        return *this;
    }
    RawName(RawName&&) noexcept = default;
    RawName& operator=(RawName&&) noexcept = default;

    explicit operator bool() const { return bytes_ != nullptr; }
    const std::string& operator*() const { return *bytes_; }

private:
    std::unique_ptr<const std::string> bytes_;
};

// A modification time that may be unknown, in the eight bytes of the time itself: the lowest value
// stands for "unknown" (a time given as that value is kept as the next one, 100 ns later).
class EntryTime {
public:
    constexpr EntryTime() = default;
    constexpr EntryTime(std::nullopt_t) {}
    constexpr EntryTime(FileTime time) : ticks_(time == unknown ? unknown + 1 : time) {}
    constexpr EntryTime(const std::optional<FileTime>& time) : ticks_(time ? EntryTime(*time).ticks_ : unknown) {}

    constexpr bool has_value() const { return ticks_ != unknown; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr FileTime operator*() const { return ticks_; }
    constexpr FileTime value_or(FileTime otherwise) const { return has_value() ? ticks_ : otherwise; }
    constexpr std::optional<FileTime> optional() const { return has_value() ? std::optional<FileTime>(ticks_) : std::nullopt; }
    constexpr operator std::optional<FileTime>() const { return optional(); }

    friend constexpr bool operator==(EntryTime a, EntryTime b) { return a.ticks_ == b.ticks_; }

private:
    static constexpr FileTime unknown = INT64_MIN;
    FileTime ticks_ = unknown;
};

// One row of a listing: a local, remote or archive item, or the ".." row. A listing holds many:
// the record is kept small (the extension is derived from the name on demand, the flags are bits).
struct FileEntry {
    // The name as one line of text: invalid UTF-8 bytes of a local name become U+FFFD and control
    // characters their visible pictures (single_line_text); ".." for the parent row.
    std::string name;
    // The folder that holds the entry; for the ".." row, the parent folder itself.
    SharedFolder folder;
    // The file name's bytes when they differ from `name` (not valid UTF-8, or with control characters).
    RawName raw_name;
    std::uint64_t size = 0;
    EntryTime modified;
    bool is_dir : 1 = false;
    bool is_link : 1 = false;
    bool link_to_folder : 1 = false;  // a link whose target is a folder: opening it enters the link's path
    bool is_hidden : 1 = false;
    bool is_parent : 1 = false;

    // Enter, a double click and Open go into it: a folder, "..", or a link to a folder.
    bool opens_as_folder() const { return is_dir || link_to_folder; }

    // Lower-case extension without the dot (extension_of_name of the shown name); empty for folders
    // and names without one.
    std::string extension() const;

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
// [SECTION] Listings on their way
//-----------------------------------------------------------------------------
// Every listing runs as a task (pane/listing.h): the tab keeps the request and the running job, and
// the logic pass takes the result in.

using MonotonicClock = std::chrono::steady_clock;

// The entries of a folder, or the error of opening it ("{message} (os error {code})").
using ListingResult = Result<std::vector<FileEntry>>;

// A digest of a listing's entries in their order (each entry's path, kind, size and time): a
// re-listing compares digests, not every entry.
struct ListingDigest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const ListingDigest&, const ListingDigest&) = default;
};

// What a listing task sends back: the new entries in display order (sorted by `column` and
// `order`, the ".." row first when the folder has one; the ".." row alone when the listing failed),
// the error, and what the location lent the task.
struct ListingReply {
    std::vector<FileEntry> entries;
    std::optional<std::string> error;
    SortColumn column = SortColumn::Name;
    SortOrder order = SortOrder::Asc;
    ListingLease lease;
    std::vector<std::string> refused_names;  // names the folder holds that are no plain names, left out
    // Made on the task's thread, so that taking the entries in makes no pass over them: the
    // position of the entry whose path is `cursor_path` (normalized) when there is one, and every
    // position in order (the rows shown while no quick filter is typed).
    std::optional<PathString> cursor_path;
    std::optional<std::size_t> cursor_at;
    std::vector<std::size_t> all_positions;
    std::optional<ListingDigest> digest;  // of the entries as sent
};

// One running listing: the result's receiving end, the tab path listed and its task.
struct ListingJob {
    Receiver<ListingReply> receiver;
    PathString folder;
    TaskId task = 0;
    bool refresh = false;   // the result goes in in refresh mode
    bool canceled = false;  // the tab left the folder: the result will be dropped
    MonotonicClock::time_point started{};
};

// A tab's listings: the one asked for and not started yet, and the one running (at most one runs,
// since it may hold the location's connection).
struct TabListing {
    std::optional<ListingJob> job;
    bool wanted = false;         // a listing was asked for since the job started
    bool wanted_refresh = true;  // every request since then asked for refresh mode only
    bool show_hidden = false;    // of the latest request
    // The tab path the entries are a listing of; none while the tab waits for its folder's first one.
    std::optional<PathString> listed_folder;
    // The cursor's entry when the entries of the previous folder were dropped, for the next result.
    std::optional<PathString> remembered_cursor;
    // The entry to select once the next result is in (a created or renamed item).
    std::optional<PathString> select_after;
    // Since when the tab has had no entries of its folder.
    MonotonicClock::time_point waiting_since{};
    // Names left out of the tab's listings (a server's "../x"), not told to the user yet.
    std::vector<std::string> refused_names;
    // The digest of the tab's entries, when they are still those it was made of (digest_generation
    // is then the tab's listing_generation).
    std::optional<ListingDigest> digest;
    std::uint64_t digest_generation = 0;
    // Large listings the tab no longer holds, and their rows' positions, to be freed by a task rather
    // than on the UI thread.
    std::vector<std::vector<FileEntry>> retired;
    std::vector<std::vector<std::size_t>> retired_positions;
};

//-----------------------------------------------------------------------------
// [SECTION] Tab and pane records
//-----------------------------------------------------------------------------

// A number no other tab of the run has.
std::uint64_t new_tab_id();

struct Tab {
    std::uint64_t id = new_tab_id();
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
    TabListing listing;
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

//-----------------------------------------------------------------------------
// [SECTION] Opening and closing tabs
//-----------------------------------------------------------------------------

// A local tab for the path (cleaned, clean_path), its listing asked for with the show-hidden flag;
// sorted by Name, ascending.
Tab new_tab(PathString path, bool show_hidden);
Pane new_pane_with_tab(PathString path, bool show_hidden);
// A remote tab at the connection's root, its listing asked for.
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
// the cursor, the quick filter and the selection are reset, and the tab's listing is asked for.
void enter_archive(Tab& tab, ArchiveIndex archive, bool show_hidden);

}  // namespace quennel
