// SftpBackend::upload and SftpBackend::download: one file in chunks of at most 256 KiB, the cancel
// check before every chunk, the byte counter raised after every chunk, and the destination replaced
// only by a complete file. The local file is read or written by a helper of its own, so that a slow
// disk never holds up the connection; without a helper, on the calling thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/task_service.h"
#include "core/temporary_names.h"
#include "remote/sftp_backend.h"

namespace quennel {

using sftp::PacketBuilder;
using sftp::PacketType;

namespace {

constexpr std::size_t transfer_chunk = 262144;

// The folder part (with its "/") and the name of a remote path.
std::pair<std::string_view, std::string_view> split_remote_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// An extension request answered by a status: OK, or the failure's text.
Status extended_status_request(SftpCall& call, std::uint32_t id, std::string_view packet) {
    Result<SftpReply> reply = call.request(id, packet);
    if (!reply.ok()) return make_error(reply.error());
    const auto* status = std::get_if<sftp::StatusReply>(&reply->value);
    if (!status) return make_error(std::string(sftp::text_unexpected_packet));
    if (status->code != 0) return make_error(sftp::status_error_text(*status));
    return {};
}

// Removes a remote file, waiting for the answer, whatever it is.
void remove_remote_quietly(SftpCall& call, std::string_view path) {
    const std::uint32_t id = call.next_id();
    (void)call.request(id, PacketBuilder(PacketType::Remove, id).string(path).finish());
}

// A new file beside `target`, opened for writing, never a name that exists.
struct LocalTemporary {
    UniqueFd fd;
    PathString path;
};

Result<LocalTemporary> create_local_temporary(const LocalPath& target) {
    const std::optional<LocalPath> folder = target.parent();
    const PathString& text = target.str();
    const std::string_view name = std::string_view(text).substr(text.rfind('/') + 1);
    if (!folder || name.empty()) return make_error(os_error_text(EISDIR));
    for (int attempt = 0; attempt < 16; ++attempt) {
        LocalPath path = folder->join(transfer_temporary_name(name));
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd.valid()) return LocalTemporary{std::move(fd), path.str()};
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(os_error_text(EEXIST));
}

// The file a download writes: `target` itself when nothing has its name (a caller's temporary,
// removed again on failure), else a new temporary beside it.
Result<LocalTemporary> open_local_destination(const LocalPath& target, bool& in_place) {
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    in_place = fd.valid();
    if (in_place) return LocalTemporary{std::move(fd), target.str()};
    if (errno != EEXIST) return make_error(os_error_text(errno));
    return create_local_temporary(target);
}

// The replaced file's permission bits go to the file that replaces it.
void keep_permissions_of(const LocalPath& target, int fd) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) (void)::fchmod(fd, info.st_mode & 07777);
}

// A download's local writes, on a thread of their own: chunks are copied into one of `depth`
// buffers and written in order; the byte counter rises once a chunk is written. The thread and the
// buffers are made as the first chunks come, so a small file costs one buffer and an empty one
// none. After the first failed write nothing more is written and every call gives its error.
class BackgroundFileWriter {
public:
    BackgroundFileWriter(int fd, ProgressCounter& progress, std::size_t depth, const TaskContext& task)
        : fd_(fd), progress_(progress), helpers_(task) {
        free_.resize(depth);
    }
    // Chunks still waiting are dropped: the file is removed after a failure or a cancel.
    ~BackgroundFileWriter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queued_.clear();
        }
        changed_.notify_all();
        helpers_.join();
    }
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Queues a copy of the bytes, waiting for a free buffer; 0 or the error of an earlier write.
    // The first chunk is written on the calling thread: a file of one chunk starts no helper.
    int write(std::string_view bytes) {
        if (!started_ && !first_written_) {
            first_written_ = true;
            if (error_ == 0) error_ = write_all(fd_, bytes);
            if (error_ == 0) progress_.add(bytes.size());
            return error_;
        }
        if (!started_) {
            started_ = true;
            inline_ = !helpers_.start([this] { run(); });
        }
        if (inline_) {
            if (error_ == 0) error_ = write_all(fd_, bytes);
            if (error_ == 0) progress_.add(bytes.size());
            return error_;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_ != 0 || !free_.empty(); });
        if (error_ != 0) return error_;
        std::string buffer = std::move(free_.back());
        free_.pop_back();
        buffer.assign(bytes);
        queued_.push_back(std::move(buffer));
        lock.unlock();
        changed_.notify_all();
        return 0;
    }

    // Waits until every queued chunk is written; 0 or the first write's error.
    int finish() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return error_ != 0 || (queued_.empty() && !writing_); });
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            if (stopping_) return;
            std::string buffer = std::move(queued_.front());
            queued_.pop_front();
            writing_ = true;
            lock.unlock();
            const int error = write_all(fd_, buffer);
            if (error == 0) progress_.add(buffer.size());
            lock.lock();
            writing_ = false;
            free_.push_back(std::move(buffer));
            if (error != 0) {
                error_ = error;
                queued_.clear();
            }
            changed_.notify_all();
        }
    }

    const int fd_;
    ProgressCounter& progress_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> free_;
    std::deque<std::string> queued_;
    bool writing_ = false;
    bool stopping_ = false;
    bool started_ = false;
    bool first_written_ = false;
    bool inline_ = false;  // no helper: each write on the calling thread
    int error_ = 0;
    HelperTeam helpers_;
};

