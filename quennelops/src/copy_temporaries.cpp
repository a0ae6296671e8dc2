// Index of this file:
// [SECTION] Records of temporaries in flight
// [SECTION] Reading records
// [SECTION] Temporaries of runs that died
#include "quennelops/copy_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/temporary_names.h"
#include "platform/disk_shares.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "platform/mounts.h"
#include "platform/process.h"
#include "quennelops/file_copy.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Records of temporaries in flight
//-----------------------------------------------------------------------------

namespace {

constexpr std::string_view first_header = "quennel copy temporary 1\n";
constexpr std::string_view record_header = "quennel copy temporary 2\n";
constexpr std::string_view replacement_header = "quennel copy temporary 3\n";
constexpr std::size_t max_record_bytes = 64 * 1024;
constexpr int state_width = 20;

std::mutex& records_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<PathString>& records_folder() {
    static std::optional<PathString> folder;
    return folder;
}

// A file's creation time in nanoseconds, when its file system keeps one; 0 otherwise. An inode
// number alone may name a later file: the system hands freed numbers on at once.
std::uint64_t birth_time(const char* path, std::uint64_t inode) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return 0;
    if ((sx.stx_mask & STATX_BTIME) == 0 || sx.stx_ino != inode) return 0;
    return static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec;
}

std::int64_t nanoseconds(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The state fields, each of a fixed width so that the record is rewritten in place.
std::string state_text(const struct stat& st) {
    char buffer[3 * (state_width + 1) + 1];
    std::snprintf(buffer, sizeof buffer, "%0*" PRIu64 "%c%0*" PRId64 "%c%0*" PRId64 "%c", state_width, static_cast<std::uint64_t>(st.st_size),
                  '\0', state_width, nanoseconds(st.st_mtim), '\0', state_width, nanoseconds(st.st_ctim), '\0');
    return std::string(buffer, 3 * (state_width + 1));
}

std::int64_t steady_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

std::optional<PathString> copy_temporary_records_folder() {
    const std::optional<PathString> config = quennel::app_project_dirs();
    if (!config) return std::nullopt;
    return quennel::join_path(*config, "copy_temporaries");
}

std::optional<PathString> copy_temporary_records() {
    const std::lock_guard lock(records_mutex());
    return records_folder();
}

namespace {

// The record of a file: the common fields, then `extra` (each ended by a NUL), then the state.
std::shared_ptr<CopyTemporaryRecord> make_record(std::string_view header, const PathString& temporary, const struct stat& made,
                                                 const std::vector<std::string>& extra, bool flush_later) {
    const std::optional<PathString> folder = copy_temporary_records();
    if (!folder || !quennel::is_absolute_path(temporary)) return nullptr;
    const quennel::RunOwner& owner = quennel::this_run();
    if (owner.start_time == 0) return nullptr;  // a run that could not be judged later
    std::string content(header);
    const std::uint64_t birth = birth_time(temporary.c_str(), static_cast<std::uint64_t>(made.st_ino));
    for (const std::string& field :
         {temporary, std::to_string(made.st_dev), std::to_string(made.st_ino), std::to_string(birth), quennel::run_owner_text(owner)}) {
        content += field;
        content.push_back('\0');
    }
    for (const std::string& field : extra) {
        content += field;
        content.push_back('\0');
    }
    const std::size_t state_at = content.size();
    content += state_text(made);
    // Flushed before the temporary is written to: a power cut then leaves no temporary without it.
    const PathString path =
        quennel::join_path(*folder, std::to_string(owner.pid) + "-" + std::to_string(made.st_dev) + "-" + std::to_string(made.st_ino));
    quennel::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(std::string(quennel::path_text_parent(*folder, "/")), error);
        if (::mkdir(folder->c_str(), 0700) == 0 || errno == EEXIST) {
            fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        }
    }
    if (!fd.valid()) return nullptr;
    if (::write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        (!flush_later && ::fdatasync(fd.get()) != 0)) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::make_shared<CopyTemporaryRecord>(path, std::move(content), state_at, !flush_later);
}

// A replacement's record, handed to the file-replacing code.
class ReplacementFileRecord final : public quennel::ReplacementRecord {
public:
    explicit ReplacementFileRecord(std::shared_ptr<CopyTemporaryRecord> record) : record_(std::move(record)) {}
    void settle(int fd) override { record_->settle(fd, true); }

private:
    std::shared_ptr<CopyTemporaryRecord> record_;
};

}  // namespace

