/*
 * Carries the generic file-system calls over to one connection, which is owned or borrowed and may
 * be null. Listing, reading and changing calls check the kind of path and the connection before
 * the path's text is passed on, and the answers come back in the shared types. Writing goes
 * through RemoteOutputStream, which fills a temporary by single writes or by one whole upload and
 * puts it in place in commit(). interrupt() shares an atomic flag with list_dir(), since it can
 * come while a listing waits.
 */
#include "fs/remote_connection_file_system.h"

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "fs/fs_texts.h"
#include "fs/location_path.h"
#include "fs/whole_writes.h"
#include "remote/remote_failure.h"
#include "remote/remote_texts.h"

namespace quennel {

namespace {

// The checks shared by every call that changes something: a remote path and a connection.
std::optional<Error> refusal(RemoteFileSystem* connection, const LocationPath& path) {
    // The path is tested before the connection, so a path of the wrong kind gets its own error
    // even when the connection is closed too. None means that remote_path_of(path) can be
    // dereferenced without another test.
    if (!remote_path_of(path)) return make_error(fs_texts::wrong_kind_of_path.str());
    if (!connection) return make_error(fs_texts::remote_connection_closed.str());
    return std::nullopt;
}

}  // namespace

Status RemoteConnectionFileSystem::list_dir(const LocationPath& folder, const ListOptions&, ListingSink& sink) {
    if (!remote_path_of(folder)) return make_error(fs_texts::wrong_kind_of_path.str());
    if (!connection_) return make_error(fs_texts::remote_not_connected.str());
    Result<std::vector<RemoteEntry>> listed = connection_->list_dir(remote_path_of(folder)->str());
    // A connection the server let go while it was idle (a restart) is opened again by the next
    // call: tried once more before the failure is told, unless a cancel closed it.
    if (!listed && !interrupted_ && is_dropped_connection(listed.error())) {
        (void)connection_->take_refused_names();
        // The names refused during the failed try were taken and dropped just before, so the ones
        // told below come from the second listing alone.
        listed = connection_->list_dir(remote_path_of(folder)->str());
    }
    if (!listed) return make_error(listed.error());
    // Two sources of refused names meet in the sink: those the connection held back itself, told
    // first, and those the loop below turns down.
    for (const std::string& name : connection_->take_refused_names()) sink.refused(name);
    sink.reserve(listed->size());
    ListedItem item;
    for (const RemoteEntry& entry : *listed) {
        if (!is_plain_name(entry.name) || !is_safe_remote_name(entry.name)) {
            sink.refused(entry.name);
            continue;
        }
        item.name = entry.name;
        // The link test comes first, so a link to a folder is listed as a Link and not as a
        // Folder; the transfer's planner descends into Folder items and would otherwise follow it.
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
    Result<RemoteEntry> entry = connection_->stat(remote_path_of(path)->str());
    if (!entry) return make_error(entry.error());
    // The type is Folder or File, never Link, and a folder's size is given as 0 whatever the
    // server says.
    return ItemInfo{entry->is_dir ? 0 : entry->size, entry->modified, entry->is_dir ? ItemType::Folder : ItemType::File};
}

namespace {

class RemoteInputStream final : public InputStream {
public:
    explicit RemoteInputStream(std::unique_ptr<RemoteReader> reader) : reader_(std::move(reader)) {}
    Result<std::size_t> read(std::span<char> buffer) override { return reader_->read(buffer.data(), buffer.size()); }

private:
    std::unique_ptr<RemoteReader> reader_;
};

// The data goes to a temporary beside the target, renamed by commit(); removed by discard(). The
// destructor makes no call on the connection: an owner that neither commits nor discards leaves the
// temporary to a removal over another connection (temporary_path()).
// The connection's writer is opened by the first write, so that a whole local file can go by the
// connection's own upload instead (upload_whole).
class RemoteOutputStream final : public OutputStream {
public:
    RemoteOutputStream(RemoteFileSystem& connection, std::string temporary, std::string target, bool replace)
        : connection_(connection), temporary_(std::move(temporary)), target_(std::move(target)), replace_(replace) {}
    Status discard() override {
        // After commit() the temporary has become the target, and before the first write or upload
        // there is nothing on the server, so both cases succeed without a call.
        if (committed_ || !started_) return {};
        if (writer_) writer_->end_short();
        writer_.reset();
        // Cleared before the removal is known to have worked: from here temporary_path() gives
        // none. An owner that wants to try another connection after a failed discard() must ask
        // for the path first, as leave_uncommitted does.
        started_ = false;
        return remove_remote_temporary(connection_, temporary_);
    }
    Status write(std::string_view bytes) override {
        if (Status opened = open_writer(); !opened) return opened;
        return writer_->write(bytes);
    }
    Status commit() override {
        // Once the temporary is whole, a further commit() skips this part and only tries the
        // placing again; that is how a retarget() after a failed commit keeps the data. With no
        // write before it, open_writer() creates the temporary here, so an empty file works too.
        if (!uploaded_) {
            if (Status opened = open_writer(); !opened) return opened;
            if (Status finished = writer_->finish(); !finished) return finished;
            writer_.reset();
            uploaded_ = true;
        }
        // When the placing fails, committed_ stays false, so discard() still removes the temporary
        // and temporary_path() still names it.
        if (Status placed = commit_remote_temporary(connection_, temporary_, target_, replace_); !placed) return placed;
        committed_ = true;
        return {};
    }
    bool retarget(const LocationPath& target, bool replace) override {
        const RemotePath* remote = remote_path_of(target);
        if (!remote) return false;
        // Only the final name changes. The temporary keeps the name made beside the first target,
        // and data already sent stays valid.
        target_ = remote->str();
        replace_ = replace;
        return true;
    }
    // Over this stream's connection; none once something was written.
    std::optional<TransferResult> upload_whole(const RemoteFileSystem& connection, const LocalPath& source, ProgressCounter& progress,
                                               const TaskContext& task) {
        // The address comparison matters because a stream of another connection has the same type
        // and passes the cast in copy(). None tells the caller to send the data another way.
        if (started_ || &connection != &connection_) return std::nullopt;
        // Set before the upload, since one that fails or is canceled halfway may leave a part on
        // the server that must be removed.
        started_ = true;
        TransferResult sent = connection_.upload(source, temporary_, progress, task, UploadCreate::New);
        uploaded_ = sent.outcome == TransferOutcome::Completed;
        return sent;
    }
    std::optional<LocationPath> temporary_path() const override {
        if (!started_ || committed_) return std::nullopt;
        if (std::optional<RemotePath> path = RemotePath::from_text(temporary_)) return LocationPath(std::move(*path));
        return std::nullopt;
    }

private:
    Status open_writer() {
        if (writer_) return {};
        // Set before the outcome is known: even a failed open may have created the file, and
        // discard() and temporary_path() must then still cover it.
        started_ = true;
        Result<std::unique_ptr<RemoteWriter>> opened = connection_.open_write(temporary_, UploadCreate::New);
        if (!opened) return make_error(opened.error());
        writer_ = std::move(*opened);
        return {};
    }

    RemoteFileSystem& connection_;
    std::unique_ptr<RemoteWriter> writer_;
    std::string temporary_;
    std::string target_;
    bool replace_ = false;
    bool started_ = false;   // something may be on the server under the temporary
    bool uploaded_ = false;  // the temporary is whole
    bool committed_ = false;
};

}  // namespace

Result<std::unique_ptr<InputStream>> RemoteConnectionFileSystem::open_read(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    Result<std::unique_ptr<RemoteReader>> reader = connection_->open_read(remote_path_of(path)->str());
    if (!reader) return make_error(reader.error());
    return std::unique_ptr<InputStream>(std::make_unique<RemoteInputStream>(std::move(*reader)));
}

Result<std::unique_ptr<OutputStream>> RemoteConnectionFileSystem::open_write(const LocationPath& path, const WriteOptions& options) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    const std::string& target = remote_path_of(path)->str();
    // Nothing is sent yet, so a folder that cannot be written to shows up at the first write or at
    // commit(). The stream keeps a reference to the connection and must not outlive it.
    return std::unique_ptr<OutputStream>(
        std::make_unique<RemoteOutputStream>(*connection_, remote_temporary_beside(target), target, options.replace));
}

Status RemoteConnectionFileSystem::write_file(const LocationPath& path, std::string_view content) {
    Result<std::unique_ptr<OutputStream>> out = open_write(path, WriteOptions{.replace = true});
    if (!out) return make_error(out.error());
    return write_whole(**out, content);
}

Status RemoteConnectionFileSystem::create_file(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    // Looked at before a stream is opened, so a name in use, by a file or a folder alike, gives an
    // error with its path and leaves no temporary.
    if (connection_->stat(remote_path_of(path)->str())) {
        return make_error(fill(tr(remote_texts::already_exists), {utf8_lossy(remote_path_of(path)->str())}));
    }
    Result<std::unique_ptr<OutputStream>> out = open_write(path, WriteOptions{});
    if (!out) return make_error(out.error());
    return write_whole(**out, {});
}

Status RemoteConnectionFileSystem::make_dir(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    return connection_->make_dir(remote_path_of(path)->str());
}

Status RemoteConnectionFileSystem::rename(const LocationPath& from, const LocationPath& to) {
    if (auto error = refusal(connection_, from)) return std::move(*error);
    // The connection was already checked along with `from`; for `to` only the kind of path is left
    // to test.
    if (!remote_path_of(to)) return make_error(fs_texts::wrong_kind_of_path.str());
    return connection_->rename(remote_path_of(from)->str(), remote_path_of(to)->str());
}

Status RemoteConnectionFileSystem::rename_folder(const LocationPath& from, const LocationPath& to) {
    if (auto error = refusal(connection_, from)) return std::move(*error);
    if (!remote_path_of(to)) return make_error(fs_texts::wrong_kind_of_path.str());
    return connection_->rename_dir(remote_path_of(from)->str(), remote_path_of(to)->str());
}

Status RemoteConnectionFileSystem::remove(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    const std::string& remote = remote_path_of(path)->str();
    // The kind is not known, so the path is tried as a file and then as a folder. When both fail,
    // the file's error is the one returned.
    Status file = connection_->remove_file(remote);
    if (file.ok()) return file;
    if (Status folder = connection_->remove_dir(remote); folder.ok()) return folder;
    return file;
}

Status RemoteConnectionFileSystem::remove_temporary(const LocationPath& temporary) {
    if (auto error = refusal(connection_, temporary)) return std::move(*error);
    return remove_remote_temporary(*connection_, remote_path_of(temporary)->str());
}

Status RemoteConnectionFileSystem::remove_folder(const LocationPath& path) {
    if (auto error = refusal(connection_, path)) return std::move(*error);
    const std::string& remote = remote_path_of(path)->str();
    // The reverse order of remove(): the folder's error is kept unless the stat shows that
    // something other than a folder is there now.
    Status folder = connection_->remove_dir(remote);
    if (folder.ok()) return folder;
    // No longer a folder: as a file.
    const Result<RemoteEntry> there = connection_->stat(remote);
    return there && !there->is_dir ? connection_->remove_file(remote) : folder;
}

std::optional<TransferResult> RemoteConnectionFileSystem::copy(const LocationPath& source, OutputStream& out, ProgressCounter& progress,
                                                               const TaskContext& task) {
    // None means "not done here", unlike a failed result: send_file then asks the other side and
    // in the end copies block by block.
    if (!connection_) return std::nullopt;
    // To this connection's stream: a local file by the connection's upload.
    if (auto* to_here = dynamic_cast<RemoteOutputStream*>(&out)) {
        const LocalPath* local = local_path_of(source);
        return local ? to_here->upload_whole(*connection_, *local, progress, task) : std::nullopt;
    }
    // From this connection into a local stream: by the connection's download into the stream's
    // temporary, recorded as the stream made it.
    const RemotePath* remote = remote_path_of(source);
    if (!remote) return std::nullopt;
    return fill_local_stream(out, [&](int fd, const LocalPath& into, const std::function<void()>& grew) {
        return connection_->download_into(remote->str(), LocalDownloadFile{fd, &into, grew}, progress, task);
    });
}

void RemoteConnectionFileSystem::interrupt() {
    // The flag goes first: a listing that fails because of the interrupt below must find it set,
    // or it would take the failure for an idle drop and connect again.
    interrupted_ = true;
    if (connection_) connection_->interrupt();
}

// run_transfer takes the smaller of this and the number of files: with 4 here and 3 files it
// starts 3 lanes. Without a connection, 1 keeps it to one file at a time.
std::size_t RemoteConnectionFileSystem::files_at_once() const { return connection_ ? connection_->upload_files_at_once() : 1; }

}  // namespace quennel
