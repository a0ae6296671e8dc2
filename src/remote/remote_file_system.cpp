/*
 * Supplies what a remote connection can do without knowing its protocol. For a backend that can
 * only list folders and move whole files, the base class builds stat from a listing of the parent
 * and streams from a private local file: open_read downloads everything first, open_write collects
 * the bytes and finish() uploads them. Local data to be sent passes through TransferReader, which
 * asks for a cancel and counts bytes at each read. The last functions handle a temporary on the
 * server, which is named beside its target, then renamed over it or removed.
 */
#include "remote/remote_file_system.h"

#include "core/core_texts.h"
#include "core/temporary_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/folders.h"

#include "core/unicode_text.h"
#include "remote/remote_failure.h"
#include "remote/remote_texts.h"
#include "remote/sftp_backend.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Transfers
//-----------------------------------------------------------------------------

TransferReader::TransferReader(ProgressCounter& progress, OperationControl& control, std::unique_ptr<Source> inner)
    : progress_(progress), control_(control), inner_(std::move(inner)) {}

// The control is asked before the source, so a cancel leaves the source unread and the count
// untouched. The canceled_ flag lets a caller tell this failure from a read error without
// comparing texts.
Result<std::size_t> TransferReader::read(char* buffer, std::size_t size) {
    if (control_.stop_here()) {
        canceled_ = true;
        return make_error(std::string(tr(core_texts::operation_canceled)));
    }
    Result<std::size_t> n = inner_->read(buffer, size);
    if (n.ok() && *n > 0) progress_.add(*n);
    return n;
}