std::shared_ptr<CopyTemporaryRecord> CopyTemporaryRecord::create(const PathString& temporary, const struct stat& made, bool flush_later) {
    return make_record(record_header, temporary, made, {}, flush_later);
}

std::shared_ptr<CopyTemporaryRecord> CopyTemporaryRecord::create_for_replacement(quennel::ReplacementFile kind, const PathString& file,
                                                                                 const PathString& target, std::uint64_t whole_size, int fd) {
    struct stat made {};
    if (!quennel::is_absolute_path(target) || ::fstat(fd, &made) != 0) return nullptr;
    const char* kind_text = kind == quennel::ReplacementFile::Backup ? "backup" : "temporary";
    return make_record(replacement_header, file, made, {kind_text, target, std::to_string(whole_size)}, false);
}

void set_copy_temporary_records(std::optional<PathString> folder) {
    const bool recording = folder.has_value();
    {
        const std::lock_guard lock(records_mutex());
        records_folder() = std::move(folder);
    }
    if (!recording) {
        quennel::set_replacement_recorder({});
        return;
    }
    quennel::set_replacement_recorder([](quennel::ReplacementFile kind, const PathString& file, const PathString& target,
                                         std::uint64_t whole_size, int fd) -> std::unique_ptr<quennel::ReplacementRecord> {
        std::shared_ptr<CopyTemporaryRecord> record = CopyTemporaryRecord::create_for_replacement(kind, file, target, whole_size, fd);
        if (!record) return nullptr;
        return std::make_unique<ReplacementFileRecord>(std::move(record));
    });
}

CopyTemporaryRecord::~CopyTemporaryRecord() { ::unlink(path_.c_str()); }

void CopyTemporaryRecord::write_state(int fd, bool touched, bool flush) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    // One writer at a time (helpers copy the halves of a large file); a touch that finds one at work
    // is not needed.
    if (writing_.exchange(true)) return;
    std::string content = content_.substr(0, state_at_) + state_text(st);
    const quennel::UniqueFd record(::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (record.valid() && ::pwrite(record.get(), content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()) &&
        (flush || (touched && !flushed_))) {
        flushed_ = ::fdatasync(record.get()) == 0;
    }
    writing_.store(false);
}

void CopyTemporaryRecord::touch(int fd) {
    const std::int64_t now = steady_now();
    std::int64_t last = touched_.load(std::memory_order_relaxed);
    const std::int64_t second = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)).count();
    if (now - last < second || !touched_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    write_state(fd, true);
}

void CopyTemporaryRecord::settle(int fd, bool flush) {
    touched_.store(steady_now(), std::memory_order_relaxed);
    // A touch at work on another thread would leave the state before this one.
    while (writing_.load()) std::this_thread::yield();
    write_state(fd, false, flush);
}

//-----------------------------------------------------------------------------
// [SECTION] Reading records
//-----------------------------------------------------------------------------

namespace {

template <class Number>
bool whole_number(std::string_view field, Number& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc{} && end == field.data() + field.size() && !field.empty();
}

// The fields of a record's text after its header, each ended by a NUL; none past `most`.
std::optional<std::vector<std::string_view>> nul_fields(std::string_view text, std::size_t most) {
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        if (fields.size() == most) return std::nullopt;
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return fields;
}

}  // namespace

