#include "quennelops/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "core/path_text.h"
#include "platform/local_files.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

// Index of this file:
// [SECTION] File-system calls
// [SECTION] Open folders
// [SECTION] Staging a copy
// [SECTION] Committing staged copies

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] File-system calls
//-----------------------------------------------------------------------------

namespace {

int rename_file(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
    if (replace) return ::renameat(from_folder, from, to_folder, to);
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name.
    if (::linkat(from_folder, from, to_folder, to, 0) == 0) {
        ::unlinkat(from_folder, from, 0);
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st;
    if (::fstatat(to_folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(from_folder, from, to_folder, to);
}

}  // namespace

const FileSystemCalls& real_file_system_calls() {
    static const FileSystemCalls calls{
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int in, int out, std::size_t size) { return ::copy_file_range(in, nullptr, out, nullptr, size, 0); },
        [](int in, int out) { return ::ioctl(out, FICLONE, in); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::syncfs(fd); },
        rename_file,
        [](const char* path) { return ::unlink(path); },
        [](const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); },
    };
    return calls;
}

//-----------------------------------------------------------------------------
// [SECTION] Open folders
//-----------------------------------------------------------------------------

std::shared_ptr<const OpenFolder> OpenFolder::open(const PathString& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::shared_ptr<const OpenFolder>(new OpenFolder(fd, path));
}

const char* OpenFolder::name_of(const PathString& path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos || slash + 1 == path.size() || quennel::path_text_parent(path) != path_) return nullptr;
    return path.c_str() + slash + 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Staging a copy
//-----------------------------------------------------------------------------

namespace {

constexpr std::size_t buffer_size = 1 << 20;
constexpr std::size_t kernel_chunk = 16 << 20;
// Files at least this large that must reach the disk are flushed on their own, with their writeback
// started while copying.
constexpr std::uint64_t own_flush_size = 8 << 20;

std::atomic<std::uint64_t> temp_counter{0};
const pid_t process_id = ::getpid();

PathString parent_of(const PathString& path) { return PathString(quennel::path_text_parent(path, ".")); }

enum class DataStatus { Ok, Failed, Interrupted };

struct DataResult {
    DataStatus status = DataStatus::Ok;
    int error = 0;
    std::uint64_t copied = 0;
};

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// What a copy of a file of `size` bytes (its size when opened) needs to know. The copy stops at
// that size, which saves asking for an end of file; a size of 0 copies up to the end of file (some
// file systems report 0 for files whose size they do not know).
struct DataJob {
    int in = -1;
    int out = -1;
    std::uint64_t size = 0;
    std::uint64_t source_device = 0;  // the file system of `in`
    std::uint64_t device = 0;         // the file system of `out`
    bool writeback = false;           // writes the copy out while copying
};

// Through a buffer of our own: needed when the source's digest is computed on the way.
DataResult copy_through_buffer(const FileSystemCalls& fs, const DataJob& job, const StageOptions& options, Sha256* sha) {
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
    DataResult result;
    std::uint64_t since_check = 0;
    std::uint64_t since_writeback = 0;
    while (job.size == 0 || result.copied < job.size) {
        const ssize_t n = ::read(job.in, buffer.get(), buffer_size);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {DataStatus::Failed, errno, result.copied};
        }
        if (sha) sha->update(buffer.get(), static_cast<std::size_t>(n));
        if (const int error = quennel::write_all(fs.write, job.out, buffer.get(), static_cast<std::size_t>(n))) {
            return {DataStatus::Failed, error, result.copied};
        }
        result.copied += static_cast<std::uint64_t>(n);
        since_check += static_cast<std::uint64_t>(n);
        since_writeback += static_cast<std::uint64_t>(n);
        if (job.writeback && since_writeback >= kernel_chunk) {
            start_writeback(job.out, result.copied - since_writeback, since_writeback);
            since_writeback = 0;
        }
        if (since_check >= kernel_chunk) {
            since_check = 0;
            if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0, result.copied};
        }
    }
    if (job.writeback && since_writeback > 0) start_writeback(job.out, result.copied - since_writeback, since_writeback);
    return result;
}