// Chunks a download may have waiting for the disk: 4 MiB.
constexpr std::size_t download_write_depth = 16;

Result<std::size_t> read_local(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return make_error(os_error_text(errno));
    }
}

// An upload's local reads, on a thread of their own, up to `depth` chunks of at most 256 KiB ahead
// of the sending, in buffers made as the reads need them. A file of a few chunks is read on the
// calling thread: a helper started for each would cost more than its reads.
class BackgroundFileReader {
public:
    BackgroundFileReader(int fd, std::uint64_t size, std::size_t depth, const TaskContext& task) : fd_(fd), helpers_(task) {
        free_.resize(depth);
        inline_ = size <= read_inline_up_to || !helpers_.start([this] { run(); });
    }
    ~BackgroundFileReader() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        helpers_.join();
    }
    BackgroundFileReader(const BackgroundFileReader&) = delete;
    BackgroundFileReader& operator=(const BackgroundFileReader&) = delete;

    // The next chunk of the file, valid until the next call; empty at its end; the system's text of
    // a failed read once the chunks before it have been taken.
    Result<std::string_view> next() {
        if (inline_) {
            if (!current_.data) current_.data = std::make_unique_for_overwrite<char[]>(transfer_chunk);
            Result<std::size_t> n = read_local(fd_, current_.data.get(), transfer_chunk);
            if (!n.ok()) return make_error(n.error());
            return std::string_view(current_.data.get(), *n);
        }
        std::unique_lock lock(mutex_);
        if (current_.data) free_.push_back(std::move(current_.data));
        changed_.notify_all();
        changed_.wait(lock, [&] { return !filled_.empty() || ended_; });
        if (filled_.empty()) {
            if (!error_.empty()) return make_error(error_);
            return std::string_view();
        }
        current_ = std::move(filled_.front());
        filled_.pop_front();
        return std::string_view(current_.data.get(), current_.size);
    }

private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            Chunk chunk{std::move(free_.back()), 0};
            free_.pop_back();
            lock.unlock();
            if (!chunk.data) chunk.data = std::make_unique_for_overwrite<char[]>(transfer_chunk);
            Result<std::size_t> n = read_local(fd_, chunk.data.get(), transfer_chunk);
            lock.lock();
            if (!n.ok() || *n == 0) {
                if (!n.ok()) error_ = n.error();
                ended_ = true;
                changed_.notify_all();
                return;
            }
            chunk.size = *n;
            filled_.push_back(std::move(chunk));
            changed_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<char[]>> free_;
    std::deque<Chunk> filled_;
    Chunk current_;
    bool ended_ = false;
    bool stopping_ = false;
    static constexpr std::uint64_t read_inline_up_to = 4 * transfer_chunk;
    bool inline_ = false;  // no helper: each read on the calling thread
    std::string error_;    // of the read that ended the file, if it failed
    HelperTeam helpers_;
};

// Chunks an upload may read ahead: 2 MiB.
constexpr std::size_t upload_read_depth = 8;