std::optional<CopyTemporaryRecordFields> parse_copy_temporary_record(std::string_view text) {
    CopyTemporaryRecordFields record;
    if (text.starts_with(first_header)) {
        const auto fields = nul_fields(text.substr(first_header.size()), 6);
        if (!fields || fields->size() != 6 || !quennel::is_absolute_path((*fields)[0])) return std::nullopt;
        const auto& f = *fields;
        record.temporary = PathString(f[0]);
        if (!whole_number(f[1], record.device) || !whole_number(f[2], record.inode) || !whole_number(f[3], record.first_format_pid) ||
            !whole_number(f[4], record.first_format_start) || !whole_number(f[5], record.birth) || record.first_format_pid <= 0) {
            return std::nullopt;
        }
        return record;
    }
    const bool replacement = text.starts_with(replacement_header);
    if (!replacement && !text.starts_with(record_header)) return std::nullopt;
    const std::size_t count = replacement ? 11 : 8;
    const auto fields = nul_fields(text.substr(record_header.size()), count);
    if (!fields || fields->size() != count || !quennel::is_absolute_path((*fields)[0])) return std::nullopt;
    std::vector<std::string_view> f = *fields;
    if (replacement) {
        if (f[5] == "backup") {
            record.kind = RecordedFile::ReplacementBackup;
        } else if (f[5] == "temporary") {
            record.kind = RecordedFile::ReplacementTemporary;
        } else {
            return std::nullopt;
        }
        if (!quennel::is_absolute_path(f[6]) || !whole_number(f[7], record.whole_size)) return std::nullopt;
        record.target = PathString(f[6]);
        f.erase(f.begin() + 5, f.begin() + 8);
    }
    record.temporary = PathString(f[0]);
    record.owner = quennel::parse_run_owner(f[4]);
    if (!record.owner || !whole_number(f[1], record.device) || !whole_number(f[2], record.inode) || !whole_number(f[3], record.birth) ||
        !whole_number(f[5], record.size) || !whole_number(f[6], record.modified_ns) || !whole_number(f[7], record.changed_ns)) {
        return std::nullopt;
    }
    return record;
}

//-----------------------------------------------------------------------------
// [SECTION] Temporaries of runs that died
//-----------------------------------------------------------------------------

