#include "fs/remote_connection_file_system.h"

#include "fs/fs_texts.h"
#include "fs/location_path.h"
#include "core/path_text.h"

namespace quennel {

namespace {

// The checks shared by every call that changes something: a remote path and a connection.
std::optional<Error> refusal(RemoteFileSystem* connection, const LocationPath& path) {
    if (!remote_path_of(path)) return make_error(fs_texts::wrong_kind_of_path.str());
    if (!connection) return make_error(fs_texts::remote_connection_closed.str());
    return std::nullopt;
}

}  // namespace

Status RemoteConnectionFileSystem::list_dir(const LocationPath& folder, const ListOptions&, ListingSink& sink) {
    if (!remote_path_of(folder)) return make_error(fs_texts::wrong_kind_of_path.str());
    if (!connection_) return make_error(fs_texts::remote_not_connected.str());
    Result<std::vector<RemoteEntry>> listed = connection_->list_dir(remote_path_of(folder)->str());
    if (!listed) return make_error(listed.error());
    for (const std::string& name : connection_->take_refused_names()) sink.refused(name);
    sink.reserve(listed->size());
    ListedItem item;
    for (const RemoteEntry& entry : *listed) {
        if (!is_plain_name(entry.name) || !is_safe_remote_name(entry.name)) {
            sink.refused(entry.name);
            continue;
        }
        item.name = entry.name;
        item.type = entry.is_link ? ItemType::Link : entry.is_dir ? ItemType::Folder : ItemType::File;
        item.link_to_folder = entry.is_link && entry.link_to_folder;
        item.size = entry.is_dir ? 0 : entry.size;
        item.modified = entry.modified;
        sink.item(item);
    }
    return {};
}

Result<ItemInfo> RemoteConnectionFileSystem::stat(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    // The protocols have no call for one item: its folder is listed.
    const RemotePath& remote = *remote_path_of(path);
    std::optional<RemotePath> parent = remote.parent();
    const std::string_view name = path_text_plain_name(remote.str());
    if (!parent || name.empty()) return make_error(fs_texts::remote_not_available.str());
    Result<std::vector<RemoteEntry>> listed = connection_->list_dir(parent->str());
    connection_->take_refused_names();
    if (!listed) return make_error(listed.error());
    for (const RemoteEntry& entry : *listed) {
        if (entry.name != name) continue;
        return ItemInfo{entry.is_dir ? 0 : entry.size, entry.modified, entry.is_dir ? ItemType::Folder : ItemType::File};
    }
    return make_error(fs_texts::remote_item_not_found.str());
}

Result<std::unique_ptr<InputStream>> RemoteConnectionFileSystem::open_read(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(fs_texts::remote_not_available.str());
}

Status RemoteConnectionFileSystem::write_file(const LocationPath& path, std::string_view) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(fs_texts::remote_not_available.str());
}

Status RemoteConnectionFileSystem::create_file(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(fs_texts::remote_not_available.str());
}

Status RemoteConnectionFileSystem::make_dir(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return connection_->make_dir(remote_path_of(path)->str());
}

Status RemoteConnectionFileSystem::rename(const LocationPath& from, const LocationPath& to) {
    if (auto error = refusal(connection_, from)) return std::move(*error);
    if (!remote_path_of(to)) return make_error(fs_texts::wrong_kind_of_path.str());
    return connection_->rename(remote_path_of(from)->str(), remote_path_of(to)->str());
}

Status RemoteConnectionFileSystem::remove(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    const std::string& remote = remote_path_of(path)->str();
    Status file = connection_->remove_file(remote);
    if (file.ok()) return file;
    if (Status folder = connection_->remove_dir(remote); folder.ok()) return folder;
    return file;
}

}  // namespace quennel