// Files from this size up are flushed on the server while they are written, each flush asked once
// this many bytes more were handed over since the last one was asked.
constexpr std::uint64_t flush_behind_from = 32u << 20;
constexpr std::uint64_t flush_behind_step = 8u << 20;

// An upload's file flushed on the server while it is written, through the connection's second
// session: the server serves each session apart, so a flush there holds up no write of the upload,
// and the final fsync on the upload's own handle finds little left to write (a large file flushed
// only at its end keeps the upload waiting for the server's disk for its whole length). Nothing of
// it is waited for but the opening of its handle: an answer is taken once it has come, a failure
// ends the flushing, and the final fsync stays the one that decides.
class FlushBehind {
public:
    FlushBehind(SftpSession* session, std::string_view path) {
        if (!session || !session->features().fsync) return;
        call_.emplace(*session);
        Result<std::string> handle = sftp_open_file(*call_, path, sftp::open_read);
        if (!handle.ok()) {
            call_.reset();
            return;
        }
        handle_ = std::move(handle.value());
    }
    // The flush still under way goes on on the server, its answer dropped; the handle's close goes
    // with the session's next request.
    ~FlushBehind() { stop(true); }
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // Closes the handle now.
    void end() { stop(); }

    // After `bytes` more of the file were handed to the upload's session.
    void handed(std::uint64_t bytes) {
        if (!call_) return;
        since_last_ += bytes;
        if (pending_) {
            std::optional<std::string> answer = call_->take_if_arrived(*pending_);
            if (!answer) return;
            pending_.reset();
            if (!check_write_answer(*call_, std::move(*answer)).ok()) return stop();
        }
        if (since_last_ < flush_behind_step) return;
        const std::uint32_t id = call_->next_id();
        if (!call_->send(id, PacketBuilder(PacketType::Extended, id).string(sftp::ext_fsync).string(handle_).finish()).ok()) return stop();
        pending_ = id;
        since_last_ = 0;
    }

private:
    void stop(bool later = false) {
        if (!call_) return;
        if (pending_) call_->forget(*pending_);
        if (later) {
            sftp_close_handle_later(*call_, handle_);
        } else {
            sftp_close_handle(*call_, handle_);
        }
        call_.reset();
    }

    std::optional<SftpCall> call_;
    std::string handle_;
    std::optional<std::uint32_t> pending_;
    std::uint64_t since_last_ = 0;
};

}  // namespace

namespace {

// The open remote file into `file`, the handle closed after.
TransferResult read_into(SftpCall& call, const std::string& handle, const LocalDownloadFile& file, ProgressCounter& progress,
                         const TaskContext& task) {
    TransferResult result = TransferResult::completed();
    {
        BackgroundFileWriter writer(file.fd, progress, download_write_depth, task);
        SftpFileReader reader(call, handle);
        for (;;) {
            if (task.control().stop_here()) {
                result = TransferResult::canceled();
                break;
            }
            Result<std::string_view> data = reader.read();
            if (!data.ok()) {
                result = TransferResult::failed(data.error());
                break;
            }
            if (data->empty()) {
                if (const int error = writer.finish(); error != 0) result = TransferResult::failed(os_error_text(error));
                break;
            }
            if (const int error = writer.write(*data); error != 0) {
                result = TransferResult::failed(os_error_text(error));
                break;
            }
            if (file.grew) file.grew();
        }
    }
    sftp_close_handle(call, handle);
    return result;
}

}  // namespace

TransferResult SftpBackend::download(std::string_view remote_path, const LocalPath& local_path, ProgressCounter& progress,
                                     const TaskContext& task) {
    SftpCall call(session());
    Result<std::string> handle = sftp_open_file(call, remote_path, sftp::open_read);
    if (!handle.ok()) return TransferResult::failed(handle.error());
    bool in_place = false;
    Result<LocalTemporary> temporary = open_local_destination(local_path, in_place);
    if (!temporary.ok()) {
        sftp_close_handle(call, *handle);
        return TransferResult::failed(temporary.error());
    }
    TransferResult result = read_into(call, *handle, LocalDownloadFile{temporary->fd.get(), &local_path, {}}, progress, task);
    if (result.outcome == TransferOutcome::Completed) {
        if (!in_place) keep_permissions_of(local_path, temporary->fd.get());
        if (in_place ? temporary->fd.close() != 0
                     : place_by_rename(temporary->fd, AT_FDCWD, temporary->path.c_str(), local_path.c_str(), true) != 0) {
            result = TransferResult::failed(os_error_text(errno));
        } else {
            return result;
        }
    }
    temporary->fd.reset();
    ::unlink(temporary->path.c_str());
    return result;
}