namespace {

struct FoundRecord {
    std::string name;  // in the records' folder
    CopyTemporaryRecordFields fields;
    std::int64_t sign_of_life_ns = 0;  // the record's modification time
};

// Whether the record's temporary name is one its run gave: nothing else is ever removed through a
// record. A copy's name carries its run (temporary_copy_run); a transfer's ("….quennel-part-…")
// does not, and is its run's by the record alone.
bool names_a_temporary_of(const CopyTemporaryRecordFields& record) {
    const std::string_view name = quennel::path_file_name(record.temporary);
    const std::optional<quennel::TemporaryNameParts> parts = quennel::parse_temporary_name(name);
    if (!parts) return false;
    if (record.kind != RecordedFile::Copy) {
        // A replacement's file: hidden beside its target, named for its run's process (a save's
        // temporary may carry the run's whole tag, which starts with it).
        const quennel::TemporaryKind kind =
            record.kind == RecordedFile::ReplacementBackup ? quennel::TemporaryKind::Backup : quennel::TemporaryKind::Replacement;
        return parts->kind == kind && parts->pid == record.owner->pid &&
               quennel::path_text_parent(record.temporary, "/") == quennel::path_text_parent(record.target, "/");
    }
    if (!record.owner) return temporary_copy_owner(name) == record.first_format_pid;
    if (const std::optional<TemporaryCopyRun> run = temporary_copy_run(name)) {
        return run->pid == record.owner->pid && run->start_time == record.owner->start_time &&
               run->scope == quennel::own_temporary_scope(*record.owner);
    }
    return parts->kind == quennel::TemporaryKind::Transfer;
}

enum class Verdict { Removed, Changed, Elsewhere, Away, Gone, Running, PutBack, OldContentKept };

// The whole content of `from` written over `to` in place (a file with several names keeps them all)
// and flushed; false on any failure, or when `to` is no regular file of the copy's disk.
bool write_back(const PathString& from, const PathString& to, std::uint64_t device, std::uint64_t size) {
    const quennel::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const quennel::UniqueFd out(::open(to.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!in.valid() || !out.valid() || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != device)
        return false;
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(in.get(), buffer.data(), buffer.size(), static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::pwrite(out.get(), buffer.data() + written, static_cast<std::size_t>(n - written),
                                       static_cast<off_t>(done + static_cast<std::uint64_t>(written)));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            written += w;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return ::ftruncate(out.get(), static_cast<off_t>(size)) == 0 && ::fsync(out.get()) == 0;
}

// What stands at a temporary's name, against its record.
Verdict judge(const FoundRecord& found, const std::atomic<bool>& left) {
    const CopyTemporaryRecordFields& record = found.fields;
    const quennel::RunState state = record.owner ? quennel::run_state(*record.owner) : quennel::RunState::Elsewhere;
    if (state == quennel::RunState::Running) return Verdict::Running;
    struct stat st {};
    if (::lstat(record.temporary.c_str(), &st) != 0) {
        // Gone, or its disk away: the folder missing, or the folder of another disk.
        struct stat folder {};
        const PathString parent(quennel::path_text_parent(record.temporary, "/"));
        if (::stat(parent.c_str(), &folder) != 0 || static_cast<std::uint64_t>(folder.st_dev) != record.device) return Verdict::Away;
        return Verdict::Gone;
    }
    if (state == quennel::RunState::Elsewhere) return Verdict::Elsewhere;
    const bool same_inode = static_cast<std::uint64_t>(st.st_ino) == record.inode;
    const std::uint64_t birth = same_inode ? birth_time(record.temporary.c_str(), record.inode) : 0;
    // The creation time names the file whatever number its disk has now; without one, the device.
    const bool same_file = S_ISREG(st.st_mode) && same_inode &&
                           (record.birth != 0 ? birth == record.birth : static_cast<std::uint64_t>(st.st_dev) == record.device);
    const std::int64_t modified = nanoseconds(st.st_mtim);
    const std::int64_t changed = nanoseconds(st.st_ctim);
    const std::int64_t grace = std::chrono::duration_cast<std::chrono::nanoseconds>(copy_temporary_grace).count();
    // As recorded; or written by data alone since (a write sets both times at once, a time set back
    // sets the change time apart), and not later than the copy could have.
    const bool as_left = static_cast<std::uint64_t>(st.st_size) == record.size && modified == record.modified_ns && changed == record.changed_ns;
    const bool written_on = modified == changed && changed >= record.changed_ns && changed <= found.sign_of_life_ns + grace &&
                            static_cast<std::uint64_t>(st.st_size) >= record.size;
    if (record.kind == RecordedFile::ReplacementBackup) {
        // Whole and as its run left it: the file's write may have begun, and the old content goes
        // back. Still being made: the file was not written yet, and the copy goes.
        const bool whole = same_file && as_left && record.size == record.whole_size;
        if (whole) {
            if (left.load() || !write_back(record.temporary, record.target, record.device, record.size)) return Verdict::OldContentKept;
            ::unlink(record.temporary.c_str());
            return Verdict::PutBack;
        }
        if (!same_file || !(as_left || written_on) || left.load() || ::unlink(record.temporary.c_str()) != 0) return Verdict::OldContentKept;
        return Verdict::Removed;
    }
    if (!same_file || !(as_left || written_on) || left.load() || ::unlink(record.temporary.c_str()) != 0) return Verdict::Changed;
    return Verdict::Removed;
}

}  // namespace

LeftCopyTemporaries clear_temporaries_of_dead_copies(const PathString& folder, const quennel::TaskContext& context,
                                                     std::chrono::milliseconds time_limit) {
    LeftCopyTemporaries left;
    auto folder_fd = std::make_shared<quennel::UniqueFd>(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_fd->valid()) return left;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(folder_fd->get()))) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != ".." && !name.starts_with(".")) names.emplace_back(name);
        }
        ::closedir(dir);
    }
    // The records, by the mount point of their temporary.
    const std::vector<quennel::MountEntry> mounts = quennel::read_mounts();
    std::map<std::string, std::vector<FoundRecord>> by_mount;
    for (std::string& name : names) {
        quennel::UniqueFd record_fd(::openat(folder_fd->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!record_fd.valid()) continue;
        struct stat record_st {};
        if (::fstat(record_fd.get(), &record_st) != 0 || !S_ISREG(record_st.st_mode) || record_st.st_size > static_cast<off_t>(max_record_bytes))
            continue;
        std::string text(static_cast<std::size_t>(record_st.st_size), '\0');
        if (::pread(record_fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) continue;
        std::optional<CopyTemporaryRecordFields> record = parse_copy_temporary_record(text);
        // Not one of ours, or naming a file no copy of that run would have made: left alone.
        if (!record || !names_a_temporary_of(*record)) continue;
        const std::string mount = quennel::mount_point_of(mounts, record->temporary);
        by_mount[mount].push_back(FoundRecord{std::move(name), std::move(*record), nanoseconds(record_st.st_mtim)});
    }

    struct ShareResult {
        std::vector<PathString> changed;
        std::vector<PathString> elsewhere;
        std::vector<PathString> put_back;
        std::vector<PathString> old_content_kept;
    };
    std::vector<quennel::DiskShare> shares;
    std::vector<std::shared_ptr<ShareResult>> results;
    for (auto& [mount, records] : by_mount) {
        auto result = std::make_shared<ShareResult>();
        results.push_back(result);
        shares.push_back(quennel::DiskShare{mount, [folder_fd, result, records = std::move(records)](const std::atomic<bool>& gone) {
                                                for (const FoundRecord& found : records) {
                                                    if (gone.load()) return;
                                                    const Verdict verdict = judge(found, gone);
                                                    if (verdict == Verdict::Changed) result->changed.push_back(found.fields.temporary);
                                                    if (verdict == Verdict::Elsewhere) result->elsewhere.push_back(found.fields.temporary);
                                                    if (verdict == Verdict::PutBack) result->put_back.push_back(found.fields.target);
                                                    if (verdict == Verdict::OldContentKept)
                                                        result->old_content_kept.push_back(found.fields.temporary);
                                                    // A record judged goes; one of another run stays while its temporary does.
                                                    const bool judged = verdict == Verdict::Removed || verdict == Verdict::Changed ||
                                                                        verdict == Verdict::Gone || verdict == Verdict::PutBack ||
                                                                        verdict == Verdict::OldContentKept;
                                                    if (judged && !gone.load()) ::unlinkat(folder_fd->get(), found.name.c_str(), 0);
                                                }
                                            }});
    }
    std::vector<std::string> mount_points;
    for (const quennel::DiskShare& share : shares) mount_points.push_back(share.mount_point);
    const std::vector<std::size_t> not_answering = quennel::run_disk_shares(context, std::move(shares), time_limit);
    for (std::size_t i = 0, skipped = 0; i < results.size(); ++i) {
        if (skipped < not_answering.size() && not_answering[skipped] == i) {
            left.not_answering.push_back(mount_points[i]);
            ++skipped;
            continue;
        }
        left.changed.insert(left.changed.end(), results[i]->changed.begin(), results[i]->changed.end());
        left.elsewhere.insert(left.elsewhere.end(), results[i]->elsewhere.begin(), results[i]->elsewhere.end());
        left.put_back.insert(left.put_back.end(), results[i]->put_back.begin(), results[i]->put_back.end());
        left.old_content_kept.insert(left.old_content_kept.end(), results[i]->old_content_kept.begin(), results[i]->old_content_kept.end());
    }
    return left;
}

}  // namespace quennelops
