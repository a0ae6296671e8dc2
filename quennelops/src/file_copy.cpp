#include "quennelops/file_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/path_text.h"
#include "core/temporary_names.h"
#include "core/unicode_text.h"
#include "platform/dir_reader.h"
#include "platform/local_files.h"
#include "platform/own_files.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

// Index of this file:
// [SECTION] Paths of any length
// [SECTION] File-system calls
// [SECTION] Open folders
// [SECTION] Staging a copy
// [SECTION] Committing staged copies
// [SECTION] Temporary files of ended processes

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Paths of any length
//-----------------------------------------------------------------------------

int open_any_length(const PathString& path, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    if (path.size() < PATH_MAX) return ::open(path.c_str(), flags, mode);
    quennel::UniqueFd folder;
    int at = AT_FDCWD;
    std::size_t pos = 0;
    PathString part;
    while (path.size() - pos >= PATH_MAX) {
        // The longest run of whole components that one lookup takes.
        const std::size_t cut = path.rfind('/', pos + PATH_MAX - 2);
        if (cut == PathString::npos || cut < pos) {
            errno = ENAMETOOLONG;
            return -1;
        }
        part.assign(path, pos, cut - pos);
        if (part.empty()) part.assign(1, '/');
        const int fd = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        folder.reset(fd);
        at = fd;
        pos = cut + 1;
        while (pos < path.size() && path[pos] == '/') ++pos;
    }
    return ::openat(at, path.c_str() + pos, flags, mode);
}

PathAt::PathAt(const PathString& path) : name_(path.c_str()) {
    if (path.size() < PATH_MAX) return;
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos || slash == 0) return;
    const int fd = open_any_length(path.substr(0, slash), O_PATH | O_DIRECTORY);
    if (fd < 0) return;
    folder_.reset(fd);
    dir_ = fd;
    name_ = path.c_str() + slash + 1;
}

namespace {

FileState state_of(const struct stat& st) {
    return FileState{static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),        static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                     static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

// A name of an *at call given as a path (AT_FDCWD), of any length.
class DeepName {
public:
    DeepName(int& folder, const char*& name) {
        if (folder != AT_FDCWD || std::strlen(name) < PATH_MAX) return;
        text_ = name;
        at_.emplace(text_);
        folder = at_->dir();
        name = at_->name();
    }

private:
    PathString text_;
    std::optional<PathAt> at_;
};

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] File-system calls
//-----------------------------------------------------------------------------

namespace {

int rename_file(int from_folder, const char* from, int to_folder, const char* to, bool replace) {
    const DeepName deep_from(from_folder, from);
    const DeepName deep_to(to_folder, to);
    if (replace) return ::renameat(from_folder, from, to_folder, to);
    return quennel::rename_no_replace_at(from_folder, from, to_folder, to);
}

// By the descriptor itself where the system allows it (root, or since Linux 6.10 whoever opened it),
// else through its /proc link, which is then used from the start.
int link_unnamed_file(int fd, int folder, const char* name) {
    const DeepName deep(folder, name);
    static std::atomic<bool> through_proc{false};
    if (!through_proc.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM) return -1;
    }
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, link, folder, name, AT_SYMLINK_FOLLOW) != 0) return -1;
    through_proc.store(true, std::memory_order_relaxed);
    return 0;
}

int unlink_file(const char* path) {
    int folder = AT_FDCWD;
    const DeepName deep(folder, path);
    return ::unlinkat(folder, path, 0);
}

}  // namespace

const FileSystemCalls& real_file_system_calls() {
    static const FileSystemCalls calls{
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int in, off_t* in_offset, int out, off_t* out_offset, std::size_t size) {
            return ::copy_file_range(in, in_offset, out, out_offset, size, 0);
        },
        [](int in, int out) { return ::ioctl(out, FICLONE, in); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::syncfs(fd); },
        rename_file,
        [](int folder, const char* path, mode_t mode) {
            if (folder == AT_FDCWD) return open_any_length(path, O_TMPFILE | O_WRONLY, mode);
            return ::openat(folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        },
        link_unnamed_file,
        unlink_file,
        [](const char* path) { return open_any_length(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY); },
        [](int fd) { return ::fdatasync(fd); },
    };
    return calls;
}

bool is_remote_file_system(int fd) { return quennel::is_remote_file_system(fd); }

//-----------------------------------------------------------------------------
// [SECTION] Open folders
//-----------------------------------------------------------------------------

std::shared_ptr<const OpenFolder> OpenFolder::open(const PathString& path) {
    const int fd = open_any_length(path, O_PATH | O_DIRECTORY);
    if (fd < 0) return nullptr;
    return std::shared_ptr<const OpenFolder>(new OpenFolder(fd, path));
}

