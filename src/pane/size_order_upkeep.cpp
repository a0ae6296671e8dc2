/*
 * Sorts a local tab by folder size again when its order is out of date, and stamps the tab's view
 * cache with the state it sorted for, so that a call with nothing new returns before it walks the
 * entries.
 */
#include "pane/size_order_upkeep.h"

#include "core/path_text.h"

namespace quennel {

bool keep_size_order(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!is_local(tab) || tab.sort_column != SortColumn::Size) return false;
    TabViewCache& stamp = tab.view_cache;
    const bool slot_free = cache.tasks && cache.tasks->has_room(cache.group);
    const bool due = !stamp.size_order_valid || stamp.size_order_generation != tab.listing_generation ||
                     stamp.size_order_revision != cache.revision || (stamp.size_order_waiting && slot_free);
    if (!due) return false;
    resort_by_folder_size(tab, cache, gui_context);
    // One folder without a known size is enough to run again once the task group has room. Folders
    // whose path LocalPath rejects are passed over, so they cannot keep the tab waiting.
    bool waiting = false;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        auto folder = LocalPath::from_text(e.path());
        if (folder && cache.sizes.find(normalize_path(folder->str())) == cache.sizes.end()) {
            waiting = true;
            break;
        }
    }
    stamp.size_order_valid = true;
    stamp.size_order_generation = tab.listing_generation;
    // Read after the sort, so a revision change made during it does not trigger another run.
    stamp.size_order_revision = cache.revision;
    stamp.size_order_waiting = waiting;
    return true;
}

}  // namespace quennel
