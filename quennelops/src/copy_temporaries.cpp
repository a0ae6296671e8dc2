// Index of this file:
// [SECTION] Records of temporaries in flight
// [SECTION] Temporaries of runs that died
#include "quennelops/copy_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/local_files.h"
#include "quennelops/file_copy.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Records of temporaries in flight
//-----------------------------------------------------------------------------

namespace {

constexpr std::string_view record_header = "quennel copy temporary 1\n";
constexpr std::size_t max_record_bytes = 64 * 1024;

std::mutex& records_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<PathString>& records_folder() {
    static std::optional<PathString> folder;
    return folder;
}

// This process's start, read once per process (a forked child reads its own).
std::optional<std::uint64_t> own_start_time() {
    static std::mutex mutex;
    static pid_t read_for = 0;
    static std::optional<std::uint64_t> start;
    const std::lock_guard lock(mutex);
    if (read_for != ::getpid()) {
        read_for = ::getpid();
        start = quennel::process_start_time(read_for);
    }
    return start;
}

// A file's creation time in nanoseconds, when its file system keeps one; 0 otherwise. An inode
// number alone may name a later file: the system hands freed numbers on at once.
std::uint64_t birth_time(const char* path, std::uint64_t inode) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return 0;
    if ((sx.stx_mask & STATX_BTIME) == 0 || sx.stx_ino != inode) return 0;
    return static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec;
}

struct RecordFields {
    PathString temporary;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t pid = 0;
    std::uint64_t start_time = 0;
    std::uint64_t birth = 0;
};

std::optional<RecordFields> parse_record(std::string_view text) {
    if (!text.starts_with(record_header)) return std::nullopt;
    text.remove_prefix(record_header.size());
    std::vector<std::string_view> fields;
    while (!text.empty() && fields.size() <= 6) {
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (fields.size() != 6 || !text.empty() || !quennel::is_absolute_path(fields[0])) return std::nullopt;
    RecordFields record;
    record.temporary = PathString(fields[0]);
    const auto number = [](std::string_view field, auto& value) {
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        return error == std::errc{} && end == field.data() + field.size() && !field.empty();
    };
    if (!number(fields[1], record.device) || !number(fields[2], record.inode) || !number(fields[3], record.pid) ||
        !number(fields[4], record.start_time) || !number(fields[5], record.birth) || record.pid <= 0) {
        return std::nullopt;
    }
    return record;
}

std::int64_t steady_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

std::optional<PathString> copy_temporary_records_folder() {
    const std::optional<PathString> config = quennel::app_project_dirs();
    if (!config) return std::nullopt;
    return quennel::join_path(*config, "copy_temporaries");
}

void set_copy_temporary_records(std::optional<PathString> folder) {
    const std::lock_guard lock(records_mutex());
    records_folder() = std::move(folder);
}

std::optional<PathString> copy_temporary_records() {
    const std::lock_guard lock(records_mutex());
    return records_folder();
}

std::shared_ptr<CopyTemporaryRecord> CopyTemporaryRecord::create(const PathString& temporary, dev_t device, ino_t inode) {
    const std::optional<PathString> folder = copy_temporary_records();
    if (!folder || !quennel::is_absolute_path(temporary)) return nullptr;
    const std::optional<std::uint64_t> start = own_start_time();
    if (!start) return nullptr;
    const pid_t pid = ::getpid();
    std::string content(record_header);
    const std::uint64_t birth = birth_time(temporary.c_str(), static_cast<std::uint64_t>(inode));
    for (const std::string& field : {temporary, std::to_string(device), std::to_string(inode), std::to_string(pid), std::to_string(*start),
                                     std::to_string(birth)}) {
        content += field;
        content.push_back('\0');
    }
    // Not flushed: a record only has to outlive the process, and a kill leaves what was written.
    const PathString path = quennel::join_path(*folder, std::to_string(pid) + "-" + std::to_string(device) + "-" + std::to_string(inode));
    quennel::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(std::string(quennel::path_text_parent(*folder, "/")), error);
        if (::mkdir(folder->c_str(), 0700) == 0 || errno == EEXIST) {
            fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
    }
    if (!fd.valid()) return nullptr;
    if (::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::make_shared<CopyTemporaryRecord>(path);
}

CopyTemporaryRecord::~CopyTemporaryRecord() { ::unlink(path_.c_str()); }

void CopyTemporaryRecord::touch() {
    const std::int64_t now = steady_now();
    std::int64_t last = touched_.load(std::memory_order_relaxed);
    const std::int64_t second = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)).count();
    if (now - last < second || !touched_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    ::utimensat(AT_FDCWD, path_.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

//-----------------------------------------------------------------------------
// [SECTION] Temporaries of runs that died
//-----------------------------------------------------------------------------

std::vector<PathString> clear_temporaries_of_dead_copies(const PathString& folder) {
    std::vector<PathString> kept;
    quennel::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd.valid()) return kept;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(folder_fd.get()))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && !name.starts_with(".")) names.emplace_back(name);
        }
        ::closedir(dir);
    }
    const auto seconds = [](const struct timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; };
    for (const std::string& name : names) {
        quennel::UniqueFd record_fd(::openat(folder_fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!record_fd.valid()) continue;
        struct stat record_st {};
        if (::fstat(record_fd.get(), &record_st) != 0 || !S_ISREG(record_st.st_mode) || record_st.st_size > static_cast<off_t>(max_record_bytes)) continue;
        std::string text(static_cast<std::size_t>(record_st.st_size), '\0');
        if (::pread(record_fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) continue;
        const std::optional<RecordFields> record = parse_record(text);
        // Not one of ours, or naming a file no copy of that process would have made: left alone.
        if (!record || temporary_copy_owner(quennel::path_file_name(record->temporary)) != record->pid) continue;
        if (quennel::process_start_time(static_cast<pid_t>(record->pid)) == record->start_time) continue;  // its copy goes on

        struct stat st {};
        if (::lstat(record->temporary.c_str(), &st) == 0) {
            const bool same_inode = static_cast<std::uint64_t>(st.st_ino) == record->inode;
            const std::uint64_t birth = same_inode ? birth_time(record->temporary.c_str(), record->inode) : 0;
            // The creation time names the file whatever number its disk has now; without one, the device.
            const bool same_file = S_ISREG(st.st_mode) && same_inode &&
                                   (record->birth != 0 ? birth == record->birth : static_cast<std::uint64_t>(st.st_dev) == record->device);
            const bool untouched = seconds(st.st_mtim) <= seconds(record_st.st_mtim) + static_cast<double>(copy_temporary_grace.count());
            if (!same_file || !untouched || ::unlink(record->temporary.c_str()) != 0) kept.push_back(record->temporary);
        }
        ::unlinkat(folder_fd.get(), name.c_str(), 0);
    }
    return kept;
}

}  // namespace quennelops
