#include "quennelops/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>

#include "quennelops/os_error.h"
#include "worker_texts.h"

namespace quennelops {

namespace {

constexpr std::size_t buffer_size = 1 << 20;
constexpr std::size_t kernel_chunk = 16 << 20;
// Files at least this large that must reach the disk are flushed on their own, with their writeback
// started while copying.
constexpr std::uint64_t own_flush_size = 8 << 20;

std::atomic<std::uint64_t> temp_counter{0};
const pid_t process_id = ::getpid();

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

PathString parent_of(const PathString& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

enum class DataStatus { Ok, Failed, Interrupted };

struct DataResult {
    DataStatus status = DataStatus::Ok;
    int error = 0;
};

bool write_all(const FileSystemCalls& fs, int fd, const std::uint8_t* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = fs.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// Through a buffer of our own: needed when the source's digest is computed on the way.
DataResult copy_through_buffer(const FileSystemCalls& fs, int in, int out, bool writeback,
                               const StageOptions& options, Sha256* sha) {
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
    std::uint64_t copied = 0;
    std::uint64_t since_check = 0;
    std::uint64_t since_writeback = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), buffer_size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {DataStatus::Failed, errno};
        }
        if (sha) sha->update(buffer.get(), static_cast<std::size_t>(n));
        int error = 0;
        if (!write_all(fs, out, buffer.get(), static_cast<std::size_t>(n), error)) return {DataStatus::Failed, error};
        copied += static_cast<std::uint64_t>(n);
        since_check += static_cast<std::uint64_t>(n);
        since_writeback += static_cast<std::uint64_t>(n);
        if (writeback && since_writeback >= kernel_chunk) {
            start_writeback(out, copied - since_writeback, since_writeback);
            since_writeback = 0;
        }
        if (since_check >= kernel_chunk) {
            since_check = 0;
            if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0};
        }
    }
    return {};
}

// `writeback` starts writing the copy out while copying: for a large file that is to be flushed or
// read back from storage.
DataResult copy_data(const FileSystemCalls& fs, int in, int out, std::uint64_t size, bool writeback,
                     const StageOptions& options, Sha256* sha) {
    if (sha) return copy_through_buffer(fs, in, out, writeback, options, sha);
    // A file system that cannot share blocks is remembered, so that it is not asked for every file.
    thread_local std::uint64_t no_clone_device = ~0ull;
    struct stat out_st;
    const std::uint64_t device = ::fstat(out, &out_st) == 0 ? static_cast<std::uint64_t>(out_st.st_dev) : ~0ull;
    if (size > 0 && device != no_clone_device) {
        if (fs.clone_file(in, out) == 0) return {};
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS) no_clone_device = device;
    }
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t n = fs.copy_file_range(in, out, kernel_chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (copied == 0 && (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
                                error == EPERM || error == EBADF || error == ETXTBSY)) {
                return copy_through_buffer(fs, in, out, writeback, options, nullptr);
            }
            return {DataStatus::Failed, error};
        }
        if (n == 0) {
            // Some file systems report nothing for files whose size they do not know.
            if (copied == 0 && size > 0) return copy_through_buffer(fs, in, out, writeback, options, nullptr);
            break;
        }
        if (writeback) start_writeback(out, copied, static_cast<std::uint64_t>(n));
        copied += static_cast<std::uint64_t>(n);
        if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0};
    }
    return {};
}

StageResult failed(StageResult r, std::string error) {
    r.status = StageResult::Status::Failed;
    r.error = std::move(error);
    return r;
}

