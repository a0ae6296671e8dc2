// Index of this file:
// [SECTION] Runs
// [SECTION] Reading
// [SECTION] Saving
#include "platform/own_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>

#include "core/temporary_names.h"
#include "platform/local_files.h"
#include "platform/process.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Runs
//-----------------------------------------------------------------------------

namespace {

// The first line of a small system file, or empty.
std::string first_line_of(const char* path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return {};
    char buffer[256];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return {};
    std::string_view text(buffer, static_cast<std::size_t>(n));
    // Without a newline, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\n'));
    std::string line;
    for (const char c : text) {
        // Keeps just the characters plain_token accepts, so the value can stand as one
        // space-separated field in run_owner_text and be parsed back.
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') line.push_back(c);
    }
    return line;
}

// The pid /proc gives this process: not getpid() when /proc was mounted for another PID namespace,
// whose numbers then say nothing of this one's processes.
std::optional<std::int64_t> pid_seen_by_proc() {
    const UniqueFd fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    char buffer[32];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    std::int64_t pid = 0;
    // The file starts with the pid followed by a space, where from_chars stops; the 32 bytes read
    // need not hold the rest of the line.
    if (std::from_chars(buffer, buffer + n, pid).ec != std::errc{}) return std::nullopt;
    return pid;
}

// What this process knows of itself, together with whether it can judge other pids through /proc.
struct ThisRun {
    RunOwner owner;
    bool proc_is_ours = false;  // /proc numbers the processes of this PID namespace
};

// Fills the record on the first call and hands out the same object afterwards. The lock covers the
// filling, so two threads asking at once do not both write it.
const ThisRun& this_run_read() {
    // Never destroyed: a task left to end with the process (a disk that did not answer) may still
    // ask while the process's statics go.
    static std::mutex& mutex = *new std::mutex;
    static pid_t read_for = 0;
    static ThisRun& run = *new ThisRun;
    const std::lock_guard lock(mutex);
    // After a fork the child has another pid than read_for, so it reads its own identity instead
    // of keeping its parent's.
    if (read_for != ::getpid()) {
        read_for = ::getpid();
        run = ThisRun{};
        run.owner.boot = first_line_of("/proc/sys/kernel/random/boot_id");
        run.owner.machine = first_line_of("/etc/machine-id");
        // With the boot id standing in, the machine's name changes at each boot, so run_state
        // calls runs of earlier boots Elsewhere rather than Ended.
        if (run.owner.machine.empty()) run.owner.machine = run.owner.boot;
        struct stat ns {};
        if (::stat("/proc/self/ns/pid", &ns) == 0) run.owner.pid_namespace = static_cast<std::uint64_t>(ns.st_ino);
        run.owner.pid = ::getpid();
        // An empty optional never equals a pid, so an unreadable /proc leaves this false.
        run.proc_is_ours = pid_seen_by_proc() == run.owner.pid;
        // A start time of 0 means unknown, and run_state then refuses to judge other processes.
        if (run.proc_is_ours) run.owner.start_time = process_start_time(::getpid()).value_or(0);
    }
    return run;
}

// 16 hexadecimal digits naming the machine and PID namespace (FNV-1a).
std::string scope_tag(const RunOwner& owner) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto mix = [&](std::string_view text) {
        for (const char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3u;
        }
        // Closes each field with a byte that the machine id cannot contain, so "ab" with "1" and
        // "a" with "b1" are mixed as different input.
        hash ^= 0xff;
        hash *= 0x100000001b3u;
    };
    mix(owner.machine);
    mix(std::to_string(owner.pid_namespace));
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Writes the lowest four bits into the last place and moves left, so leading zeros are kept
    // and the tag always has 16 digits.
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = digits[hash & 15];
    return out;
}

// True only if the entire text is one number that fits the type: "12x", " 12", "+12" and an empty
// text all fail.
template <class Number>
bool whole_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc{} && end == text.data() + text.size();
}

// The check for an id in a record: 1 to 64 ASCII letters, digits or hyphens.
bool plain_token(std::string_view text) {
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

}  // namespace

const RunOwner& this_run() { return this_run_read().owner; }

