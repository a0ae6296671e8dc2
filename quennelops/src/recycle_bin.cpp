/*
 * Puts the desktop trash behind the recycle-bin types of the file operations. Entries are turned
 * into items that keep the stored path as their key and the original path split into folder and
 * name. Restoring joins those two again, and a search matches items sent earlier against a fresh
 * listing.
 */
#include "quennelops/recycle_bin.h"
#include "core/path_text.h"

#include "platform/trash.h"

namespace quennelops {

namespace {

// For an original path "/a/b.txt" the name is "b.txt" and the folder "/a";
// restore_from_recycle_bin relies on this split to rebuild the path.
RecycleBinItem bin_item_of(const quennel::TrashEntry& entry) {
    RecycleBinItem item;
    item.parsing_name = entry.stored_path;
    item.display_name = quennel::path_text_name(entry.original_path);
    item.displaced_from = quennel::path_text_parent(entry.original_path);
    item.deleted_at = entry.deleted_at;
    return item;
}


}  // namespace

quennel::Result<RecycleBinItem> send_to_recycle_bin(const PathString& path) {
    quennel::Result<quennel::TrashEntry> entry = quennel::move_to_trash(path);
    if (!entry) return quennel::make_error(entry.error());
    return bin_item_of(*entry);
}

quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin() {
    quennel::Result<std::vector<quennel::TrashEntry>> entries = quennel::list_trash();
    if (!entries) return quennel::make_error(entries.error());
    std::vector<RecycleBinItem> items;
    items.reserve(entries->size());
    for (const quennel::TrashEntry& entry : *entries) items.push_back(bin_item_of(entry));
    return items;
}

std::vector<RecycledItem> find_recycled_items(const std::vector<RecycledItem>& recycled, const std::vector<RecycleBinItem>& listed) {
    std::vector<RecycledItem> found;
    for (const RecycledItem& sent : recycled) {
        for (const RecycleBinItem& item : listed) {
            // All three must agree: a stored path alone could by now belong to another deleted
            // item.
            if (item.parsing_name == sent.bin_item.parsing_name && item.displaced_from == sent.bin_item.displaced_from &&
                item.display_name == sent.bin_item.display_name) {
                // Pairs the path that was deleted with the item as listed now. The result keeps
                // the order of the recycled list, and items no longer listed are left out.
                found.push_back(RecycledItem{sent.deleted_path, item});
                break;
            }
        }
    }
    return found;
}

std::optional<std::string> restore_from_recycle_bin(const RecycleBinItem& item) {
    // No value means success; otherwise the text is the reason.
    quennel::Status restored = quennel::restore_from_trash(item.parsing_name, quennel::join_path(item.displaced_from, item.display_name));
    if (!restored) return restored.error();
    return std::nullopt;
}

const RecycleBinCalls& system_recycle_bin() {
    // Built once on first use, so the reference stays good for the rest of the program.
    static const RecycleBinCalls calls{send_to_recycle_bin, list_recycle_bin};
    return calls;
}

}  // namespace quennelops
