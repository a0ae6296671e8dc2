// Index of this file:
// [SECTION] Records of running outputs
// [SECTION] Outputs of runs that died
#include "video/output_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "platform/folders.h"
#include "platform/own_files.h"
#include "platform/process.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Records of running outputs
//-----------------------------------------------------------------------------

namespace {

// Both headers must keep the same length (23 bytes), since the parser strips either one by the
// size of record_header.
constexpr std::string_view first_header = "quennel video output 1\n";
constexpr std::string_view record_header = "quennel video output 2\n";

// A file's creation time in nanoseconds, when its file system keeps one. An inode number alone may
// name a later file: the system hands freed numbers on at once.
std::uint64_t birth_time(const char* path, std::uint64_t inode) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return 0;
    // Zero means unknown. It is also given when the path now leads to another inode, so that a
    // different file's creation time is never taken for this one's.
    if ((sx.stx_mask & STATX_BTIME) == 0 || sx.stx_ino != inode) return 0;
    // For example, 5 s and 7 ns give 5000000007.
    return static_cast<std::uint64_t>(sx.stx_btime.tv_sec) * 1'000'000'000u + sx.stx_btime.tv_nsec;
}

// Takes a field only when the number fills it: "12" passes, while "12x", an empty field or a value
// too large for the type fails.
template <class Number>
bool whole_number(std::string_view field, Number& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc{} && end == field.data() + field.size() && !field.empty();
}

}  // namespace

std::optional<OutputRecordFields> parse_output_record(std::string_view text) {
    const bool first = text.starts_with(first_header);
    if (!first && !text.starts_with(record_header)) return std::nullopt;
    text.remove_prefix(record_header.size());
    std::vector<std::string_view> fields;
    // Reads at most seven fields, one more than the longest format has, so a longer record fails
    // the count below without being read to its end.
    while (!text.empty() && fields.size() <= 6) {
        const std::size_t end = text.find('\0');
        // Each field ends with a NUL, the last one too, so a record cut off in the middle of a
        // field is refused.
        if (end == std::string_view::npos) return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (!text.empty() || fields.size() != (first ? 6u : 5u) || fields[0].empty() || fields[0].front() != '/') return std::nullopt;
    OutputRecordFields record;
    record.output = PathString(fields[0]);
    if (!whole_number(fields[1], record.device) || !whole_number(fields[2], record.inode)) return std::nullopt;
    // The first format holds path, device, inode, pid, start and birth. The pid and start must be
    // numbers but are not kept; owner stays empty, which makes the clearing treat the run as one
    // it cannot judge.
    if (first) {
        std::int64_t pid = 0;
        std::uint64_t start = 0;
        if (!whole_number(fields[3], pid) || !whole_number(fields[4], start) || !whole_number(fields[5], record.birth)) return std::nullopt;
        return record;
    }
    // In the current format the creation time comes before the owner, in the order create() writes
    // them.
    record.owner = parse_run_owner(fields[4]);
    if (!record.owner || !whole_number(fields[3], record.birth)) return std::nullopt;
    return record;
}

std::optional<LocalPath> video_output_records_folder() {
    const std::optional<PathString> config = app_project_dirs();
    if (!config) return std::nullopt;
    const std::optional<LocalPath> folder = LocalPath::from_text(*config);
    if (!folder) return std::nullopt;
    return folder->join("video_outputs");
}

std::optional<OutputRecord> OutputRecord::create(const LocalPath& folder, const LocalPath& output, dev_t device, ino_t inode) {
    // A folder that is already there is the usual case after the first run, not a failure.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    const RunOwner& owner = this_run();
    if (owner.start_time == 0) return std::nullopt;  // a run that could not be judged later
    std::string content(record_header);
    // May be 0, which is written as it is; the clearing then relies on device and inode alone.
    const std::uint64_t birth = birth_time(output.c_str(), static_cast<std::uint64_t>(inode));
    for (const std::string& field :
         {output.str(), std::to_string(device), std::to_string(inode), std::to_string(birth), run_owner_text(owner)}) {
        content += field;
        // A NUL can't occur in a path, whereas a line feed can, so it separates the fields without
        // any escaping.
        content.push_back('\0');
    }
    // Process 4211 with device 2049 and inode 77 gives "4211-2049-77", so outputs that one run
    // holds at the same time get separate records.
    const LocalPath record = folder.join(std::to_string(owner.pid) + "-" + std::to_string(device) + "-" + std::to_string(inode));
    if (!save_own_file(record.str(), content, 0600).ok()) return std::nullopt;
    return OutputRecord(record.str());
}

// The record held until now is removed from disk before the other is taken over. Without the self
// check, a move onto itself would delete its own record; clearing the other path keeps that
// object's destructor from deleting the record just taken.
OutputRecord& OutputRecord::operator=(OutputRecord&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::move(other.path_);
        other.path_.clear();
        touched_ = other.touched_;
    }
    return *this;
}

