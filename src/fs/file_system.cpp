/*
 * Carries out the work that is the same over any file system: finishing a whole write, choosing
 * the name and path rules by the kind of path, and removing a folder tree. The tree removal looks
 * at its top item once, then goes by the types its listings give, depth first, with a folder
 * removed after its children. Failures go to the callback as they occur, while the returned bool
 * travels up and keeps a parent folder from being removed.
 */
#include "fs/file_system.h"

#include "fs/whole_writes.h"

#include <vector>

#include "core/unicode_text.h"
#include "remote/remote_file_system.h"
#include "remote/remote_texts.h"

namespace quennel {

Status write_whole(OutputStream& out, std::string_view content) {
    // Empty content makes no write() call but is still committed, which puts an empty file in
    // place.
    Status done = content.empty() ? Status{} : out.write(content);
    if (done) done = out.commit();
    // The caller gets the error of the write or the commit; a failing discard() does not replace
    // it.
    if (!done) (void)out.discard();
    return done;
}

LocationPath location_child(const LocationPath& folder, std::string_view name) {
    return std::visit([&](const auto& path) { return LocationPath(path.join(name)); }, folder);
}

std::string location_name(const LocationPath& folder, std::string_view name) {
    return remote_path_of(folder) ? utf8_lossy(name) : std::string(name);
}

bool location_takes_name(const LocationPath& folder, std::string_view name) {
    // The name is checked after its conversion to UTF-8, since that can change its bytes.
    if (remote_path_of(folder)) return is_safe_remote_name(location_name(folder, name));
    return is_plain_name(name) && name.find('\\') == std::string_view::npos;
}

std::optional<LocationPath> location_like(const LocationPath& like, std::string_view text) {
    const std::string whole(text);
    if (local_path_of(like)) {
        if (std::optional<LocalPath> path = LocalPath::from_text(whole)) return LocationPath(std::move(*path));
    } else if (remote_path_of(like)) {
        if (std::optional<RemotePath> path = RemotePath::from_text(whole)) return LocationPath(std::move(*path));
    } else if (std::optional<ArchivePath> path = ArchivePath::from_text(whole)) {
        return LocationPath(std::move(*path));
    }
    // Text that does not parse as the kind of `like` ends here; it is not tried as another kind.
    return std::nullopt;
}

bool location_lists_in_any_order(const LocationPath& folder) { return local_path_of(folder) != nullptr; }

namespace {

struct Child {
    std::string name;
    bool is_folder = false;
};

class ChildList final : public ListingSink {
public:
    std::vector<Child> children;
    std::vector<std::string> refused_names;

    // The name is copied because it is valid only during this call. A link to a folder has the
    // type Link, so is_folder stays false and the link itself is removed.
    void item(const ListedItem& item) override { children.push_back({std::string(item.name), item.type == ItemType::Folder}); }
    void refused(std::string_view name) override { refused_names.emplace_back(name); }
};

// The item at `path`, a folder or not (a link is not), with everything in it.
bool remove_tree_at(FileSystem& files, const LocationPath& path, bool is_folder, const TreeFailure& failed, const TaskContext& task) {
    if (task.control().stop_here()) return false;
    if (!is_folder) {
        Status removed = files.remove(path);
        if (!removed) failed(path, removed.error());
        return removed.ok();
    }
    ChildList list;
    if (Status listed = files.list_dir(path, ListOptions{.task = task}, list); !listed) {
        failed(path, fill(tr(remote_texts::could_not_list), {listed.error()}));
        return false;
    }
    // A refused name stays in the folder, so the folder already counts as not emptied.
    bool whole = list.refused_names.empty();
    for (const std::string& name : list.refused_names) {
        failed(path, fill(tr(remote_texts::unsafe_name_in_listing), {utf8_lossy(path_text(path)), utf8_lossy(name)}));
    }
    for (const Child& child : list.children) {
        // The recursive call stands left of &&, so it runs even after an earlier child failed;
        // swapped, one failure would skip the later siblings.
        whole = remove_tree_at(files, location_child(path, child.name), child.is_folder, failed, task) && whole;
        // A cancel during the last child also ends here, before the folder is removed or reported
        // as not emptied.
        if (task.control().stop_here()) return false;
    }
    if (!whole) {
        failed(path, std::string(tr(remote_texts::folder_not_emptied)));
        return false;
    }
    Status removed = files.remove_folder(path);
    if (!removed) failed(path, removed.error());
    return removed.ok();
}

}  // namespace

bool FileSystem::remove_tree(const LocationPath& path, const TreeFailure& failed, const TaskContext& task) {
    if (task.control().stop_here()) return false;
    Result<ItemInfo> info = stat(path);
    if (!info) {
        failed(path, info.error());
        return false;
    }
    return remove_tree_at(*this, path, info->type == ItemType::Folder, failed, task);
}

}  // namespace quennel