// Compares from the widest scope inwards, since a pid can be looked up only once machine,
// namespace and boot all match. Whenever the answer cannot be known it is Elsewhere, not Ended,
// because clear_in deletes the files of ended runs.
RunState run_state(const RunOwner& owner) {
    const ThisRun& self = this_run_read();
    if (owner.machine.empty() || owner.machine != self.owner.machine || owner.pid_namespace != self.owner.pid_namespace) {
        return RunState::Elsewhere;
    }
    if (owner.boot != self.owner.boot) return RunState::Ended;  // the machine started again since
    // Comes before the /proc check, so this process recognizes its own record even where /proc is
    // of no use.
    if (owner.pid == self.owner.pid && owner.start_time == self.owner.start_time) return RunState::Running;
    if (!self.proc_is_ours || self.owner.start_time == 0) return RunState::Elsewhere;
    const std::optional<std::uint64_t> start = process_start_time(static_cast<pid_t>(owner.pid));
    // A missing process gives no start time, and a reused pid gives another one: a record of pid
    // 4242 started at 100 is Ended if today's 4242 started at 900.
    return start == owner.start_time ? RunState::Running : RunState::Ended;
}

std::string run_owner_text(const RunOwner& owner) {
    return owner.machine + " " + owner.boot + " " + std::to_string(owner.pid_namespace) + " " + std::to_string(owner.pid) + " " +
           std::to_string(owner.start_time);
}

