#include "archive/safe_destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "archive/archive_texts.h"
#include "core/text.h"

namespace quennel {

namespace {

constexpr std::size_t write_block = 256 * 1024;

std::vector<std::string_view> parts_of(std::string_view relative) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        if (end > pos) parts.push_back(relative.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

// Opens one folder below `at`, never through a link.
Result<UniqueFd> open_below(int at, const std::string& name, bool create) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return UniqueFd(fd);
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return make_error(archive_texts::link_in_the_way.str());
        if (error != ENOENT || !create) return make_error(os_error_text(error));
        if (::mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(archive_texts::link_in_the_way.str());
}

std::string temporary_name() {
    static std::atomic<std::uint64_t> serial{0};
    return ".quennel-part-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

}  // namespace

LocalPath path_below(const LocalPath& folder, std::string_view relative) {
    LocalPath path = folder;
    for (const std::string_view part : parts_of(relative)) path = path.join(part);
    return path;
}

Result<SafeDestination> SafeDestination::open(const LocalPath& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error_text(errno));
    return SafeDestination(folder, UniqueFd(fd));
}

Result<UniqueFd> SafeDestination::make_folders(std::string_view relative) const {
    UniqueFd current(::dup(fd_.get()));
    if (!current.valid()) return make_error(os_error_text(errno));
    for (const std::string_view part : parts_of(relative)) {
        Result<UniqueFd> next = open_below(current.get(), std::string(part), true);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

bool SafeDestination::exists(std::string_view relative) const {
    std::vector<std::string_view> parts = parts_of(relative);
    if (parts.empty()) return true;
    UniqueFd current(::dup(fd_.get()));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Result<UniqueFd> next = open_below(current.get(), std::string(parts[i]), false);
        if (!next) return false;
        current = std::move(*next);
    }
    struct stat st {};
    return ::fstatat(current.get(), std::string(parts.back()).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

Result<int> SafeDestination::folder_of_file(std::string_view folder_relative) const {
    if (!last_folder_fd_.valid() || last_folder_ != folder_relative) {
        last_folder_fd_.reset();
        Result<UniqueFd> folder = make_folders(folder_relative);
        if (!folder) return make_error(folder.error());
        last_folder_fd_ = std::move(*folder);
        last_folder_ = std::string(folder_relative);
    }
    return last_folder_fd_.get();
}

std::optional<WriteFailure> SafeDestination::write_file(std::string_view relative, std::optional<std::uint64_t> stated_size,
                                                        const DataReader& read, std::optional<FileTime> modified) const {
    std::vector<std::string_view> parts = parts_of(relative);
    if (parts.empty()) return WriteFailure{archive_texts::unsafe_entry_path.str()};
    const std::string name(parts.back());
    const std::size_t folder_length = parts.size() == 1 ? 0 : static_cast<std::size_t>(parts[parts.size() - 2].end() - relative.begin());
    // A folder the run made or opened stays the same folder while its descriptor is held: a link
    // put in its place later is not followed.
    const Result<int> folder_fd = folder_of_file(relative.substr(0, folder_length));
    if (!folder_fd) return WriteFailure{folder_fd.error()};
    const int dir = *folder_fd;
    if (stated_size && *stated_size > 0) {
        struct statvfs room {};
        if (::fstatvfs(dir, &room) == 0) {
            const std::uint64_t free_bytes = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
            if (*stated_size > free_bytes) {
                return WriteFailure{fill(tr(archive_texts::not_enough_space), {format_size(*stated_size), format_size(free_bytes)}), true};
            }
        }
    }
    const std::string temporary = temporary_name();
    UniqueFd out(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid()) return WriteFailure{os_error_text(errno)};
    auto discard = [&](WriteFailure failure) {
        out.reset();
        ::unlinkat(dir, temporary.c_str(), 0);
        return failure;
    };
    // One block per thread for every file it writes: an archive of many small files does not pay
    // for a fresh block each time.
    thread_local const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(write_block);
    for (;;) {
        Result<std::size_t> got = read(std::span<char>(block.get(), write_block));
        if (!got) return discard(WriteFailure{got.error()});
        if (*got == 0) break;
        if (write_all(out.get(), std::string_view(block.get(), *got)) != 0) {
            const int error = errno;
            if (error == ENOSPC || error == EDQUOT) return discard(WriteFailure{archive_texts::disk_full.str(), true});
            return discard(WriteFailure{os_error_text(error)});
        }
    }
    if (modified) {
        const std::int64_t seconds = unix_seconds_of(*modified);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        ::futimens(out.get(), times);
    }
    if (out.close() != 0) {
        const int error = errno;
        return discard(WriteFailure{error == ENOSPC || error == EDQUOT ? archive_texts::disk_full.str() : os_error_text(error), error == ENOSPC});
    }
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir, temporary.c_str(), 0);
        return WriteFailure{os_error_text(error)};
    }
    return std::nullopt;
}

}  // namespace quennel