TransferResult SftpBackend::download_into(std::string_view remote_path, const LocalDownloadFile& file, ProgressCounter& progress,
                                          const TaskContext& task) {
    SftpCall call(session());
    Result<std::string> handle = sftp_open_file(call, remote_path, sftp::open_read);
    if (!handle.ok()) return TransferResult::failed(handle.error());
    return read_into(call, *handle, file, progress, task);
}

SftpSession* SftpBackend::flush_session(SftpCall& call) {
    if (!flush_session_ && !flush_session_refused_) {
        std::unique_ptr<SftpTransport> transport = call.open_sibling_transport();
        if (transport) {
            Result<std::unique_ptr<SftpSession>> started = SftpSession::start(std::move(transport), session_->response_timeout());
            if (started.ok()) flush_session_ = std::move(started.value());
        }
        flush_session_refused_ = !flush_session_;
    }
    return flush_session_.get();
}

TransferResult SftpBackend::upload_file(const LocalPath& local_path, std::string_view remote_path, ProgressCounter& progress,
                                        const TaskContext& task, UploadCreate create) {
    Result<UniqueFd> source = open_regular_file(local_path);
    if (!source.ok()) return TransferResult::failed(source.error());

    SftpCall call(session());
    // A new file (a transfer job's temporary) is written in place, never over an existing item;
    // another goes through a temporary of its own where the server renames over a name.
    const std::string_view name = split_remote_path(remote_path).second;
    const bool callers_temporary = create == UploadCreate::New;
    const bool through_temporary = !callers_temporary && call.features().posix_rename && !name.empty();
    std::string written_path(remote_path);
    std::uint32_t flags = sftp::open_write | sftp::open_create | sftp::open_truncate;
    if (callers_temporary) flags = sftp::open_write | sftp::open_create | sftp::open_exclusive;
    if (through_temporary) {
        written_path = std::string(split_remote_path(remote_path).first) + transfer_temporary_name(name);
        flags |= sftp::open_exclusive;
    }
    Result<std::string> handle = sftp_open_file(call, written_path, flags);
    if (!handle.ok()) return TransferResult::failed(handle.error());

    struct stat source_info {};
    // A size the status cannot give reads as a large file would (ahead, on a helper).
    const std::uint64_t source_size = ::fstat(source->get(), &source_info) == 0 ? static_cast<std::uint64_t>(source_info.st_size) : UINT64_MAX;
    const bool flushed_behind = call.features().fsync && source_size != UINT64_MAX && source_size >= flush_behind_from;

    TransferResult result = TransferResult::completed();
    {
        FlushBehind flusher(flushed_behind ? flush_session(call) : nullptr, written_path);
        BackgroundFileReader reader(source->get(), source_size, upload_read_depth, task);
        SftpFileWriter writer(call, *handle);
        for (;;) {
            if (task.control().stop_here()) {
                result = TransferResult::canceled();
                break;
            }
            Result<std::string_view> chunk = reader.next();
            if (!chunk.ok()) {
                result = TransferResult::failed(chunk.error());
                break;
            }
            if (chunk->empty()) break;
            if (Status sent = writer.write(*chunk); !sent.ok()) {
                result = TransferResult::failed(sent.error());
                break;
            }
            progress.add(chunk->size());
            flusher.handed(chunk->size());
        }
        if (result.outcome == TransferOutcome::Completed) {
            if (Status answered = writer.finish(); !answered.ok()) result = TransferResult::failed(answered.error());
        }
        flusher.end();
    }
    if (result.outcome == TransferOutcome::Completed && call.features().fsync) {
        const std::uint32_t id = call.next_id();
        if (Status synced =
                extended_status_request(call, id, PacketBuilder(PacketType::Extended, id).string(sftp::ext_fsync).string(*handle).finish());
            !synced.ok()) {
            result = TransferResult::failed(synced.error());
        }
    }
    sftp_close_handle(call, *handle);

    if (result.outcome == TransferOutcome::Completed && through_temporary) {
        const std::uint32_t id = call.next_id();
        if (Status renamed = extended_status_request(
                call, id,
                PacketBuilder(PacketType::Extended, id).string(sftp::ext_posix_rename).string(written_path).string(remote_path).finish());
            !renamed.ok()) {
            result = TransferResult::failed(renamed.error());
        }
    }
    if (result.outcome != TransferOutcome::Completed) remove_remote_quietly(call, written_path);
    return result;
}