OutputRecord::~OutputRecord() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

// Sets the modification time that clear_outputs_of_dead_runs reads as the last sign of life. As
// touched_ starts at construction, calls in the first second do nothing, and an object that was
// moved from does nothing at all.
void OutputRecord::touch() {
    const auto now = std::chrono::steady_clock::now();
    if (path_.empty() || now - touched_ < std::chrono::seconds(1)) return;
    touched_ = now;
    ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0);
}

//-----------------------------------------------------------------------------
// [SECTION] Outputs of runs that died
//-----------------------------------------------------------------------------

std::vector<PathString> clear_outputs_of_dead_runs(const LocalPath& folder, std::vector<PathString>* elsewhere) {
    std::vector<PathString> kept;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return kept;
    // The names are collected first, so that no record is unlinked while the folder is still being
    // read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && !name.starts_with(".")) names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const LocalPath record_path = folder.join(name);
        Result<UniqueFd> opened = open_regular_file(record_path);
        if (!opened) continue;
        struct stat record_st {};
        // Bounds the memory taken for a file that may not be a record; above 65536 bytes it is
        // skipped and left in place.
        if (::fstat(opened->get(), &record_st) != 0 || record_st.st_size > 64 * 1024) continue;
        std::string text(static_cast<std::size_t>(record_st.st_size), '\0');
        // A file that shrank since its size was taken gives a short read and is left alone.
        if (::pread(opened->get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) continue;
        const std::optional<OutputRecordFields> record = parse_output_record(text);
        if (!record) continue;  // not one of ours: left alone
        // A record naming no run, or a run of another machine or PID namespace, is not this start's to judge.
        const RunState state = record->owner ? run_state(*record->owner) : RunState::Elsewhere;
        if (state == RunState::Running) continue;  // its run goes on

        struct stat st {};
        const bool there = ::lstat(record->output.c_str(), &st) == 0;
        if (state == RunState::Elsewhere) {
            if (there && elsewhere) elsewhere->push_back(record->output);
            // errno is still the one lstat set. Only a missing output lets the record go; another
            // error, such as a folder that can't be searched, proves nothing about the file.
            if (!there && errno == ENOENT) ::unlink(record_path.c_str());
            continue;
        }
        // lstat doesn't follow links, so a symbolic link put at the path fails the regular file
        // test. The creation time tells the run's file from a later one that got the same inode
        // number; a recorded 0 skips that test.
        const bool same_file = there && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == record->device &&
                               static_cast<std::uint64_t>(st.st_ino) == record->inode &&
                               (record->birth == 0 || birth_time(record->output.c_str(), record->inode) == record->birth);
        if (same_file) {
            const auto seconds = [](const struct timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9; };
            // With the record last touched at 100.0 s and a grace of 3 s, an output written at
            // 102.5 s is removed and one written at 103.5 s is kept.
            const bool untouched = seconds(st.st_mtim) <= seconds(record_st.st_mtim) + static_cast<double>(output_record_grace.count());
            // An output that could not be unlinked is reported as kept too. When the path holds
            // another file or nothing, it is not reported, and just the record goes.
            if (!untouched || ::unlink(record->output.c_str()) != 0) kept.push_back(record->output);
        }
        ::unlink(record_path.c_str());
    }
    return kept;
}

}  // namespace quennel
