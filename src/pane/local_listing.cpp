/*
 * Turns the items a file system hands over into FileEntry records. list_local_folder normalizes
 * the folder's path once into a string that the entries share, and list_folder_entries gives
 * list_dir a sink that appends one entry per item. An error from list_dir discards the entries
 * collected so far.
 */
#include "pane/local_listing.h"

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "fs/local_file_system.h"

namespace quennel {

namespace {

// Builds each entry in place in the listing's vector, as the file system hands the items over.
class EntrySink final : public ListingSink {
public:
    EntrySink(std::vector<FileEntry>& entries, const SharedFolder& folder) : entries_(entries), folder_(folder) {}

    void reserve(std::size_t count) override { entries_.reserve(count); }

    void item(const ListedItem& item) override {
        FileEntry& e = entries_.emplace_back();
        if (is_valid_utf8(item.name)) {
            e.name.assign(item.name);
        } else {
            // raw_name is set only in this branch; otherwise name itself holds the exact bytes.
            e.name = utf8_lossy(item.name);
            e.raw_name = std::make_shared<const std::string>(item.name);
        }
        e.folder = folder_;
        e.is_link = item.type == ItemType::Link;
        e.is_dir = item.type == ItemType::Folder;
        e.size = e.is_dir ? 0 : item.size;
        e.modified = item.modified;
        e.is_hidden = item.is_hidden;
        // Links count as files here, so they get an extension too, taken from the name as shown.
        if (!e.is_dir) e.extension = extension_of_name(e.name);
    }

private:
    // Both references belong to the caller, so the vector and the shared folder must outlive the
    // sink.
    std::vector<FileEntry>& entries_;
    const SharedFolder& folder_;
};

}  // namespace

ListingResult list_folder_entries(FileSystem& fs, const LocationPath& folder, const SharedFolder& shared, const ListOptions& options) {
    std::vector<FileEntry> entries;
    EntrySink sink(entries, shared);
    if (Status listed = fs.list_dir(folder, options, sink); !listed) return make_error(listed.error());
    return entries;
}

ListingResult list_local_folder(const LocalPath& folder, bool show_hidden) { return list_local_folder(folder, show_hidden, TaskContext()); }

ListingResult list_local_folder(const LocalPath& folder, bool show_hidden, const TaskContext& task) {
    const SharedFolder shared = std::make_shared<const PathString>(normalize_path(folder.str()));
    return list_folder_entries(local_file_system(), folder, shared, ListOptions{.skip_hidden = !show_hidden, .task = task});
}

}  // namespace quennel