std::uint64_t device_of_link(const PathString& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

StageResult stage_link(const FileSystemCalls& fs, StageResult r, const struct stat& st) {
    (void)fs;
    std::string link_target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlink(r.file.source.c_str(), link_target.data(), link_target.size());
        if (n < 0) return failed(std::move(r), os_error_text(errno));
        if (static_cast<std::size_t>(n) < link_target.size()) {
            link_target.resize(static_cast<std::size_t>(n));
            break;
        }
        link_target.resize(link_target.size() * 2);
    }
    for (int attempt = 0;; ++attempt) {
        r.file.temp_path = temporary_copy_path(r.file.target);
        if (::symlink(link_target.c_str(), r.file.temp_path.c_str()) == 0) break;
        if (errno != EEXIST || attempt >= 100) return failed(std::move(r), os_error_text(errno));
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, r.file.temp_path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    r.file.device = device_of_link(r.file.temp_path);
    r.status = StageResult::Status::Staged;
    return r;
}

}  // namespace

PathString temporary_copy_path(const PathString& target) {
    const std::size_t slash = target.rfind('/');
    const PathString folder = slash == PathString::npos ? PathString() : target.substr(0, slash + 1);
    std::string name = slash == PathString::npos ? target : target.substr(slash + 1);
    // Room for the suffix within the 255 bytes of a name, cut at a character boundary.
    if (name.size() > 200) {
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return folder + "." + name + ".quennel-tmp-" + std::to_string(process_id) + "-" +
           std::to_string(temp_counter.fetch_add(1) + 1);
}

StageResult stage_copy(const FileSystemCalls& fs, const PathString& source, const PathString& target,
                       const StageOptions& options) {
    StageResult r;
    r.file.source = source;
    r.file.target = target;
    r.file.replace = options.replace;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return failed(std::move(r), os_error_text(errno));
    if (S_ISLNK(st.st_mode)) return stage_link(fs, std::move(r), st);
    if (!S_ISREG(st.st_mode)) return failed(std::move(r), texts::not_regular_file());

    Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return failed(std::move(r), os_error_text(errno));
    if (::fstat(in.fd, &st) != 0) return failed(std::move(r), os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return failed(std::move(r), texts::not_regular_file());
    if (st.st_size >= static_cast<off_t>(buffer_size)) ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Fd out;
    for (int attempt = 0;; ++attempt) {
        r.file.temp_path = temporary_copy_path(target);
        out.fd = ::open(r.file.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd >= 0) break;
        if (errno != EEXIST || attempt >= 100) return failed(std::move(r), os_error_text(errno));
    }
    auto abandon = [&](StageResult res, std::string error, StageResult::Status status) {
        out.reset();
        ::unlink(res.file.temp_path.c_str());
        res.file.temp_path.clear();
        res.status = status;
        res.error = std::move(error);
        return res;
    };

    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::unique_ptr<Sha256> sha = options.hash_source ? std::make_unique<Sha256>() : nullptr;
    const bool own_flush = options.durable && size >= own_flush_size;
    const bool writeback = size >= own_flush_size && (options.durable || options.hash_source);
    const DataResult data = copy_data(fs, in.fd, out.fd, size, writeback, options, sha.get());
    if (data.status == DataStatus::Interrupted) return abandon(std::move(r), {}, StageResult::Status::Interrupted);
    if (data.status == DataStatus::Failed) return abandon(std::move(r), os_error_text(data.error), StageResult::Status::Failed);

    ::fchmod(out.fd, st.st_mode & 0777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.fd, times);
    struct stat written;
    if (::fstat(out.fd, &written) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
    r.file.device = static_cast<std::uint64_t>(written.st_dev);
    r.file.size = static_cast<std::uint64_t>(written.st_size);
    if (own_flush) {
        if (fs.fsync(out.fd) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
        r.file.flushed = true;
    }
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        out.fd = -1;
        return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
    }
    if (sha) r.file.source_digest = sha->finish();
    r.status = StageResult::Status::Staged;
    return r;
}

CommitBatch::CommitBatch(const FileSystemCalls& fs) : CommitBatch(fs, Limits{}) {}

CommitBatch::CommitBatch(const FileSystemCalls& fs, Limits limits) : fs_(fs), limits_(limits) {}

CommitBatch::~CommitBatch() {
    for (const Pending& p : pending_) ::unlink(p.file.temp_path.c_str());
}

void CommitBatch::add(StagedFile file, Done done) {
    if (pending_.empty()) first_added_ = std::chrono::steady_clock::now();
    pending_bytes_ += file.size;
    pending_.push_back(Pending{std::move(file), std::move(done)});
}

bool CommitBatch::due() const {
    if (pending_.empty()) return false;
    return pending_.size() >= limits_.max_files || pending_bytes_ >= limits_.max_bytes ||
           std::chrono::steady_clock::now() - first_added_ >= limits_.max_age;
}

bool CommitBatch::holds_target(const PathString& target) const {
    for (const Pending& p : pending_) {
        if (p.file.target == target) return true;
    }
    return false;
}

void CommitBatch::commit() {
    if (pending_.empty()) return;
    std::vector<Pending> batch = std::move(pending_);
    pending_.clear();
    pending_bytes_ = 0;
    std::vector<CommitOutcome> outcomes(batch.size());
    std::vector<bool> staged(batch.size(), true);  // the temporary file is still there

    auto fail = [&](std::size_t i, const PathString& path, std::string error) {
        outcomes[i] = CommitOutcome{false, path, std::move(error)};
        if (staged[i]) ::unlink(batch[i].file.temp_path.c_str());
        staged[i] = false;
    };
    // One flush per file system, through a folder of that file system.
    auto flush_devices = [&](const std::vector<std::size_t>& indices, auto folder_of, auto on_failure) {
        std::map<std::uint64_t, std::vector<std::size_t>> by_device;
        for (std::size_t i : indices) by_device[batch[i].file.device].push_back(i);
        for (auto& [device, members] : by_device) {
            Fd folder(::open(folder_of(batch[members.front()].file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const int result = folder.fd < 0 ? -1 : fs_.syncfs(folder.fd);
            if (result != 0) {
                const std::string error = os_error_text(errno);
                for (std::size_t i : members) on_failure(i, error);
            }
        }
    };

    // 1. A file that replaces a target reaches the disk before its rename: a crash keeps either the
    // old target or the whole new one. A new name risks nothing and is not flushed.
    std::vector<std::size_t> to_flush;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].file.replace && !batch[i].file.flushed) to_flush.push_back(i);
    }
    flush_devices(to_flush, [](const StagedFile& f) { return parent_of(f.temp_path); },
                  [&](std::size_t i, const std::string& error) { fail(i, batch[i].file.source, error); });

    // 2. Each temporary file takes the target's name in one step.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!staged[i]) continue;
        const StagedFile& f = batch[i].file;
        if (fs_.rename(f.temp_path.c_str(), f.target.c_str(), f.replace) != 0) {
            fail(i, f.source, os_error_text(errno));
        } else {
            staged[i] = false;
        }
    }

    // 3. Moves: the source goes only once its copy and the rename are on disk and the copy is checked.
    std::vector<std::size_t> removals;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (outcomes[i].ok && batch[i].file.remove_source) removals.push_back(i);
    }
    std::vector<bool> removable(batch.size(), true);
    flush_devices(removals, [](const StagedFile& f) { return parent_of(f.target); },
                  [&](std::size_t i, const std::string& error) {
                      outcomes[i] = CommitOutcome{false, batch[i].file.source, error};
                      removable[i] = false;
                  });
    for (std::size_t i : removals) {
        if (!removable[i]) continue;
        const StagedFile& f = batch[i].file;
        if (f.verify && f.source_digest) {
            auto digest = sha256_file_from_disk(f.target);
            if (!digest) {
                outcomes[i] = CommitOutcome{false, f.target, texts::could_not_verify() + digest.error()};
                continue;
            }
            if (*digest != *f.source_digest) {
                outcomes[i] = CommitOutcome{false, f.target, texts::verification_failed()};
                continue;
            }
        }
        if (fs_.unlink(f.source.c_str()) != 0) {
            outcomes[i] = CommitOutcome{false, f.source, os_error_text(errno)};
        }
    }

    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].done) batch[i].done(batch[i].file, outcomes[i]);
    }
}

}  // namespace quennelops