Result<std::string> read_all_cancellable(TransferReader& reader) {
    std::string data;
    std::size_t used = 0;
    for (;;) {
        // Grows only when full: 0 gives 32 bytes, then 64, then 128. The room passed to read()
        // must never be zero, since a read of zero bytes would return 0 and pass for the end of
        // the data.
        if (used == data.size()) data.resize(std::max(data.size() * 2, data.size() + 32));
        Result<std::size_t> n = reader.read(data.data() + used, data.size() - used);
        if (!n.ok()) return make_error(n.error());
        if (*n == 0) break;
        used += *n;
    }
    // Cuts off the unused, zero-filled tail that the last growth left.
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
            // A signal arrived before any byte was read; nothing is lost, so the read is simply
            // repeated.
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

Protocol effective_protocol(Protocol protocol) { return protocol == Protocol::Ftp || protocol == Protocol::Sftp ? protocol : Protocol::WebDav; }

std::string join_remote_child(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder counts as the root: "" and "/" both give "/a" for the name "a", and "/pub"
    // gives "/pub/a".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

bool is_safe_remote_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // A "/" would turn one name into a path through other folders, and CR or LF would end a
        // line in a line-based protocol such as FTP.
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

namespace {

// The parent folder and the name of an absolute remote path; none for "/" or a path without "/".
std::optional<std::pair<std::string, std::string>> split_parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::nullopt;
    // "/pub/a/" has lost its last "/" by now and gives "/pub" and "a"; "/a" gives "/" and "a",
    // because the part before its slash is empty.
    return std::pair{std::string(slash == 0 ? std::string_view("/") : path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// A path of the private temporary folder that nothing holds, created empty.
Result<LocalPath> named_temporary_file() {
    Result<PathString> folder = private_temp_dir();
    if (!folder) return make_error(folder.error());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::optional<LocalPath> path = LocalPath::from_text(*folder + "/transfer-" + random_hex_digits(16));
        if (!path) break;
        // O_EXCL makes the creation fail when the name exists, even as a link, so a file is never
        // shared with another transfer. Only that failure is worth another random name; other
        // errors end the loop at once. Mode 0600 keeps the contents to this account.
        UniqueFd fd(::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) return std::move(*path);
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(os_error_text(EEXIST));
}

class FileReader final : public RemoteReader {
public:
    explicit FileReader(UniqueFd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return make_error(os_error_text(errno));
        }
    }

private:
    UniqueFd fd_;
};

// Collects the data in a private file, sent by finish().
class UploadOnFinish final : public RemoteWriter {
public:
    UploadOnFinish(RemoteFileSystem& connection, std::string remote_path, UploadCreate create, LocalPath local, UniqueFd fd)
        : connection_(connection), remote_path_(std::move(remote_path)), create_(create), local_(std::move(local)), fd_(std::move(fd)) {}
    // Runs whether or not finish() was called. A writer dropped before finish() has sent nothing,
    // so only this local file has to go.
    ~UploadOnFinish() override { ::unlink(local_.c_str()); }
    Status write(std::string_view bytes) override {
        if (!fd_.valid()) return make_error(os_error_text(EBADF));
        if (const int error = write_all(fd_.get(), bytes); error != 0) return make_error(os_error_text(error));
        return {};
    }
    Status finish() override {
        // Closed before upload() reads the file by its path: close can report a write error that
        // the writes themselves did not, and then nothing must be sent.
        if (!fd_.valid() || fd_.close() != 0) return make_error(os_error_text(errno));
        // A stream carries no task: a cancel reaches this upload by the connection's interrupt().
        ProgressCounter moved;
        const TransferResult sent = connection_.upload(local_, remote_path_, moved, TaskContext::outside_services(), create_);
        if (sent.outcome != TransferOutcome::Completed) return make_error(sent.error);
        return {};
    }

private:
    // A reference, not owned: the connection must outlive the writer, since finish() calls it.
    RemoteFileSystem& connection_;
    std::string remote_path_;
    UploadCreate create_;
    LocalPath local_;
    UniqueFd fd_;
};

}  // namespace

Result<RemoteEntry> RemoteFileSystem::stat(std::string_view remote_path) {
    const std::optional<std::pair<std::string, std::string>> parts = split_parent(remote_path);
    if (!parts) {
        // A path made only of slashes is the root, which has no parent to list. An empty path, or
        // one without any "/", ends as not found.
        if (remote_path.find_first_not_of('/') == std::string_view::npos && !remote_path.empty()) return RemoteEntry{"/", 0, std::nullopt, true};
        return make_error(std::string(tr(remote_texts::item_not_found)));
    }
    // Costs a listing of the whole parent for one item. The names this listing refused are then
    // taken and discarded, so they do not turn up in a report the caller makes later.
    Result<std::vector<RemoteEntry>> listed = list_dir(parts->first);
    (void)take_refused_names();
    if (!listed) return make_error(listed.error());
    for (RemoteEntry& entry : *listed) {
        if (entry.name == parts->second) return std::move(entry);
    }
    return make_error(std::string(tr(remote_texts::item_not_found)));
}

TransferResult RemoteFileSystem::download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                               const TaskContext& task) {
    // The same file by its name: it is empty, so a download that empties it writes into it.
    const TransferResult result = download(remote_path, *file.path, progress, task);
    // Called once after the whole download, and after a failed one too, because a failure may have
    // left bytes in the file.
    if (file.grew) file.grew();
    return result;
}

Result<std::unique_ptr<RemoteReader>> RemoteFileSystem::open_read(std::string_view remote_path) {
    Result<LocalPath> local = named_temporary_file();
    if (!local) return make_error(local.error());
    ProgressCounter moved;
    // The download writes in place to a name nothing holds; the file is opened, then unlinked. A
    // stream carries no task: a cancel reaches it by the connection's interrupt().
    ::unlink(local->c_str());
    const TransferResult got = download(remote_path, *local, moved, TaskContext::outside_services());
    if (got.outcome != TransferOutcome::Completed) {
        ::unlink(local->c_str());
        return make_error(got.error);
    }
    // The open descriptor keeps the data readable after the name is unlinked, so FileReader has no
    // file to clean up.
    UniqueFd fd(::open(local->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // Saved first, because the unlink that follows may overwrite errno.
    const int error = errno;
    ::unlink(local->c_str());
    if (!fd.valid()) return make_error(os_error_text(error));
    return std::unique_ptr<RemoteReader>(std::make_unique<FileReader>(std::move(fd)));
}

Result<std::unique_ptr<RemoteWriter>> RemoteFileSystem::open_write(std::string_view remote_path, UploadCreate create) {
    Result<LocalPath> local = named_temporary_file();
    if (!local) return make_error(local.error());
    // Without O_CREAT, this opens only the file just made by named_temporary_file, whose own
    // descriptor is already closed.
    UniqueFd fd(::open(local->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        const int error = errno;
        ::unlink(local->c_str());
        return make_error(os_error_text(error));
    }
    return std::unique_ptr<RemoteWriter>(
        std::make_unique<UploadOnFinish>(*this, std::string(remote_path), create, std::move(*local), std::move(fd)));
}

std::string remote_temporary_beside(std::string_view remote_path) {
    const std::size_t slash = remote_path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : remote_path.substr(0, slash + 1);
    // For "/pub/a.txt" the folder is "/pub/" and only "a.txt" goes into the temporary name.
    // Staying in the same folder lets the commit be a rename within it.
    return std::string(folder) + transfer_temporary_name(remote_path.substr(folder.size()));
}

Status remove_remote_temporary(RemoteFileSystem& connection, const std::string& temporary) {
    Status removed;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // This result alone does not end the loop; the stat that follows decides. A refusal may
        // pass once the server lets go, and a success is not believed while the name is still
        // listed.
        removed = connection.remove_file(temporary);
        // Gone, unless the connection could not say so.
        if (Result<RemoteEntry> there = connection.stat(temporary); !there) {
            // A stat that fails for any other reason than the connection counts as gone, which is
            // how item_not_found ends the loop with success.
            return is_connection_failure(there.error()) ? Status(make_error(there.error())) : Status{};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The name outlived all ten tries: the last refusal is returned, or already_exists if the
    // server claimed success.
    return removed.ok() ? make_error(fill(tr(remote_texts::already_exists), {utf8_lossy(temporary)})) : removed;
}

Status commit_remote_temporary(RemoteFileSystem& connection, const std::string& temporary, const std::string& target, bool replace) {
    Status renamed = connection.rename(temporary, target);
    if (renamed || !replace) return renamed;
    // When the target cannot be removed, the first rename's error is returned, not this one. Once
    // it is removed, the temporary is the only copy under either name until the second rename
    // succeeds.
    if (Status removed = connection.remove_file(target); !removed) return renamed;
    return connection.rename(temporary, target);
}

}  // namespace quennel