std::shared_ptr<const OpenFolder> OpenFolder::adopt(quennel::UniqueFd fd, PathString path) {
    return std::shared_ptr<const OpenFolder>(new OpenFolder(fd.release(), std::move(path)));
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
// Files at least this large get their room on the target's file system before the copy, and from
// twice this size a helper thread copies their second half at the same time.
constexpr std::uint64_t preallocated_size = 8 << 20;
constexpr std::uint64_t split_size = 128 << 20;
// A file with fewer blocks than its size holds holes, which the copy keeps.
constexpr std::uint64_t sparse_check_size = 64 << 10;

std::atomic<std::uint64_t> temp_counter{0};
// Asked each time: a forked child names its temporaries with its own run.
std::string run_tag() {
    static std::mutex mutex;
    static pid_t made_for = 0;
    static std::string tag;
    const std::lock_guard lock(mutex);
    if (made_for != ::getpid()) {
        made_for = ::getpid();
        tag = quennel::own_temporary_tag(quennel::this_run());
    }
    return tag;
}
// The program never changes its user.
const uid_t effective_user = ::geteuid();

PathString parent_of(const PathString& path) { return PathString(quennel::path_text_parent(path, ".")); }

// Where a file of a copy is reached: by its name in an open folder that holds it, else by its path
// (of any length).
class Place {
public:
    Place(const std::shared_ptr<const OpenFolder>& folder, const PathString& path) {
        if (folder) {
            if (const char* name = folder->name_of(path)) {
                dir_ = folder->fd();
                name_ = name;
                return;
            }
        }
        at_.emplace(path);
        dir_ = at_->dir();
        name_ = at_->name();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    int dir() const { return dir_; }
    const char* name() const { return name_; }

private:
    std::optional<PathAt> at_;
    int dir_ = AT_FDCWD;
    const char* name_ = nullptr;
};

void remove_temporary(const StagedFile& file) {
    if (file.temp_path.empty()) return;
    const Place place(file.target_folder, file.temp_path);
    ::unlinkat(place.dir(), place.name(), 0);
}

// A descriptor of the folder holding the file, that a flush of its file system can be asked through.
quennel::UniqueFd folder_for_flush(const std::shared_ptr<const OpenFolder>& folder, const PathString& path) {
    if (folder && folder->name_of(path)) return quennel::UniqueFd(::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return quennel::UniqueFd(open_any_length(parent_of(path), O_RDONLY | O_DIRECTORY));
}

enum class DataStatus { Ok, Failed, Interrupted, Unsupported };

struct DataResult {
    DataStatus status = DataStatus::Ok;
    int error = 0;
    std::uint64_t copied = 0;
};

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

// The errors of a kernel copy that the file systems involved cannot do: the data then goes through
// a buffer of our own.
bool kernel_copy_unsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM || error == EBADF || error == ETXTBSY;
}

// What a copy of a file of `size` bytes (its size when opened) needs to know. The copy reads what
// the file held when it began: never past that size (a file that grows meanwhile is copied to it),
// and less when the file was cut short; a size of 0 copies up to an empty read (some file systems
// report 0 for files whose size they do not know).
struct DataJob {
    int in = -1;
    int out = -1;
    std::uint64_t size = 0;
    std::uint64_t source_device = 0;  // the file system of `in`
    std::uint64_t device = 0;         // the file system of `out`
    bool writeback = false;           // writes the copy out while copying
    bool sparse = false;              // the source holds holes
};

// The most of a read at `copied` bytes in: up to `chunk`, never past the size.
std::size_t wanted_at(const DataJob& job, std::uint64_t copied, std::size_t chunk) {
    if (job.size == 0) return chunk;
    return static_cast<std::size_t>(std::min<std::uint64_t>(chunk, job.size > copied ? job.size - copied : 0));
}

bool all_zero(const std::uint8_t* data, std::size_t size) { return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0); }

// Writes the data at the file's offset, the pages of zeros as holes (the offset moves past them);
// `hole_at_end` tells whether the last page was one. 0 or the errno of a failure.
int write_keeping_holes(const FileSystemCalls& fs, int out, const std::uint8_t* data, std::size_t size, bool& hole_at_end) {
    constexpr std::size_t page = 4096;
    std::size_t pos = 0;
    while (pos < size) {
        const bool zero = all_zero(data + pos, std::min(page, size - pos));
        std::size_t end = std::min(size, pos + page);
        while (end < size && all_zero(data + end, std::min(page, size - end)) == zero) end = std::min(size, end + page);
        if (zero) {
            if (::lseek(out, static_cast<off_t>(end - pos), SEEK_CUR) < 0) return errno;
        } else if (const int error = quennel::write_all(fs.write, out, data + pos, end - pos)) {
            return error;
        }
        hole_at_end = zero;
        pos = end;
    }
    return 0;
}

// Through a buffer of our own, from the files' current offsets: needed when the source's digest is
// computed on the way. Pages of zeros of a sparse source are left as holes.
DataResult copy_through_buffer(const FileSystemCalls& fs, const DataJob& job, const StageOptions& options, Sha256* sha) {
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[buffer_size]);
    DataResult result;
    std::uint64_t since_check = 0;
    std::uint64_t since_writeback = 0;
    bool hole_at_end = false;
    for (;;) {
        const std::size_t wanted = wanted_at(job, result.copied, buffer_size);
        if (wanted == 0) break;
        const ssize_t n = ::read(job.in, buffer.get(), wanted);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return {DataStatus::Failed, errno, result.copied};
        }
        const auto length = static_cast<std::size_t>(n);
        if (sha) sha->update(buffer.get(), length);
        if (job.sparse) {
            if (const int error = write_keeping_holes(fs, job.out, buffer.get(), length, hole_at_end)) {
                return {DataStatus::Failed, error, result.copied};
            }
        } else if (const int error = quennel::write_all(fs.write, job.out, buffer.get(), length)) {
            return {DataStatus::Failed, error, result.copied};
        }
        result.copied += length;
        since_check += length;
        since_writeback += length;
        if (job.writeback && since_writeback >= kernel_chunk) {
            start_writeback(job.out, result.copied - since_writeback, since_writeback);
            since_writeback = 0;
        }
        if (since_check >= kernel_chunk) {
            since_check = 0;
            if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0, result.copied};
        }
    }
    if (hole_at_end && ::ftruncate(job.out, static_cast<off_t>(result.copied)) != 0) return {DataStatus::Failed, errno, result.copied};
    if (job.writeback && since_writeback > 0) start_writeback(job.out, result.copied - since_writeback, since_writeback);
    return result;
}

