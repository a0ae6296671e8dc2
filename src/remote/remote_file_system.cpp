#include "remote/remote_file_system.h"

#include <cerrno>

#include <unistd.h>

#include "core/unicode_text.h"
#include "quennelops/operation_task.h"
#include "remote/remote_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

TransferProgress new_transfer_progress() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

TransferCancel make_transfer_cancel(Receiver<quennelops::OpCommand> receiver) {
    auto cancel = std::make_shared<TransferCommands>();
    cancel->receiver = std::move(receiver);
    return cancel;
}

StandaloneCancel standalone_transfer_cancel() {
    auto channel = make_channel<quennelops::OpCommand>();
    return StandaloneCancel{std::move(channel.sender), make_transfer_cancel(std::move(channel.receiver))};
}

bool is_transfer_canceled(const TransferCancel& cancel) {
    if (!cancel) return false;
    std::lock_guard lock(cancel->mutex);
    if (cancel->canceled) return true;
    const bool stop = quennelops::check_operation_control(cancel->receiver);
    if (stop && cancel->keep_cancel) cancel->canceled = true;
    return stop;
}

TransferReader::TransferReader(TransferProgress progress, TransferCancel cancel, std::shared_ptr<std::atomic<bool>> canceled,
                               std::unique_ptr<Source> inner)
    : progress_(std::move(progress)), cancel_(std::move(cancel)), canceled_(std::move(canceled)), inner_(std::move(inner)) {}

Result<std::size_t> TransferReader::read(char* buffer, std::size_t size) {
    if (is_transfer_canceled(cancel_)) {
        if (canceled_) canceled_->store(true);
        return make_error(std::string(transfer_canceled_text));
    }
    Result<std::size_t> n = inner_->read(buffer, size);
    if (n.ok() && *n > 0 && progress_) progress_->fetch_add(*n);
    return n;
}

Result<std::string> read_all_cancellable(TransferReader& reader) {
    std::string data;
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) data.resize(std::max(data.size() * 2, data.size() + 32));
        Result<std::size_t> n = reader.read(data.data() + used, data.size() - used);
        if (!n.ok()) return make_error(n.error());
        if (*n == 0) break;
        used += *n;
    }
    data.resize(used);
    return data;
}

namespace {

class LocalSource final : public TransferReader::Source {
public:
    explicit LocalSource(UniqueFd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            if (errno == EPIPE) return std::size_t{0};  // a broken pipe reads as the end of the data
            return make_error(os_error_text(errno));
        }
    }

private:
    UniqueFd fd_;
};

}  // namespace

Result<std::unique_ptr<TransferReader::Source>> open_local_source(const LocalPath& path) {
    Result<UniqueFd> fd = open_regular_file(path);
    if (!fd.ok()) return make_error(fd.error());
    return std::unique_ptr<TransferReader::Source>(std::make_unique<LocalSource>(std::move(fd.value())));
}

//-----------------------------------------------------------------------------
// [SECTION] The connection interface
//-----------------------------------------------------------------------------

Protocol effective_protocol(Protocol protocol) {
    return protocol == Protocol::Ftp || protocol == Protocol::Sftp ? protocol : Protocol::WebDav;
}

std::string join_remote_child(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool is_safe_remote_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\0' || c == '\r' || c == '\n') return false;
    }
    return true;
}

SafeListing keep_safe_entries(std::vector<RemoteEntry> entries) {
    SafeListing out;
    out.entries.reserve(entries.size());
    for (RemoteEntry& e : entries) {
        if (is_safe_remote_name(e.name)) {
            out.entries.push_back(std::move(e));
        } else {
            out.dropped.push_back(std::move(e.name));
        }
    }
    return out;
}

Status RemoteFileSystem::remove_tree(std::string_view remote_path, bool is_folder) {
    if (!is_folder) return remove_file(remote_path);
    Result<std::vector<RemoteEntry>> listed = list_dir(remote_path);
    if (!listed.ok()) return make_error(listed.error());
    for (const RemoteEntry& entry : *listed) {
        // A name that is not one plain component would remove something outside the folder.
        if (!is_safe_remote_name(entry.name)) {
            return make_error(fill(tr(remote_texts::unsafe_name_in_listing), {utf8_lossy(remote_path), utf8_lossy(entry.name)}));
        }
        if (Status removed = remove_tree(join_remote_child(remote_path, entry.name), entry.is_dir); !removed.ok()) return removed;
    }
    return remove_dir(remote_path);
}

}  // namespace quennel
