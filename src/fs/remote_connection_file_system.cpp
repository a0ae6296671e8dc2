#include "fs/remote_connection_file_system.h"

#include "core/text.h"
#include "fs/entry_name.h"

namespace quennel {

namespace {

// The checks shared by every call that changes something: a remote path and a connection.
std::optional<Error> refusal(RemoteFileSystem* connection, const LocationPath& path) {
    if (!remote_path_of(path)) return make_error(wrong_kind_of_path_text());
    if (!connection) return make_error(remote_connection_closed_text());
    return std::nullopt;
}

}  // namespace

std::string remote_not_connected_text() { return std::string(tr("Non connecte", "Not connected")); }

std::string remote_connection_closed_text() { return std::string(tr("Connexion fermee.", "Connection closed.")); }

std::string remote_not_available_text() {
    return std::string(tr("Cette operation sur un emplacement distant n'est pas disponible dans cette version.",
                          "This operation on a remote location is not available in this build."));
}

Status RemoteConnectionFileSystem::list_dir(const LocationPath& folder, const ListOptions&, ListingSink& sink) {
    if (!remote_path_of(folder)) return make_error(wrong_kind_of_path_text());
    if (!connection_) return make_error(remote_not_connected_text());
    Result<std::vector<RemoteEntry>> listed = connection_->list_dir(remote_path_of(folder)->str());
    if (!listed) return make_error(listed.error());
    sink.reserve(listed->size());
    ListedItem item;
    for (const RemoteEntry& entry : *listed) {
        if (!is_plain_name(entry.name)) continue;
        item.name = entry.name;
        item.type = entry.is_dir ? ItemType::Folder : ItemType::File;
        item.size = entry.is_dir ? 0 : entry.size;
        item.modified = entry.modified;
        sink.item(item);
    }
    return {};
}

Result<ItemInfo> RemoteConnectionFileSystem::stat(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(remote_not_available_text());
}

Result<std::unique_ptr<InputStream>> RemoteConnectionFileSystem::open_read(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(remote_not_available_text());
}

Status RemoteConnectionFileSystem::write_file(const LocationPath& path, std::string_view) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(remote_not_available_text());
}

Status RemoteConnectionFileSystem::create_file(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(remote_not_available_text());
}

Status RemoteConnectionFileSystem::make_dir(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return connection_->make_dir(remote_path_of(path)->str());
}

Status RemoteConnectionFileSystem::rename(const LocationPath& from, const LocationPath& to) {
    if (auto error = refusal(connection_, from)) return std::move(*error);
    if (!remote_path_of(to)) return make_error(wrong_kind_of_path_text());
    return connection_->rename(remote_path_of(from)->str(), remote_path_of(to)->str());
}

Status RemoteConnectionFileSystem::remove(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return make_error(remote_not_available_text());
}

}  // namespace quennel