// Copies [from, to) in the kernel at explicit offsets; `stop` is asked between chunks.
DataResult copy_range(const FileSystemCalls& fs, const DataJob& job, std::uint64_t from, std::uint64_t to, const std::function<bool()>& stop) {
    DataResult result;
    off_t in_offset = static_cast<off_t>(from);
    off_t out_offset = static_cast<off_t>(from);
    while (static_cast<std::uint64_t>(in_offset) < to) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kernel_chunk, to - static_cast<std::uint64_t>(in_offset)));
        const ssize_t n = fs.copy_file_range(job.in, &in_offset, job.out, &out_offset, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {kernel_copy_unsupported(errno) && result.copied == 0 ? DataStatus::Unsupported : DataStatus::Failed, errno, result.copied};
        }
        if (n == 0) break;  // the file was shortened meanwhile
        if (job.writeback) start_writeback(job.out, static_cast<std::uint64_t>(out_offset - n), static_cast<std::uint64_t>(n));
        result.copied += static_cast<std::uint64_t>(n);
        if (stop && stop()) return {DataStatus::Interrupted, 0, result.copied};
    }
    return result;
}

// The data parts of a sparse file, copied at their offsets; the holes between them stay holes.
DataResult copy_sparse(const FileSystemCalls& fs, const DataJob& job, const StageOptions& options) {
    DataResult result;
    off_t offset = 0;
    const auto size = static_cast<off_t>(job.size);
    while (offset < size) {
        const off_t data = ::lseek(job.in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // no data after offset
            return {offset == 0 ? DataStatus::Unsupported : DataStatus::Failed, errno, result.copied};
        }
        if (data >= size) break;
        off_t hole = ::lseek(job.in, data, SEEK_HOLE);
        if (hole < 0) return {DataStatus::Failed, errno, result.copied};
        hole = std::min(hole, size);
        DataResult part = copy_range(fs, job, static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole), options.interrupted);
        if (part.status == DataStatus::Unsupported && result.copied > 0) part.status = DataStatus::Failed;
        if (part.status != DataStatus::Ok) return part;
        result.copied += part.copied;
        offset = hole;
    }
    off_t end = ::lseek(job.in, 0, SEEK_END);
    if (end < 0) return {DataStatus::Failed, errno, result.copied};
    end = std::min(end, size);
    if (::ftruncate(job.out, end) != 0) return {DataStatus::Failed, errno, result.copied};
    result.copied = static_cast<std::uint64_t>(end);
    return result;
}

// Both halves of a large file at once: a helper thread copies the second one. False when no helper
// could be started (nothing is copied then).
std::optional<DataResult> copy_halves(const FileSystemCalls& fs, const DataJob& job, std::uint64_t from, const StageOptions& options) {
    const std::uint64_t middle = from + ((job.size - from) / 2 & ~static_cast<std::uint64_t>((1 << 20) - 1));
    std::atomic<bool> stop{false};
    DataResult second;
    quennel::HelperTeam helper(options.task);
    if (!helper.start([&] { second = copy_range(fs, job, middle, job.size, [&] { return stop.load(); }); })) return std::nullopt;
    DataResult first = copy_range(fs, job, from, middle, [&] {
        if (stop.load() || (options.interrupted && options.interrupted())) {
            stop = true;
            return true;
        }
        return false;
    });
    if (first.status != DataStatus::Ok) stop = true;
    helper.join();
    if (first.status != DataStatus::Ok) return first;
    if (second.status == DataStatus::Unsupported) second.status = DataStatus::Failed;
    if (second.status != DataStatus::Ok) return second;
    return DataResult{DataStatus::Ok, 0, first.copied + second.copied};
}