DataResult copy_data(const FileSystemCalls& fs, const DataJob& job, const StageOptions& options, Sha256* sha) {
    if (sha) return copy_through_buffer(fs, job, options, sha);
    // A pair of file systems that cannot share blocks is remembered, so that it is not asked for
    // every file.
    thread_local std::pair<std::uint64_t, std::uint64_t> no_clone{~0ull, ~0ull};
    const std::pair<std::uint64_t, std::uint64_t> devices{job.source_device, job.device};
    if (job.size > 0 && devices != no_clone) {
        if (fs.clone_file(job.in, job.out) == 0) return {DataStatus::Ok, 0, job.size};
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS || errno == EXDEV) no_clone = devices;
    }
    DataResult result;
    while (job.size == 0 || result.copied < job.size) {
        const ssize_t n = fs.copy_file_range(job.in, job.out, kernel_chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (result.copied == 0 && (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
                                       error == EPERM || error == EBADF || error == ETXTBSY)) {
                return copy_through_buffer(fs, job, options, nullptr);
            }
            return {DataStatus::Failed, error, result.copied};
        }
        if (n == 0) {
            // Some file systems report nothing for files whose size they do not know.
            if (result.copied == 0 && job.size > 0) return copy_through_buffer(fs, job, options, nullptr);
            break;
        }
        if (job.writeback) start_writeback(job.out, result.copied, static_cast<std::uint64_t>(n));
        result.copied += static_cast<std::uint64_t>(n);
        if (job.size > 0 && result.copied >= job.size) break;
        if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0, result.copied};
    }
    return result;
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