namespace {

// A remote file read as it goes: the session is held from the opening to the end of the stream.
class SftpReadStream final : public RemoteReader {
public:
    explicit SftpReadStream(SftpSession& session) : call_(session) {}
    ~SftpReadStream() override {
        reader_.reset();  // READs still unanswered are forgotten
        if (!handle_.empty()) sftp_close_handle_later(call_, handle_);
    }
    Status open(std::string_view path) {
        Result<std::string> handle = sftp_open_file(call_, path, sftp::open_read);
        if (!handle.ok()) return make_error(handle.error());
        handle_ = std::move(handle.value());
        reader_.emplace(call_, handle_);
        return {};
    }
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        if (rest_.empty()) {
            Result<std::string_view> next = reader_->read();
            if (!next.ok()) return make_error(next.error());
            rest_ = *next;
            if (rest_.empty()) return std::size_t{0};
        }
        const std::size_t n = std::min(size, rest_.size());
        std::copy_n(rest_.data(), n, buffer);
        rest_.remove_prefix(n);
        return n;
    }

private:
    SftpCall call_;
    std::string handle_;
    std::optional<SftpFileReader> reader_;
    std::string_view rest_;  // of the last answer, not yet handed on
};

// A remote file written as it goes; whole on the server once finish() succeeded.
class SftpWriteStream final : public RemoteWriter {
public:
    explicit SftpWriteStream(SftpSession& session) : call_(session) {}
    ~SftpWriteStream() override {
        writer_.reset();  // answers still awaited are forgotten
        if (!handle_.empty()) sftp_close_handle_later(call_, handle_);
    }
    Status open(std::string_view path, UploadCreate create) {
        // A new file (a caller's temporary) is never made over an existing item.
        const std::uint32_t flags =
            sftp::open_write | sftp::open_create | (create == UploadCreate::New ? sftp::open_exclusive : sftp::open_truncate);
        Result<std::string> handle = sftp_open_file(call_, path, flags);
        if (!handle.ok()) return make_error(handle.error());
        handle_ = std::move(handle.value());
        writer_.emplace(call_, handle_);
        return {};
    }
    Status write(std::string_view bytes) override {
        if (!writer_) return make_error(std::string(sftp::text_session_closed));
        return writer_->write(bytes);
    }
    Status finish() override {
        if (!writer_) return make_error(std::string(sftp::text_session_closed));
        Status answered = writer_->finish();
        writer_.reset();
        if (answered.ok() && call_.features().fsync) {
            const std::uint32_t id = call_.next_id();
            answered =
                extended_status_request(call_, id, PacketBuilder(PacketType::Extended, id).string(sftp::ext_fsync).string(handle_).finish());
        }
        sftp_close_handle(call_, handle_);
        handle_.clear();
        return answered;
    }

private:
    SftpCall call_;
    std::string handle_;
    std::optional<SftpFileWriter> writer_;
};

}  // namespace

Result<std::unique_ptr<RemoteReader>> SftpBackend::open_read(std::string_view remote_path) {
    auto stream = std::make_unique<SftpReadStream>(session());
    if (Status opened = stream->open(remote_path); !opened.ok()) return make_error(opened.error());
    return std::unique_ptr<RemoteReader>(std::move(stream));
}

Result<std::unique_ptr<RemoteWriter>> SftpBackend::open_write(std::string_view remote_path, UploadCreate create) {
    auto stream = std::make_unique<SftpWriteStream>(session());
    if (Status opened = stream->open(remote_path, create); !opened.ok()) return make_error(opened.error());
    return std::unique_ptr<RemoteWriter>(std::move(stream));
}

}  // namespace quennel