DataResult copy_data(const FileSystemCalls& fs, const DataJob& job, const StageOptions& options, Sha256* sha) {
    if (sha) return copy_through_buffer(fs, job, options, sha);
    // A pair of file systems that cannot share blocks is remembered, so that it is not asked for
    // every file.
    thread_local std::pair<std::uint64_t, std::uint64_t> no_clone{~0ull, ~0ull};
    const std::pair<std::uint64_t, std::uint64_t> devices{job.source_device, job.device};
    if (job.size > 0 && devices != no_clone) {
        if (fs.clone_file(job.in, job.out) == 0) {
            struct stat cloned;
            if (::fstat(job.out, &cloned) != 0) return {DataStatus::Failed, errno, 0};
            // Grown meanwhile: what it held at the start.
            if (static_cast<std::uint64_t>(cloned.st_size) > job.size) {
                if (::ftruncate(job.out, static_cast<off_t>(job.size)) != 0) return {DataStatus::Failed, errno, 0};
                return {DataStatus::Ok, 0, job.size};
            }
            return {DataStatus::Ok, 0, static_cast<std::uint64_t>(cloned.st_size)};
        }
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == ENOSYS || errno == EXDEV) no_clone = devices;
    }
    if (job.sparse) {
        const DataResult sparse = copy_sparse(fs, job, options);
        if (sparse.status != DataStatus::Unsupported) return sparse;
        if (::lseek(job.in, 0, SEEK_SET) != 0 || ::lseek(job.out, 0, SEEK_SET) != 0) return {DataStatus::Failed, errno, 0};
        return copy_through_buffer(fs, job, options, nullptr);
    }
    // The room first: the file system lays the file out at once (faster), and a full disk shows
    // before any copying. The size stays that of the data written.
    if (job.size >= preallocated_size) ::fallocate(job.out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(job.size));
    DataResult result;
    for (;;) {
        if (result.copied > 0 && job.size >= split_size && result.copied < job.size / 2) {
            if (std::optional<DataResult> halves = copy_halves(fs, job, result.copied, options)) {
                if (halves->status != DataStatus::Ok) {
                    halves->copied += result.copied;
                    return *halves;
                }
                result.copied += halves->copied;
                if (::lseek(job.in, static_cast<off_t>(result.copied), SEEK_SET) < 0 ||
                    ::lseek(job.out, static_cast<off_t>(result.copied), SEEK_SET) < 0) {
                    return {DataStatus::Failed, errno, result.copied};
                }
            }
        }
        const std::size_t wanted = wanted_at(job, result.copied, kernel_chunk);
        if (wanted == 0) break;
        const ssize_t n = fs.copy_file_range(job.in, nullptr, job.out, nullptr, wanted);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            if (result.copied == 0 && kernel_copy_unsupported(error)) return copy_through_buffer(fs, job, options, nullptr);
            return {DataStatus::Failed, error, result.copied};
        }
        if (n == 0) {
            // Some file systems report nothing for files whose size they do not know.
            if (result.copied == 0 && job.size > 0) return copy_through_buffer(fs, job, options, nullptr);
            break;
        }
        if (job.writeback) start_writeback(job.out, result.copied, static_cast<std::uint64_t>(n));
        result.copied += static_cast<std::uint64_t>(n);
        if (options.interrupted && options.interrupted()) return {DataStatus::Interrupted, 0, result.copied};
    }
    if (result.copied < job.size) ::ftruncate(job.out, static_cast<off_t>(result.copied));  // frees the room not used
    return result;
}

StageResult failed(StageResult r, std::string error) {
    r.status = StageResult::Status::Failed;
    r.error = std::move(error);
    return r;
}

}  // namespace

//-----------------------------------------------------------------------------
// Ownership, attributes and permission bits

CopiedMetadata copy_owner_and_attributes(int in, int out, const struct stat& source, const struct stat& created) {
    CopiedMetadata copied;
    copied.uid = created.st_uid;
    copied.gid = created.st_gid;
    // Ownership first: changing it clears set-id bits and file capabilities, set afterwards.
    if (effective_user == 0) {
        if ((copied.uid != source.st_uid || copied.gid != source.st_gid) && ::fchown(out, source.st_uid, source.st_gid) == 0) {
            copied.uid = source.st_uid;
            copied.gid = source.st_gid;
        }
    } else if (source.st_uid == copied.uid && source.st_gid != copied.gid && ::fchown(out, static_cast<uid_t>(-1), source.st_gid) == 0) {
        copied.gid = source.st_gid;
    }
    const quennel::AttributeCopy attributes = quennel::copy_extended_attributes(in, out, quennel::AttributeScope::Copy);
    copied.attributes = attributes.changed;
    if (attributes.error != 0) copied.error = std::string(quennelops::tr(texts::attributes_not_copied)) + os_error_text(attributes.error);
    return copied;
}