// The temporary file takes the target's name.
int rename_to_target(const FileSystemCalls& fs, const StagedFile& f) {
    const int at = f.target_folder ? f.target_folder->fd() : AT_FDCWD;
    const char* from = f.target_folder ? f.target_folder->name_of(f.temp_path) : f.temp_path.c_str();
    const char* to = f.target_folder ? f.target_folder->name_of(f.target) : f.target.c_str();
    return fs.rename(at, from, at, to, f.replace);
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
    // Anything but a regular file is recognised before it is opened (opening a device may act on it).
    if (!options.known_regular) {
        if (::lstat(source.c_str(), &st) != 0) return failed(std::move(r), os_error_text(errno));
        if (S_ISLNK(st.st_mode)) return stage_link(fs, std::move(r), st);
        if (!S_ISREG(st.st_mode)) return failed(std::move(r), std::string(quennelops::tr(texts::not_regular_file)));
    }

    const char* source_name = options.source_folder ? options.source_folder->name_of(source) : nullptr;
    const int source_at = source_name ? options.source_folder->fd() : AT_FDCWD;
    quennel::UniqueFd in(::openat(source_at, source_name ? source_name : source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid()) {
        // Replaced by a link since the caller looked.
        if (errno == ELOOP && options.known_regular) {
            StageOptions again = options;
            again.known_regular = false;
            return stage_copy(fs, source, target, again);
        }
        return failed(std::move(r), os_error_text(errno));
    }
    if (::fstat(in.get(), &st) != 0) return failed(std::move(r), os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return failed(std::move(r), std::string(quennelops::tr(texts::not_regular_file)));
    if (st.st_size >= static_cast<off_t>(buffer_size)) ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Created with the source's permission bits; the umask or a default ACL of the folder may take
    // some away, which the fstat below shows.
    const mode_t mode = st.st_mode & 0777;
    if (options.target_folder && options.target_folder->name_of(target)) r.file.target_folder = options.target_folder;
    const int target_at = r.file.target_folder ? r.file.target_folder->fd() : AT_FDCWD;
    quennel::UniqueFd out;
    for (int attempt = 0;; ++attempt) {
        r.file.temp_path = temporary_copy_path(target);
        const char* temp = r.file.target_folder ? r.file.target_folder->name_of(r.file.temp_path) : r.file.temp_path.c_str();
        out.reset(::openat(target_at, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (out.valid()) break;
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
    struct stat created;
    if (::fstat(out.get(), &created) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);

    DataJob job;
    job.in = in.get();
    job.out = out.get();
    job.size = static_cast<std::uint64_t>(st.st_size);
    job.source_device = static_cast<std::uint64_t>(st.st_dev);
    job.device = static_cast<std::uint64_t>(created.st_dev);
    // A large file to be flushed, and any copy to be read back from storage (hash_source), start
    // writing out at once: the disk works while the copying goes on.
    const bool own_flush = options.durable && job.size >= own_flush_size;
    job.writeback = own_flush || options.hash_source;
    std::unique_ptr<Sha256> sha = options.hash_source ? std::make_unique<Sha256>() : nullptr;
    const DataResult data = copy_data(fs, job, options, sha.get());
    if (data.status == DataStatus::Interrupted) return abandon(std::move(r), {}, StageResult::Status::Interrupted);
    if (data.status == DataStatus::Failed) return abandon(std::move(r), os_error_text(data.error), StageResult::Status::Failed);

    if ((created.st_mode & 07777) != mode) ::fchmod(out.get(), mode);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    r.file.device = job.device;
    r.file.size = data.copied;
    if (own_flush) {
        if (fs.fsync(out.get()) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
        r.file.flushed = true;
    }
    // After an interrupted close the descriptor is closed all the same.
    if (out.close() != 0 && errno != EINTR) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
    if (sha) r.file.source_digest = sha->finish();
    r.status = StageResult::Status::Staged;
    return r;
}

//-----------------------------------------------------------------------------
// [SECTION] Committing staged copies
//-----------------------------------------------------------------------------

CommitOutcome commit_unflushed(const FileSystemCalls& fs, StagedFile& file) {
    CommitOutcome outcome;
    if (rename_to_target(fs, file) != 0) {
        outcome = CommitOutcome{false, file.source, os_error_text(errno)};
        ::unlink(file.temp_path.c_str());
    }
    file.temp_path.clear();
    return outcome;
}

CommitBatch::CommitBatch(const FileSystemCalls& fs) : CommitBatch(fs, Limits{}) {}

CommitBatch::CommitBatch(const FileSystemCalls& fs, Limits limits) : fs_(fs), limits_(limits) {}

CommitBatch::~CommitBatch() {
    for (const Pending& p : pending_) ::unlink(p.file.temp_path.c_str());
}

void CommitBatch::add(StagedFile file, Done done) {
    if (pending_.empty()) first_added_ = std::chrono::steady_clock::now();
    pending_bytes_ += file.size;
    pending_targets_.insert(file.target);
    pending_.push_back(Pending{std::move(file), std::move(done)});
}

bool CommitBatch::due() const {
    if (pending_.empty()) return false;
    return pending_.size() >= limits_.max_files || pending_bytes_ >= limits_.max_bytes ||
           std::chrono::steady_clock::now() - first_added_ >= limits_.max_age;
}

bool CommitBatch::holds_target(const PathString& target) const { return pending_targets_.count(target) > 0; }

void CommitBatch::commit() {
    if (pending_.empty()) return;
    std::vector<Pending> batch = std::move(pending_);
    pending_.clear();
    pending_targets_.clear();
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
            const quennel::UniqueFd folder(::open(folder_of(batch[members.front()].file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const int result = folder.valid() ? fs_.syncfs(folder.get()) : -1;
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
        if (rename_to_target(fs_, f) != 0) {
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
            auto digest = sha256_file_from_disk(f.target, fs_);
            if (!digest) {
                outcomes[i] = CommitOutcome{false, f.target, std::string(quennelops::tr(texts::could_not_verify)) + digest.error()};
                continue;
            }
            if (*digest != *f.source_digest) {
                outcomes[i] = CommitOutcome{false, f.target, std::string(quennelops::tr(texts::verification_failed))};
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