std::optional<RunOwner> parse_run_owner(std::string_view text) {
    std::vector<std::string_view> fields;
    // Collects up to six pieces although five are valid, so that a trailing extra field is noticed
    // and refused. Two spaces in a row make an empty field, which the checks below reject.
    while (fields.size() < 6) {
        const std::size_t space = text.find(' ');
        fields.push_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    if (fields.size() != 5) return std::nullopt;
    RunOwner owner;
    if (!plain_token(fields[0]) || !plain_token(fields[1])) return std::nullopt;
    owner.machine = std::string(fields[0]);
    owner.boot = std::string(fields[1]);
    if (!whole_number(fields[2], owner.pid_namespace) || !whole_number(fields[3], owner.pid) || !whole_number(fields[4], owner.start_time) ||
        owner.pid <= 0) {
        return std::nullopt;
    }
    return owner;
}

//-----------------------------------------------------------------------------
// [SECTION] Reading
//-----------------------------------------------------------------------------

OwnFile read_own_file(const PathString& path, std::size_t max_bytes) {
    OwnFile out;
    // Drops whatever was read so far, so a caller never sees part of a file beside an error.
    const auto refuse = [&](int code) {
        out.state = OwnFileState::Unreadable;
        out.error = code;
        out.text.clear();
        return out;
    };
    // A descriptor that cannot read or write opens nothing of the file itself: a FIFO does not wait
    // for a writer, a device's driver is not called.
    const UniqueFd place(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!place.valid()) {
        // The default state is Missing; a link whose target is gone also ends here, as the open
        // follows links.
        if (errno == ENOENT) return out;
        return refuse(errno);
    }
    struct stat seen {};
    if (::fstat(place.get(), &seen) != 0) return refuse(errno);
    if (S_ISDIR(seen.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(seen.st_mode)) return refuse(EINVAL);
    if (static_cast<std::uint64_t>(seen.st_size) > max_bytes) return refuse(EFBIG);
    // The same inode opened for reading through its descriptor, never through the name again.
    const std::string again = "/proc/self/fd/" + std::to_string(place.get());
    // Opening the /proc/self/fd link leads to the inode already checked, even if the name has been
    // given to another file meanwhile. If /proc is not there, the file counts as unreadable, not
    // missing.
    UniqueFd fd(::open(again.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return refuse(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return refuse(errno);
    if (!S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino || opened.st_dev != seen.st_dev) return refuse(EINVAL);
    // One byte more than the reported size leaves room for the read that finds the end: a 40-byte
    // file gets 41 bytes, the first read fills 40 and the next returns 0.
    out.text.resize(std::min<std::size_t>(static_cast<std::size_t>(opened.st_size), max_bytes) + 1);
    std::size_t size = 0;
    for (;;) {
        // A full buffer means the file is longer than its reported size. It doubles, to at least
        // 4096 bytes but at most max_bytes + 1; the extra byte is what proves the bound was
        // passed.
        if (size == out.text.size()) {
            if (size > max_bytes) return refuse(EFBIG);
            out.text.resize(std::min(max_bytes + 1, std::max<std::size_t>(size * 2, 4096)));
        }
        const ssize_t n = ::read(fd.get(), out.text.data() + size, out.text.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(errno);
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    if (size > max_bytes) return refuse(EFBIG);
    // Cuts off the unused tail of the buffer.
    out.text.resize(size);
    out.state = OwnFileState::Read;
    return out;
}

//-----------------------------------------------------------------------------
// [SECTION] Saving
//-----------------------------------------------------------------------------

namespace {

// The run a save temporary's name gives, when it is one: ".{name}.quennel-tmp-{pid}-{start}-{scope}-{12 hex}".
std::optional<RunOwner> temporary_owner(std::string_view name, const std::string& scope) {
    const std::optional<TemporaryNameParts> parts = parse_temporary_name(name);
    if (!parts || parts->kind != TemporaryKind::Replacement || !parts->start_time || parts->scope != scope || parts->unique.size() != 12) {
        return std::nullopt;
    }
    // The matching scope stands for machine and namespace, so those come from this run. The name
    // does not carry a boot id; this run's is assumed, and a temporary from an earlier boot is
    // then judged by pid and start time alone.
    RunOwner owner = this_run();
    owner.pid = parts->pid;
    owner.start_time = *parts->start_time;
    return owner;
}

// Lists the folder first and deletes afterwards, so the listing is not changed while it is read. A
// depth of 2 covers the folder, its subfolders and theirs; at 0 no subfolder is entered.
std::size_t clear_in(int dir_fd, int depth, const std::string& scope) {
    // closedir closes the descriptor its stream was given, so the stream gets a copy and dir_fd
    // stays open for the calls below.
    const int copy = ::dup(dir_fd);
    if (copy < 0) return 0;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return 0;
    }
    std::vector<std::string> ended;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (const std::optional<RunOwner> owner = temporary_owner(name, scope)) {
            if (run_state(*owner) == RunState::Ended) ended.emplace_back(name);
        } else if (depth > 0 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
            // Some file systems do not report a type; such names are kept too, and O_DIRECTORY
            // below turns away those that are not folders.
            folders.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : ended) {
        struct stat st {};
        // The name alone proves nothing, so the entry must also be a regular file, not a link, and
        // belong to the effective user.
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
    }
    for (const std::string& name : folders) {
        // Opened relative to dir_fd and without following a link, so the walk stays inside the
        // tree it began in.
        const UniqueFd sub(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (sub.valid()) removed += clear_in(sub.get(), depth - 1, scope);
    }
    return removed;
}

}  // namespace

std::string own_temporary_scope(const RunOwner& owner) { return scope_tag(owner); }

// Pid 4242 started at tick 98765 gives "4242-98765-" and the 16 scope digits, the fields
// temporary_owner reads back from a name.
std::string own_temporary_tag(const RunOwner& owner) {
    return std::to_string(owner.pid) + "-" + std::to_string(owner.start_time) + "-" + scope_tag(owner);
}

Status own_file_writable(const PathString& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : make_error(os_error_text(errno));
    // Noted now because the stat below overwrites st with the target's data.
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
        // A dangling link: the save makes its target, as the user's link asks.
        return errno == ENOENT ? Status{} : make_error(os_error_text(errno));
    }
    if (S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return make_error(os_error_text(EINVAL));
    // Ownership matters only behind a link; a regular file standing directly at the path passes
    // whoever owns it.
    if (link && st.st_uid != ::geteuid()) return make_error(os_error_text(EACCES));
    return {};
}

// A refused target returns before any temporary is made.
Status save_own_file(const PathString& path, std::string_view content, mode_t new_file_mode) {
    if (Status writable = own_file_writable(path); !writable) return writable;
    return write_file_replacing(path, content, new_file_mode, own_temporary_tag(this_run()));
}

// Returns 0 when the folder cannot be opened, which includes a folder that is itself a link.
std::size_t clear_own_temporaries_of_ended_runs(const PathString& folder, int depth) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return 0;
    return clear_in(fd.get(), depth, scope_tag(this_run()));
}

}  // namespace quennel
