// Index of this file:
// [SECTION] The cache of folder sizes
// [SECTION] Sorting a tab by folder size
// (the walk itself is in folder_walk.cpp)
#include "pane/folder_size.h"

#include <algorithm>
#include <vector>

#include "core/path_text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The cache of folder sizes
//-----------------------------------------------------------------------------

namespace {

std::string size_key(const LocalPath& folder) { return normalize_path(folder.str()); }

}  // namespace

// Cancels this cache's own computations before their ids are overwritten. The other cache's
// running ones carry on: their ids move here together with the receiver their results arrive on.
// The revision ends one above the other's, so an order stamped with that one counts as out of
// date.
FolderSizeCache& FolderSizeCache::operator=(FolderSizeCache&& other) {
    if (this != &other) {
        cancel_all_folder_sizes(*this);
        sender = std::move(other.sender);
        receiver = std::move(other.receiver);
        sizes = std::move(other.sizes);
        tasks = other.tasks;
        group = other.group;
        running = std::move(other.running);
        revision = other.revision + 1;
    }
    return *this;
}

FolderSizeCache::~FolderSizeCache() { cancel_all_folder_sizes(*this); }

FolderSizeCache new_folder_size_cache(TaskService& tasks) {
    FolderSizeCache cache;
    auto channel = make_channel<FolderSizeResult>();
    cache.sender = std::move(channel.sender);
    cache.receiver = std::move(channel.receiver);
    cache.tasks = &tasks;
    cache.group = tasks.group("folder sizes", max_folder_size_computations);
    return cache;
}

std::size_t folder_sizes_in_flight(const FolderSizeCache& cache) { return cache.tasks ? cache.tasks->running(cache.group) : 0; }

// A folder is in one of three states in `sizes`: absent (not asked, or no slot was free), present
// with none (being computed) or present with its size. A refused request leaves the folder absent,
// so a later call tries again.
std::optional<std::uint64_t> request_folder_size(FolderSizeCache& cache, const RepaintHandle& gui_context, const LocalPath& folder) {
    std::string key = size_key(folder);
    if (auto it = cache.sizes.find(key); it != cache.sizes.end()) return it->second;
    if (!cache.tasks || !cache.tasks->has_room(cache.group)) return std::nullopt;
    // Entered before the task starts, so that another request for the same folder returns above
    // instead of starting a second computation.
    cache.sizes.emplace(key, std::nullopt);
    TaskStart start;
    start.name = "folder size";
    start.group = cache.group;
    // Shared by the two closures below: the body records whether a result went out, and `ended`
    // reads it.
    auto sent = std::make_shared<bool>(false);
    start.body = [sender = cache.sender, folder, sent](TaskContext& task) {
        // A canceled walk gives none, so nothing is sent and no repaint is asked for. A total of 0
        // is still a value and is sent.
        const std::optional<std::uint64_t> total = compute_folder_size(folder, task);
        *sent = total && sender.send(FolderSizeResult{folder.str(), *total});
    };
    // The repaint comes once the slot is free, so that the frame it brings may start the next one.
    start.ended = [sent, gui_context] {
        if (*sent) gui_context.now();
    };
    // The result without a size makes take_folder_size_results drop the placeholder, which would
    // otherwise look like a computation that never finishes.
    start.not_started = [sender = cache.sender, folder, gui_context](const Error&) {
        if (sender.send(FolderSizeResult{folder.str(), std::nullopt})) gui_context.now();
    };
    // The key is registered before the start and the id filled in afterwards, only if the entry is
    // still there. take_folder_size_results accepts a result only for a key found here.
    cache.running[key] = 0;
    const TaskId id = cache.tasks->start(std::move(start));
    if (auto it = cache.running.find(key); it != cache.running.end()) it->second = id;
    return std::nullopt;
}

std::size_t take_folder_size_results(FolderSizeCache& cache) {
    std::size_t count = 0;
    while (auto result = cache.receiver.try_recv()) {
        // The result carries the folder's text as given, so it goes through the same normalization
        // as size_key to match the keys of both maps.
        std::string key = normalize_path(result->folder);
        // A computation canceled (or forgotten) after it had sent its result is not taken in.
        if (cache.running.erase(key) == 0) continue;
        if (!result->size) {  // no thread for it: asked again later
            cache.sizes.erase(key);
            // The new revision makes a tab sorted by size run its sort again, and with it the
            // request. Such a result is not counted in the return value.
            ++cache.revision;
            continue;
        }
        cache.sizes[std::move(key)] = *result->size;
        ++count;
    }
    // One step for the whole batch: three sizes taken in together cause one new sort, not three.
    if (count > 0) ++cache.revision;
    return count;
}

bool cancel_folder_size(FolderSizeCache& cache, const LocalPath& folder) {
    const std::string key = size_key(folder);
    auto it = cache.running.find(key);
    if (it == cache.running.end()) return false;
    if (cache.tasks) cache.tasks->cancel(it->second);
    cache.running.erase(it);
    // Only a placeholder is removed; a size already known would stay.
    if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    ++cache.revision;
    return true;
}