mode_t mode_for_copy(const struct stat& source, const CopiedMetadata& copied) {
    mode_t mode = source.st_mode & 07777;
    if (copied.uid != source.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (copied.gid != source.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

namespace {

StageResult stage_link(StageResult r, const struct stat& st, const Place& from, const StageOptions& options) {
    std::string link_target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(from.dir(), from.name(), link_target.data(), link_target.size());
        if (n < 0) return failed(std::move(r), os_error_text(errno));
        if (static_cast<std::size_t>(n) < link_target.size()) {
            link_target.resize(static_cast<std::size_t>(n));
            break;
        }
        link_target.resize(link_target.size() * 2);
    }
    if (options.target_folder && options.target_folder->name_of(r.file.target)) r.file.target_folder = options.target_folder;
    for (int attempt = 0;; ++attempt) {
        r.file.temp_path = temporary_copy_path(r.file.target);
        const Place temp(r.file.target_folder, r.file.temp_path);
        if (::symlinkat(link_target.c_str(), temp.dir(), temp.name()) == 0) break;
        const int error = errno;
        r.file.temp_path.clear();
        if (error != EEXIST || attempt >= 100) return failed(std::move(r), os_error_text(error));
    }
    const Place temp(r.file.target_folder, r.file.temp_path);
    if (effective_user == 0) ::fchownat(temp.dir(), temp.name(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(temp.dir(), temp.name(), times, AT_SYMLINK_NOFOLLOW);
    struct stat made;
    r.file.device = ::fstatat(temp.dir(), temp.name(), &made, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<std::uint64_t>(made.st_dev) : 0;
    r.file.source_state = state_of(st);
    r.status = StageResult::Status::Staged;
    return r;
}

// The temporary file takes the target's name.
// The target is no longer what the caller saw when it planned the copy.
bool target_changed(const StagedFile& f) {
    if (!f.seen_target) return false;
    const char* name = f.target_folder ? f.target_folder->name_of(f.target) : nullptr;
    return (name ? seen_target_at(f.target_folder->fd(), name) : seen_target_now(f.target)) != *f.seen_target;
}

// A copy that took its name: an error of the item when its source changed while it was read (a
// move's source is looked at again before its removal).
CommitOutcome committed_outcome(const StagedFile& f) {
    if (!f.source_changed || f.remove_source) return {};
    return CommitOutcome{false, f.source, std::string(quennelops::tr(texts::source_changed_in_copy))};
}

int rename_to_target(const FileSystemCalls& fs, const StagedFile& f) {
    const int at = f.target_folder ? f.target_folder->fd() : AT_FDCWD;
    const char* from = f.target_folder ? f.target_folder->name_of(f.temp_path) : f.temp_path.c_str();
    const char* to = f.target_folder ? f.target_folder->name_of(f.target) : f.target.c_str();
    return fs.rename(at, from, at, to, f.replace);
}

}  // namespace

SeenTarget seen_target_now(const PathString& path) { return seen_target_at(AT_FDCWD, path.c_str()); }

SeenTarget seen_target_at(int folder, const char* name) {
    quennel::ItemStat st;
    if (quennel::stat_item_at(folder, name, st) != 0) {
        // Nothing there is "no file"; a target that cannot be looked at is never the file seen.
        if (errno == ENOENT || errno == ENOTDIR) return SeenTarget{};
        return SeenTarget{true, UINT64_MAX, std::nullopt};
    }
    if (st.kind != quennel::ItemKind::File) return SeenTarget{true, UINT64_MAX, std::nullopt};
    return SeenTarget{true, st.size, st.modified};
}

PathString temporary_copy_path(const PathString& target) {
    const std::size_t slash = target.rfind('/');
    const PathString folder = slash == PathString::npos ? PathString() : target.substr(0, slash + 1);
    const std::string_view name = slash == PathString::npos ? std::string_view(target) : std::string_view(target).substr(slash + 1);
    // Room for the number within the 255 bytes of a name, cut at a character boundary.
    return folder + quennel::temporary_name_prefix(quennel::TemporaryKind::Replacement, quennel::utf8_prefix(name, 200), run_tag(), 20) +
           std::to_string(temp_counter.fetch_add(1) + 1);
}

namespace {

// An unnamed file in the folder of `target`, or an invalid descriptor (the folder is then marked
// when its file system makes no unnamed files).
quennel::UniqueFd open_unnamed(const FileSystemCalls& fs, const std::shared_ptr<const OpenFolder>& folder, const PathString& target,
                               mode_t mode) {
    const bool held = folder && folder->name_of(target);
    if (held && !folder->unnamed_files()) return {};
    quennel::UniqueFd fd(held ? fs.open_unnamed(folder->fd(), ".", mode) : fs.open_unnamed(AT_FDCWD, parent_of(target).c_str(), mode));
    // Kernels without O_TMPFILE see O_DIRECTORY in it (EISDIR); file systems without, EOPNOTSUPP.
    if (!fd.valid() && held && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) folder->refuse_unnamed_files();
    return fd;
}

// stage_copy; with `committed`, the copy takes its target's name at once (copy_to_new_name): when
// it could be made unnamed, it is linked to that name and `committed` set.
StageResult stage_file(const FileSystemCalls& fs, const PathString& source, const PathString& target, const StageOptions& options,
                       std::optional<CommitOutcome>* committed) {
    StageResult r;
    r.file.source = source;
    r.file.target = target;
    r.file.replace = options.replace;
    const Place from(options.source_folder, source);
    struct stat st;
    // Anything but a regular file is recognised before it is opened (opening a device may act on it).
    if (!options.known_regular) {
        if (::fstatat(from.dir(), from.name(), &st, options.follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            return failed(std::move(r), os_error_text(errno));
        }
        if (S_ISLNK(st.st_mode)) return stage_link(std::move(r), st, from, options);
        if (!S_ISREG(st.st_mode)) return failed(std::move(r), std::string(quennelops::tr(texts::not_regular_file)));
    }

    quennel::UniqueFd in(::openat(from.dir(), from.name(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_links ? 0 : O_NOFOLLOW)));
    if (!in.valid()) {
        // Replaced by a link since the caller looked.
        if (errno == ELOOP && options.known_regular) {
            StageOptions again = options;
            again.known_regular = false;
            return stage_file(fs, source, target, again, committed);
        }
        return failed(std::move(r), os_error_text(errno));
    }
    if (::fstat(in.get(), &st) != 0) return failed(std::move(r), os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return failed(std::move(r), std::string(quennelops::tr(texts::not_regular_file)));
    r.file.source_state = state_of(st);
    if (st.st_size >= static_cast<off_t>(buffer_size)) ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Created with the source's permission bits; the umask or a default ACL of the folder may take
    // some away, which the fstat below shows.
    const mode_t create_mode = st.st_mode & 0777;
    if (options.target_folder && options.target_folder->name_of(target)) r.file.target_folder = options.target_folder;
    quennel::UniqueFd out;
    if (committed) out = open_unnamed(fs, r.file.target_folder, target, create_mode);
    const bool unnamed = out.valid();
    for (int attempt = 0; !unnamed; ++attempt) {
        r.file.temp_path = temporary_copy_path(target);
        const Place temp(r.file.target_folder, r.file.temp_path);
        out.reset(::openat(temp.dir(), temp.name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
        if (out.valid()) break;
        const int error = errno;
        r.file.temp_path.clear();
        if (error != EEXIST || attempt >= 100) return failed(std::move(r), os_error_text(error));
    }
    auto abandon = [&](StageResult res, std::string error, StageResult::Status status) {
        out.reset();
        remove_temporary(res.file);
        res.file.temp_path.clear();
        res.file.record.reset();
        res.status = status;
        res.error = std::move(error);
        return res;
    };
    struct stat created;
    if (::fstat(out.get(), &created) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
    // A temporary under a name is recorded while it exists, and marked alive while it is written.
    const StageOptions* copy_options = &options;
    std::optional<StageOptions> recorded_options;
    if (!unnamed) r.file.record = CopyTemporaryRecord::create(r.file.temp_path, created);
    if (r.file.record) {
        recorded_options.emplace(options);
        recorded_options->interrupted = [record = r.file.record, fd = out.get(), inner = options.interrupted] {
            record->touch(fd);
            return inner && inner();
        };
        copy_options = &*recorded_options;
    }

    DataJob job;
    job.in = in.get();
    job.out = out.get();
    job.size = static_cast<std::uint64_t>(st.st_size);
    job.source_device = static_cast<std::uint64_t>(st.st_dev);
    job.device = static_cast<std::uint64_t>(created.st_dev);
    job.sparse = job.size >= sparse_check_size && static_cast<std::uint64_t>(st.st_blocks) * 512 < job.size;
    // A large file to be flushed starts writing out at once: the disk works while the copying goes on.
    // Where a flush of the whole file system does not reach the data, every such file is flushed itself.
    job.writeback = options.durable && job.size >= own_flush_size;
    const bool own_flush = job.writeback || (options.durable && is_remote_file_system(out.get()));
    std::unique_ptr<Sha256> sha = options.hash_source ? std::make_unique<Sha256>() : nullptr;
    const DataResult data = copy_data(fs, job, *copy_options, sha.get());
    if (data.status == DataStatus::Interrupted) return abandon(std::move(r), {}, StageResult::Status::Interrupted);
    if (data.status != DataStatus::Ok) return abandon(std::move(r), os_error_text(data.error), StageResult::Status::Failed);

    const CopiedMetadata kept = copy_owner_and_attributes(in.get(), out.get(), st, created);
    if (kept.error) return abandon(std::move(r), *kept.error, StageResult::Status::Failed);
    // What was read is a copy of the source only if nothing changed it meanwhile.
    struct stat after;
    r.file.source_changed = ::fstat(in.get(), &after) != 0 || state_of(after) != r.file.source_state;
    const mode_t mode = mode_for_copy(st, kept);
    // An access ACL set on the copy sets its permission bits too: they are set again.
    if (kept.attributes || (created.st_mode & 07777) != mode) ::fchmod(out.get(), mode);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    // The state the copy leaves its temporary in until it takes its name.
    if (r.file.record) r.file.record->settle(out.get());
    r.file.device = job.device;
    r.file.size = data.copied;
    if (own_flush) {
        if (fs.fdatasync(out.get()) != 0) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
        r.file.flushed = true;
    }
    if (unnamed) {
        // Whole: it takes its name. A close that fails after (a write error reported late) takes
        // the name back, if it is still this file's.
        const Place name(r.file.target_folder, target);
        if (fs.link_unnamed(out.get(), name.dir(), name.name()) != 0) {
            *committed = CommitOutcome{false, source, os_error_text(errno)};
        } else if (out.close() != 0 && errno != EINTR) {
            const int error = errno;
            struct stat now;
            if (::fstatat(name.dir(), name.name(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == created.st_dev &&
                now.st_ino == created.st_ino) {
                ::unlinkat(name.dir(), name.name(), 0);
            }
            *committed = CommitOutcome{false, source, os_error_text(error)};
        } else {
            *committed = committed_outcome(r.file);
        }
        if (sha) r.file.source_digest = sha->finish();
        r.status = StageResult::Status::Staged;
        return r;
    }
    // After an interrupted close the descriptor is closed all the same.
    if (out.close() != 0 && errno != EINTR) return abandon(std::move(r), os_error_text(errno), StageResult::Status::Failed);
    if (sha) r.file.source_digest = sha->finish();
    r.status = StageResult::Status::Staged;
    return r;
}

}  // namespace

StageResult stage_copy(const FileSystemCalls& fs, const PathString& source, const PathString& target, const StageOptions& options) {
    return stage_file(fs, source, target, options, nullptr);
}

//-----------------------------------------------------------------------------
// [SECTION] Committing staged copies
//-----------------------------------------------------------------------------

CommitOutcome commit_unflushed(const FileSystemCalls& fs, StagedFile& file) {
    CommitOutcome outcome;
    if (target_changed(file)) {
        outcome = CommitOutcome{false, file.target, std::string(quennelops::tr(texts::target_changed))};
        remove_temporary(file);
    } else if (rename_to_target(fs, file) != 0) {
        outcome = CommitOutcome{false, file.source, os_error_text(errno)};
        remove_temporary(file);
    } else {
        outcome = committed_outcome(file);
    }
    file.temp_path.clear();
    file.record.reset();
    return outcome;
}

NewCopyResult copy_to_new_name(const FileSystemCalls& fs, const PathString& source, const PathString& target, const StageOptions& options) {
    if (options.replace || options.durable) {
        StageOptions fresh = options;
        fresh.replace = false;
        fresh.durable = false;
        return copy_to_new_name(fs, source, target, fresh);
    }
    NewCopyResult result;
    result.staged = stage_file(fs, source, target, options, &result.committed);
    if (result.staged.status == StageResult::Status::Staged && !result.committed) {
        result.committed = commit_unflushed(fs, result.staged.file);
    }
    return result;
}

CommitBatch::CommitBatch(const FileSystemCalls& fs) : CommitBatch(fs, Limits{}) {}

CommitBatch::CommitBatch(const FileSystemCalls& fs, Limits limits) : fs_(fs), limits_(limits) {}

CommitBatch::~CommitBatch() {
    for (const Pending& p : pending_) remove_temporary(p.file);
}

void CommitBatch::add(StagedFile file, Done done) {
    if (pending_.empty()) first_added_ = std::chrono::steady_clock::now();
    pending_bytes_ += file.size;
    pending_targets_.insert(file.target);
    if (file.target_folder) pending_folders_.insert(file.target_folder.get());
    pending_.push_back(Pending{std::move(file), std::move(done)});
}

bool CommitBatch::due() const {
    if (pending_.empty()) return false;
    return pending_.size() >= limits_.max_files || pending_bytes_ >= limits_.max_bytes || pending_folders_.size() >= limits_.max_folders ||
           std::chrono::steady_clock::now() - first_added_ >= limits_.max_age;
}

bool CommitBatch::holds_target(const PathString& target) const { return pending_targets_.count(target) > 0; }

void CommitBatch::commit() {
    if (pending_.empty()) return;
    std::vector<Pending> batch = std::move(pending_);
    pending_.clear();
    pending_targets_.clear();
    pending_folders_.clear();
    pending_bytes_ = 0;
    std::vector<CommitOutcome> outcomes(batch.size());
    std::vector<bool> staged(batch.size(), true);  // the temporary file is still there

    auto fail = [&](std::size_t i, const PathString& path, std::string error) {
        outcomes[i] = CommitOutcome{false, path, std::move(error)};
        if (staged[i]) remove_temporary(batch[i].file);
        staged[i] = false;
    };
    // One flush per file system, through a folder of that file system; where that does not reach
    // the data (FUSE, network), a flush of each folder that holds the files (whose content was
    // flushed when staged).
    auto flush_devices = [&](const std::vector<std::size_t>& indices, auto path_of, auto on_failure, bool remote_only = false) {
        std::map<std::uint64_t, std::vector<std::size_t>> by_device;
        for (std::size_t i : indices) by_device[batch[i].file.device].push_back(i);
        for (auto& [device, members] : by_device) {
            const StagedFile& first = batch[members.front()].file;
            quennel::UniqueFd folder = folder_for_flush(first.target_folder, path_of(first));
            if (folder.valid() && is_remote_file_system(folder.get())) {
                std::map<PathString, std::vector<std::size_t>> by_folder;
                for (std::size_t i : members) by_folder[parent_of(path_of(batch[i].file))].push_back(i);
                for (auto& [path, held] : by_folder) {
                    const StagedFile& file = batch[held.front()].file;
                    folder = folder_for_flush(file.target_folder, path_of(file));
                    if (!folder.valid() || fs_.fsync(folder.get()) != 0) {
                        const std::string error = os_error_text(errno);
                        for (std::size_t i : held) on_failure(i, error);
                    }
                }
                continue;
            }
            if (remote_only) continue;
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
    flush_devices(
        to_flush, [](const StagedFile& f) -> const PathString& { return f.temp_path; },
        [&](std::size_t i, const std::string& error) { fail(i, batch[i].file.source, error); });

    // 2. Each temporary file takes the target's name in one step.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!staged[i]) continue;
        const StagedFile& f = batch[i].file;
        if (target_changed(f)) {
            fail(i, f.target, std::string(quennelops::tr(texts::target_changed)));
        } else if (rename_to_target(fs_, f) != 0) {
            fail(i, f.source, os_error_text(errno));
        } else {
            staged[i] = false;
            outcomes[i] = committed_outcome(f);
        }
    }

    // 3. Moves: the source goes only once its copy and the rename are on disk, the copy is checked,
    // and the source is still the file that was copied, unchanged.
    // On a FUSE or network disk, a replacement's folder is flushed after its rename too (where a
    // flush of the whole file system reaches the disk, the journal keeps the rename after the data).
    std::vector<std::size_t> removals;
    std::vector<std::size_t> replaced;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (!outcomes[i].ok) continue;
        if (batch[i].file.remove_source) {
            removals.push_back(i);
        } else if (batch[i].file.replace) {
            replaced.push_back(i);
        }
    }
    flush_devices(
        replaced, [](const StagedFile& f) -> const PathString& { return f.target; }, [](std::size_t, const std::string&) {}, true);
    std::vector<bool> removable(batch.size(), true);
    flush_devices(
        removals, [](const StagedFile& f) -> const PathString& { return f.target; },
        [&](std::size_t i, const std::string& error) {
            outcomes[i] = CommitOutcome{false, batch[i].file.source, error};
            removable[i] = false;
        });
    for (std::size_t i : removals) {
        if (!removable[i]) continue;
        const StagedFile& f = batch[i].file;
        if (placement_) {
            if (std::optional<std::string> elsewhere = placement_(f)) {
                placement_lost_ = true;
                outcomes[i] = CommitOutcome{false, f.source, std::move(*elsewhere)};
                continue;
            }
        }
        if (placement_lost_) {
            outcomes[i] = CommitOutcome{false, f.source, std::string(quennelops::tr(texts::source_kept_after_replaced_folder))};
            continue;
        }
        if (f.verify && f.source_digest) {
            auto digest = sha256_read_back(f.target, fs_);
            if (!digest) {
                outcomes[i] = CommitOutcome{false, f.target, std::string(quennelops::tr(texts::could_not_verify)) + digest.error()};
                continue;
            }
            if (**digest != *f.source_digest) {
                outcomes[i] = CommitOutcome{false, f.target, std::string(quennelops::tr(texts::verification_failed))};
                continue;
            }
        }
        const PathAt source(f.source);
        struct stat now;
        if (::fstatat(source.dir(), source.name(), &now, AT_SYMLINK_NOFOLLOW) != 0 || state_of(now) != f.source_state) {
            outcomes[i] = CommitOutcome{false, f.source, std::string(quennelops::tr(texts::source_changed))};
            continue;
        }
        if (fs_.unlink(f.source.c_str()) != 0) {
            outcomes[i] = CommitOutcome{false, f.source, os_error_text(errno)};
        }
    }

    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch[i].done) batch[i].done(batch[i].file, outcomes[i]);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Temporary files of ended processes
//-----------------------------------------------------------------------------

namespace {

// A local copy's name: ".<name>.quennel-tmp-" and the copy's number after its run's tag or its pid.
std::optional<quennel::TemporaryNameParts> copy_name_parts(std::string_view name) {
    std::optional<quennel::TemporaryNameParts> parts = quennel::parse_temporary_name(name);
    if (!parts || parts->kind != quennel::TemporaryKind::Replacement || !quennel::is_decimal(parts->unique)) return std::nullopt;
    return parts;
}

}  // namespace

std::optional<long> temporary_copy_owner(std::string_view name) {
    const std::optional<quennel::TemporaryNameParts> parts = copy_name_parts(name);
    if (!parts) return std::nullopt;
    return parts->pid;
}

std::optional<TemporaryCopyRun> temporary_copy_run(std::string_view name) {
    const std::optional<quennel::TemporaryNameParts> parts = copy_name_parts(name);
    if (!parts || !parts->start_time) return std::nullopt;
    return TemporaryCopyRun{parts->pid, *parts->start_time, std::string(parts->scope)};
}

std::size_t remove_stale_temporary_copies(const PathString& folder) {
    quennel::UniqueFd opened(open_any_length(folder, O_RDONLY | O_DIRECTORY));
    if (!opened.valid()) return 0;
    const int fd = opened.get();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) return 0;
    opened.release();  // closed with the stream
    std::vector<std::string> stale;
    const std::string scope = quennel::own_temporary_scope(quennel::this_run());
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<TemporaryCopyRun> run = temporary_copy_run(entry->d_name);
        if (!run || run->scope != scope) continue;
        // The name says which run made it: a pid alone would say nothing in another PID namespace.
        quennel::RunOwner owner = quennel::this_run();
        owner.pid = run->pid;
        owner.start_time = run->start_time;
        if (quennel::run_state(owner) != quennel::RunState::Ended) continue;
        stale.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    for (const std::string& name : stale) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != effective_user) continue;
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace quennelops
