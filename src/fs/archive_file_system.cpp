/*
 * Answers folder listings, item details and reads for an archive from the flat entry list in
 * index_, where folders may exist only as the leading part of other entries' paths. Listing and
 * details scan that list on each call and never open the archive; reading uses it to choose an
 * entry, then streams the data from the archive itself. Where a file name occurs more than once,
 * all three settle on its last entry. The read-only variant answers every changing operation
 * defined here with an error.
 */
#include "fs/archive_file_system.h"

#include <set>
#include <unordered_map>

#include "archive/archive_reader.h"

#include "fs/fs_texts.h"
#include "fs/location_path.h"

namespace quennel {

namespace {

// The entry's path without the trailing "/" of a folder.
std::string_view trimmed(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // "docs//" becomes "docs", and a path of slashes alone becomes empty. The result points into
    // the caller's characters and lives no longer than they do.
    return path;
}

// The kind of path is checked first, so a path from outside an archive gets that error and not the
// read-only one.
Status refused(const LocationPath& path) {
    if (!archive_path_of(path)) return make_error(fs_texts::wrong_kind_of_path.str());
    return make_error(fs_texts::archive_read_only.str());
}

}  // namespace

Status ArchiveFileSystem::list_dir(const LocationPath& folder, const ListOptions&, ListingSink& sink) {
    const ArchivePath* inside = archive_path_of(folder);
    if (!inside) return make_error(fs_texts::wrong_kind_of_path.str());
    // The closing slash keeps "docs" from matching "docs2/a". At the top the prefix is empty and
    // every entry with a non-empty path matches.
    const std::string prefix = inside->is_top() ? std::string() : inside->str() + "/";
    // These containers hold views into the paths of index_.entries, which must stay unchanged
    // until the listing is done. The set also merges a folder met through many entries.
    std::set<std::string_view> folder_names;  // byte order
    std::vector<const ArchiveEntry*> files;
    std::vector<std::string_view> file_names;
    std::unordered_map<std::string_view, std::size_t> file_at;  // name -> place in `files`
    for (const ArchiveEntry& entry : index_.entries) {
        const std::string_view p = entry.path;
        // The size test also skips the folder's own entry, such as "docs/" when "docs/" is being
        // listed.
        if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = p.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash != std::string_view::npos) {
            // With prefix "docs/", the entry "docs/img/a.png" leaves "img/a.png" and yields the
            // folder "img", whether or not the archive has an entry for it.
            const std::string_view name = rest.substr(0, slash);
            if (is_plain_name(name)) folder_names.insert(name);
        } else if (entry.is_dir) {
            if (is_plain_name(rest)) folder_names.insert(rest);
        } else if (is_plain_name(rest)) {
            // A name the archive holds twice is listed once, as its last entry (what extraction leaves).
            if (auto [at, added] = file_at.try_emplace(rest, files.size()); !added) {
                // The later entry takes over the earlier one's place, so files and file_names stay
                // parallel and need no second name.
                files[at->second] = &entry;
                continue;
            }
            files.push_back(&entry);
            file_names.push_back(rest);
        }
    }
    sink.reserve(folder_names.size() + files.size());
    ListedItem item;
    // One item is reused for the whole listing. Folders go first, while size and modified still
    // have their defaults; after the files they would carry the last file's values.
    item.type = ItemType::Folder;
    for (const std::string_view name : folder_names) {
        item.name = name;
        sink.item(item);
    }
    item.type = ItemType::File;
    for (std::size_t i = 0; i < files.size(); ++i) {
        item.name = file_names[i];
        item.size = files[i]->size;
        item.modified = files[i]->modified;
        sink.item(item);
    }
    return {};
}

Result<ItemInfo> ArchiveFileSystem::stat(const LocationPath& path) {
    const ArchivePath* inside = archive_path_of(path);
    if (!inside) return make_error(fs_texts::wrong_kind_of_path.str());
    ItemInfo folder;
    folder.type = ItemType::Folder;
    if (inside->is_top()) return folder;
    const std::string_view wanted = inside->str();
    bool implied = false;
    const ArchiveEntry* last_file = nullptr;  // of a name held more than once, the last
    for (const ArchiveEntry& entry : index_.entries) {
        const std::string_view p = trimmed(entry.path);
        if (p == wanted) {
            // A trailing slash marks a folder even without is_dir. Such an entry settles the
            // answer at once, ahead of any file of the same name.
            if (entry.is_dir || p.size() != entry.path.size()) return folder;
            last_file = &entry;
        }
        // The size test keeps the index in range, and the single character is compared before the
        // whole prefix. For "docs", "docs/a" implies a folder and "docs2/a" does not.
        if (p.size() > wanted.size() && p[wanted.size()] == '/' && p.compare(0, wanted.size(), wanted) == 0) implied = true;
    }
    // A file entry wins over a folder merely implied by longer paths.
    if (last_file) {
        ItemInfo file;
        file.size = last_file->size;
        file.modified = last_file->modified;
        return file;
    }
    if (implied) return folder;
    return make_error(fs_texts::archive_item_not_found.str());
}

namespace {

// The data of one entry, read from the archive as it goes.
class EntryStream final : public InputStream {
public:
    explicit EntryStream(std::unique_ptr<ArchiveWalk> walk) : walk_(std::move(walk)) {}
    Result<std::size_t> read(std::span<char> buffer) override { return walk_->read(buffer); }

private:
    std::unique_ptr<ArchiveWalk> walk_;
};

}  // namespace

Result<std::unique_ptr<InputStream>> ArchiveFileSystem::open_read(const LocationPath& path) {
    const ArchivePath* inside = archive_path_of(path);
    if (!inside) return make_error(fs_texts::wrong_kind_of_path.str());
    std::size_t earlier = 0;  // entries of the name before its last
    bool found = false;
    for (const ArchiveEntry& entry : index_.entries) {
        if (entry.is_dir || entry.path != inside->str()) continue;
        // Adds one for each match after the first: three entries of the name give 2, a single one
        // gives 0. With no match it stays 0 and open_archive_entry decides the outcome.
        earlier += found ? 1 : 0;
        found = true;
    }
    Result<std::unique_ptr<ArchiveWalk>> walk = open_archive_entry(index_.archive_path, inside->str(), earlier);
    if (!walk) return make_error(walk.error());
    return std::unique_ptr<InputStream>(std::make_unique<EntryStream>(std::move(*walk)));
}

Status ReadOnlyArchiveFileSystem::write_file(const LocationPath& path, std::string_view) { return refused(path); }
Status ReadOnlyArchiveFileSystem::create_file(const LocationPath& path) { return refused(path); }
Status ReadOnlyArchiveFileSystem::make_dir(const LocationPath& path) { return refused(path); }
Status ReadOnlyArchiveFileSystem::rename(const LocationPath& from, const LocationPath&) { return refused(from); }
Status ReadOnlyArchiveFileSystem::remove(const LocationPath& path) { return refused(path); }
Result<std::unique_ptr<OutputStream>> ReadOnlyArchiveFileSystem::open_write(const LocationPath& path, const WriteOptions&) {
    return make_error(refused(path).error());
}
bool ReadOnlyArchiveFileSystem::remove_tree(const LocationPath& path, const TreeFailure& failed, const TaskContext&) {
    // Reports one failure, for the root of the tree, without visiting anything below it.
    failed(path, refused(path).error());
    return false;
}

}  // namespace quennel