// Known sizes are kept; only the placeholders of running computations go. The revision moves only
// if something was running.
void cancel_all_folder_sizes(FolderSizeCache& cache) {
    for (auto& [key, id] : cache.running) {
        if (cache.tasks) cache.tasks->cancel(id);
        if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    }
    if (!cache.running.empty()) ++cache.revision;
    cache.running.clear();
}

void forget_folder_sizes(FolderSizeCache& cache) {
    cancel_all_folder_sizes(cache);
    // The placeholders of running computations are already gone here, so this second step happens
    // only when known sizes are dropped too.
    if (!cache.sizes.empty()) ++cache.revision;
    cache.sizes.clear();
}

void forget_folder_sizes_of(FolderSizeCache& cache, const std::vector<PathString>& changed) {
    if (changed.empty()) return;
    // Tested both ways: a change of "/a/b/c" touches "/a" and "/a/b", whose totals include it, and
    // "/a/b/c/d", which lies below it, but not "/a/x".
    auto touched = [&](const PathString& key) {
        return std::any_of(changed.begin(), changed.end(),
                           [&](const PathString& item) { return path_starts_with(item, key) || path_starts_with(key, item); });
    };
    bool forgot = false;
    for (auto it = cache.running.begin(); it != cache.running.end();) {
        if (!touched(it->first)) {
            ++it;
            continue;
        }
        if (cache.tasks) cache.tasks->cancel(it->second);
        it = cache.running.erase(it);
        forgot = true;
    }
    // The erase stands on the left of || so that it runs even when a canceled computation has
    // already set `forgot`. It also removes the placeholders of those computations, as their keys
    // pass the same test.
    forgot = std::erase_if(cache.sizes, [&](const auto& kv) { return touched(kv.first); }) > 0 || forgot;
    if (forgot) ++cache.revision;
}

//-----------------------------------------------------------------------------
// [SECTION] Sorting a tab by folder size
//-----------------------------------------------------------------------------

FolderSizeSource folder_size_callback(FolderSizeCache& cache, RepaintHandle gui_context) {
    // Holds the cache by reference, so the cache must stay in place for as long as the callback is
    // used. Calling it can start a computation, not just read a size.
    return [&cache, gui_context](const FileEntry& entry) -> std::optional<std::uint64_t> {
        auto folder = LocalPath::from_text(entry.path());
        if (!folder) return std::nullopt;
        return request_folder_size(cache, gui_context, *folder);
    };
}

namespace {

// Only a local tab's folders have their sizes computed.
bool sorted_by_folder_size(const Tab& tab) { return is_local(tab) && tab.sort_column == SortColumn::Size; }

}  // namespace

// The requests run in the listing's present order, so the free slots go to the first folders
// without an entry. The sort then asks again through the callback, which mostly finds the entries
// just made.
void resort_by_folder_size(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!sorted_by_folder_size(tab)) return;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        if (auto folder = LocalPath::from_text(e.path())) request_folder_size(cache, gui_context, *folder);
    }
    // Copied as text before the sort, which moves the entries to other positions; the cursor is
    // found again by this path.
    std::optional<PathString> cursor_path;
    if (tab.cursor < tab.entries.size()) cursor_path = tab.entries[tab.cursor].path();
    SortOptions options;
    options.column = tab.sort_column;
    options.order = tab.sort_order;
    options.folder_sizes = folder_size_callback(cache, gui_context);
    // The ".." row is left out of the sort and stays at the top.
    const std::size_t first = !tab.entries.empty() && tab.entries[0].is_parent ? 1 : 0;
    sort_entries(tab.entries, first, options);
    ++tab.listing_generation;
    if (cursor_path) {
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].has_path(*cursor_path)) {
                tab.cursor = i;
                break;
            }
        }
    }
}

// Compares the stamp of the last run with the present state. A finished computation shows up as a
// new revision, while a slot freed by a canceled one may not, hence the separate test for waiting
// folders.
bool resort_by_folder_size_if_changed(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!sorted_by_folder_size(tab)) return false;
    TabViewCache& stamp = tab.view_cache;
    const bool slot_free = cache.tasks && cache.tasks->has_room(cache.group);
    const bool due = !stamp.size_order_valid || stamp.size_order_generation != tab.listing_generation ||
                     stamp.size_order_revision != cache.revision || (stamp.size_order_waiting && slot_free);
    if (!due) return false;
    resort_by_folder_size(tab, cache, gui_context);
    bool waiting = false;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        auto folder = LocalPath::from_text(e.path());
        // A folder with no entry at all found no slot. With five unknown folders and three free
        // slots, three get placeholders and two are absent, so the tab waits; folders being
        // computed do not count, as their results raise the revision.
        if (folder && cache.sizes.find(normalize_path(folder->str())) == cache.sizes.end()) {
            waiting = true;
            break;
        }
    }
    stamp.size_order_valid = true;
    // Read after the sort, which raises the generation itself; the earlier value would make every
    // frame sort again.
    stamp.size_order_generation = tab.listing_generation;
    stamp.size_order_revision = cache.revision;
    stamp.size_order_waiting = waiting;
    return true;
}

}  // namespace quennel
