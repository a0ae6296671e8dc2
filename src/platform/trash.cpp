/*
 * Moves items into a trash folder, lists what the trashes hold and puts items back. A move
 * resolves the item's parent folder, tries the home trash when it is on the same device, then the
 * trashes at the top of the item's file system; each try writes an info record before renaming the
 * item into files/. Listing reads the records and pairs them with their stored items.
 * restore_trashed_item compares a listed entry with the disk, then lets restore_from_trash rename
 * the item out and remove its record. Items are renamed and not copied, so both directions stay
 * within one file system.
 */
#include "platform/trash.h"
#include "core/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "core/unicode_text.h"
#include "platform/folders.h"
#include "platform/local_files.h"
#include "platform/mounts.h"
#include "platform/platform_texts.h"

namespace quennel {

namespace {

constexpr std::string_view info_suffix = ".trashinfo";
// Longest stored name that leaves room for "_<number>.trashinfo" in one directory entry.
constexpr std::size_t max_stored_name = NAME_MAX - info_suffix.size() - 6;
// Info files are a few lines; anything much larger is not one.
constexpr off_t max_info_size = 64 * 1024;

std::string os_text(int code) {
    // The fixed text takes 12 characters, an int at most 11 and the terminator 1, so 32 is enough.
    // Code 2 ends the message with " (os error 2)".
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (os error %d)", code);
    return std::system_category().message(code) + suffix;
}

std::string shown(std::string_view path) { return utf8_lossy(path); }

// For an absolute path without a trailing "/".
std::string parent_of(std::string_view path) { return std::string(path_text_parent(path, ".")); }
std::string name_of(std::string_view path) { return std::string(path_text_name(path)); }

// Compares text only, so both paths must be resolved the same way and carry no trailing "/". The
// character after the prefix decides: "/a/b" is inside "/a", "/ab" is not.
bool is_inside_or_same(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

std::optional<std::string> real_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which has to be released with free once it
    // is copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

std::string strip_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string uid_text() { return std::to_string(::getuid()); }

// The device of a path, or of its nearest existing ancestor when it does not exist yet.
std::optional<dev_t> device_of_nearest(std::string path) {
    // Climbs one folder after each failed stat, whatever the reason. If
    // "/home/u/.local/share/Trash" and "share" are both missing, the device of "/home/u/.local" is
    // the answer, which is where make_dirs would start creating.
    for (;;) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (path == "/" || path.empty()) return std::nullopt;
        path = parent_of(path);
    }
}

// Whether the path is the root of a mount (of another file system, or a bind mount).
bool is_mount_root(const std::string& path, dev_t parent_device) {
    // A link is judged as itself and an automount is not triggered. When statx fails the answer is
    // false, so the item is not refused on this ground.
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &sx) != 0) return false;
    // The mask tells whether the kernel and file system report this attribute at all. Without it
    // only a change of device number shows a mount, and a bind mount within one device goes
    // unnoticed.
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) return true;
    return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parent_device;
}

// Creates a folder and its missing parents (new ones with `mode`); 0 or the errno of the failure.
int make_dirs(const std::string& path, mode_t mode) {
    // Starting at 1 skips the leading "/", so "/a/b" creates "/a" and then "/a/b". The `end > pos`
    // test passes over the empty parts that doubled slashes give.
    std::size_t pos = 1;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos && ::mkdir(path.substr(0, end).c_str(), mode) != 0 && errno != EEXIST) return errno;
        pos = end + 1;
    }
    // EEXIST above is also what mkdir gives when a file has the name, so the final stat is what
    // proves that the path is a folder.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// A trash folder and the folder its relative paths start from.
struct TrashPlace {
    PathString dir;
    PathString top;
    // Selects the rules for this trash. In the home trash, missing parents are created, links are
    // accepted and the info file gets an absolute path; elsewhere the folder must be real and
    // owned by the user, and the path is written relative to `top`.
    bool home = false;
};

// The trashes at the top of a file system, in the order of preference: $top/.Trash/$uid when
// $top/.Trash is a real folder (not a link) with the sticky bit, then $top/.Trash-$uid.
std::vector<TrashPlace> top_places(const PathString& top) {
    std::vector<TrashPlace> places;
    const std::string shared = join_path(top, ".Trash");
    struct stat st;
    // The sticky bit stops users from removing or renaming each other's subfolders in the shared
    // folder. When the test fails, the shared trash is left out and only the private one is
    // offered.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) {
        places.push_back({join_path(shared, uid_text()), top, false});
    }
    places.push_back({join_path(top, ".Trash-" + uid_text()), top, false});
    return places;
}

// A trash folder at the top of a file system is only used when it is a real folder of the user.
std::optional<std::string> check_own_folder(const std::string& dir) {
    // Returns the problem as text, or nullopt when the folder is fine, so a result that tests true
    // means "do not use". lstat makes a link fail the folder test even when it points to a folder.
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return fill(tr(platform_texts::path_error), {shown(dir), os_text(errno)});
    if (!S_ISDIR(st.st_mode)) {
        return fill(tr(platform_texts::trash_not_a_folder), {shown(dir)});
    }
    if (st.st_uid != ::getuid()) {
        return fill(tr(platform_texts::trash_other_owner), {shown(dir)});
    }
    return std::nullopt;
}

std::string cannot_create(const std::string& dir, int code) {
    return fill(tr(platform_texts::trash_cannot_create_folder), {shown(dir), os_text(code)});
}

// Creates the trash folder with its files/ and info/ (mode 0700) when missing and checks them.
std::optional<std::string> prepare(const TrashPlace& place) {
    if (place.home) {
        if (const int code = make_dirs(place.dir, 0700)) return cannot_create(place.dir, code);
    } else {
        // An existing name passes here whatever it is; the check that follows then covers new and
        // existing folders alike.
        if (::mkdir(place.dir.c_str(), 0700) != 0 && errno != EEXIST) return cannot_create(place.dir, errno);
        if (auto problem = check_own_folder(place.dir)) return problem;
    }
    for (const char* sub : {"files", "info"}) {
        const std::string dir = join_path(place.dir, sub);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return cannot_create(dir, errno);
        struct stat st;
        // The home trash may have files/ or info/ as links to folders. At the top of a file
        // system, lstat makes such a link fail as not a folder.
        const int rc = place.home ? ::stat(dir.c_str(), &st) : ::lstat(dir.c_str(), &st);
        if (rc != 0) return cannot_create(dir, errno);
        if (!S_ISDIR(st.st_mode)) return cannot_create(dir, ENOTDIR);
    }
    return std::nullopt;
}

// The mount point of a folder of device `dev`: from the mount table, else by walking up while the
// device stays the same.
PathString top_folder_of(const PathString& folder, dev_t dev) {
    const std::vector<MountEntry> mounts = read_mounts();
    if (!mounts.empty()) {
        const std::string mount_point = mount_point_of(mounts, folder);
        struct stat st;
        // The table's answer is taken only when its device matches the folder's; otherwise the
        // walk below decides.
        if (::stat(mount_point.c_str(), &st) == 0 && st.st_dev == dev) return mount_point;
    }
    std::string top = folder;
    // For "/mnt/usb/a/b" this climbs to "/mnt/usb" and stops there, because "/mnt" is on another
    // device. A stat failure also ends the climb, at the last folder known to be on the device.
    while (top != "/") {
        const std::string up = parent_of(top);
        struct stat st;
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

// The type of the file system mounted at `top`, from the mount table (the last mount there wins).
std::optional<std::string> fs_type_of(const PathString& top) {
    std::optional<std::string> type;
    for (const MountEntry& mount : read_mounts()) {
        if (mount.mount_point == top) type = mount.fs_type;
    }
    return type;
}

// The stored name of an item: its own name, cut (at a character boundary) when too long to leave
// room for a suffix and ".trashinfo".
std::string stored_base(const std::string& name) { return std::string(utf8_prefix(name, max_stored_name)); }

std::string stored_name(const std::string& base, int attempt, std::mt19937& random) {
    if (attempt == 0) return base;
    // Gives "a.txt", then "a.txt_1" to "a.txt_99", then random numbers, so a trash with many items
    // of one name does not use up the tries on a long run of taken numbers. The largest suffix,
    // "_65535", is 6 characters: with a base of 239 and the 10 of ".trashinfo" it comes to 255,
    // which is NAME_MAX.
    const unsigned number = attempt < 100 ? static_cast<unsigned>(attempt) : std::uniform_int_distribution<unsigned>(100, 65535)(random);
    return base + "_" + std::to_string(number);
}

// Holds either an entry or an error text. `cross_device` is set only when the final rename gave
// EXDEV, and tells move_to_trash that a trash on the item's own mount is still worth trying.
struct Attempt {
    std::optional<TrashEntry> entry;
    std::string error;
    bool cross_device = false;
};

// Puts the item into one trash: info file first, exclusively, then the rename into files/.
Attempt trash_into(const TrashPlace& place, const std::string& item, const std::string& original, const std::string& name,
                   const struct stat& item_st) {
    // Has to come first: the trash folder must exist before its real path can be taken for the two
    // checks below.
    if (auto problem = prepare(place)) return {std::nullopt, *problem};
    const std::string real_dir = real_path(place.dir).value_or(place.dir);
    // `original` has a resolved parent, so it can be compared with the resolved trash path. This
    // refuses the trash folder itself and whatever lies in it.
    if (is_inside_or_same(original, real_dir)) {
        return {std::nullopt, platform_texts::trash_item_already_trashed.str()};
    }
    // The reverse case: a folder cannot be moved into a trash that lies inside it.
    if (is_inside_or_same(real_dir, original)) {
        return {std::nullopt, fill(tr(platform_texts::trash_folder_holds_trash), {shown(real_dir)})};
    }
    // For a trash at "/mnt/usb", "/mnt/usb/docs/a.txt" is recorded as "docs/a.txt", which stays
    // right when the disk is mounted elsewhere. The root needs its own branch, since skipping size
    // + 1 characters would also cut the first letter. An item outside `top` keeps its absolute
    // path, which read_trash accepts too.
    std::string path_value = original;
    if (!place.home) {
        const std::string top = real_path(place.top).value_or(place.top);
        if (top == "/") {
            path_value = original.substr(1);
        } else if (is_inside_or_same(original, top) && original.size() > top.size()) {
            path_value = original.substr(top.size() + 1);
        }
    }
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string content = format_trash_info(encode_trash_path(path_value), now);
    const std::string base = stored_base(name);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::string id = stored_name(base, attempt, random);
        const std::string info = join_path(place.dir, "info/" + id + std::string(info_suffix));
        // The exclusive create claims the id: of two programs trashing "a.txt" at once, only one
        // gets "a.txt.trashinfo" and the other goes on to the next name.
        UniqueFd fd(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            return {std::nullopt, fill(tr(platform_texts::trash_cannot_write), {shown(info), os_text(errno)})};
        }
        // The info file and its name reach the disk before the item leaves its place: a power cut
        // never leaves an item in the trash without the record of where it came from.
        // A file system that cannot flush (EINVAL) has nothing more to do.
        int write_error = write_all(fd.get(), content);
        if (write_error == 0 && ::fdatasync(fd.get()) != 0 && errno != EINVAL) write_error = errno;
        if (write_error == 0) {
            const UniqueFd info_dir(::open(join_path(place.dir, "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!info_dir.valid() || (::fsync(info_dir.get()) != 0 && errno != EINVAL)) write_error = errno;
        }
        // close is called first, so it runs even after a failed write, and its own failure counts
        // because a file system may report a write error only then. The first error is the one
        // shown, and the incomplete record is removed.
        if (fd.close() != 0 || write_error != 0) {
            const int code = write_error == 0 ? errno : write_error;
            ::unlink(info.c_str());
            return {std::nullopt, fill(tr(platform_texts::trash_cannot_write), {shown(info), os_text(code)})};
        }
        const std::string stored = join_path(place.dir, "files/" + id);
        // An item can sit in files/ without a record, so a free info name does not prove that the
        // stored name is free. The rename refuses to replace it; the EEXIST case below then drops
        // the record and tries another id.
        if (rename_no_replace(item.c_str(), stored.c_str()) == 0) {
            return {TrashEntry{place.dir, stored, original, now, item_st.st_mode & S_IFMT, static_cast<std::uint64_t>(item_st.st_size),
                               static_cast<std::uint64_t>(item_st.st_ino)},
                    {}};
        }
        // Saved before unlink, which may change errno.
        const int code = errno;
        ::unlink(info.c_str());
        if (code == EEXIST) continue;
        return {std::nullopt, fill(tr(platform_texts::trash_cannot_move_into), {shown(join_path(place.dir, "files")), os_text(code)}),
                code == EXDEV};
    }
    return {std::nullopt, fill(tr(platform_texts::trash_no_free_name), {shown(join_path(place.dir, "info"))})};
}

bool has_dot_component(std::string_view path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(pos, end - pos);
        // Whole components are compared: "a/../b" matches, "a/..b" does not.
        if (part == "." || part == "..") return true;
        pos = end + 1;
    }
    return false;
}

// Blanks around a line of an info file or its parts, and the carriage return of a CR LF line end.
std::string_view trim(std::string_view text) { return trim_ascii_end(trim_ascii_start(text, " \t"), " \t\r"); }

std::optional<std::int64_t> parse_deletion_date(std::string_view value) {
    // YYYY-MM-DDThh:mm:ss
    if (value.size() < 19) return std::nullopt;
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = value[i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return std::nullopt;
    }
    auto number = [&](std::size_t pos, std::size_t len) {
        int n = 0;
        for (std::size_t i = pos; i < pos + len; ++i) n = n * 10 + (value[i] - '0');
        return n;
    };
    // tm counts years from 1900 and months from 0, so "2024-03-05" gives 124, 2 and 5.
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(5, 2) - 1;
    tm.tm_mday = number(8, 2);
    tm.tm_hour = number(11, 2);
    tm.tm_min = number(14, 2);
    tm.tm_sec = number(17, 2);
    // Lets mktime work out whether summer time applied, as the text holds local time without
    // saying so.
    tm.tm_isdst = -1;
    // The digits rule out negative values, so only month and day need a lower bound. Second 60 is
    // allowed for a leap second.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
        return std::nullopt;
    }
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::string> read_small_file(int dir_fd, const char* name) {
    // A link is not followed, and O_NONBLOCK keeps a FIFO with a matching name from hanging the
    // listing before fstat can reject it.
    const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat st;
    std::optional<std::string> text;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_info_size) {
        std::string data;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) text = std::move(data);
                break;
            }
            data.append(buffer, static_cast<std::size_t>(n));
            // The file may grow after fstat, so the limit is applied to what was read too. `text`
            // is set only at end of file; an oversized or failed read gives nullopt and never a
            // partial text.
            if (data.size() > static_cast<std::size_t>(max_info_size)) break;
        }
    }
    return text;
}

// Reads one trash's info files into `entries`; false when its info folder exists but cannot be read.
bool read_trash(const TrashPlace& place, std::vector<TrashEntry>& entries) {
    const std::string info_dir = join_path(place.dir, "info");
    DIR* dir = ::opendir(info_dir.c_str());
    // A trash without an info folder counts as empty and gives true. On false, errno is still that
    // of opendir, and list_trash_on puts it in its message.
    if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The strict comparison skips a file named just ".trashinfo", whose id would be empty.
        if (name.size() > info_suffix.size() && name.substr(name.size() - info_suffix.size()) == info_suffix) {
            names.emplace_back(name);
        }
    }
    // readdir has no fixed order; sorting makes the entries of one trash come out the same way
    // each time.
    std::sort(names.begin(), names.end());
    // This descriptor belongs to `dir`, so the files must be read before closedir and it must not
    // be closed separately.
    const int dir_fd = ::dirfd(dir);
    for (const std::string& name : names) {
        const std::optional<std::string> text = read_small_file(dir_fd, name.c_str());
        if (!text) continue;
        std::optional<TrashInfo> info = parse_trash_info(*text);
        if (!info) continue;
        const std::string id = name.substr(0, name.size() - info_suffix.size());
        const std::string stored = join_path(place.dir, "files/" + id);
        struct stat st;
        // A record whose item is gone is left out. lstat keeps a trashed link in the list even
        // when its target no longer exists.
        if (::lstat(stored.c_str(), &st) != 0) continue;
        TrashEntry item;
        item.trash_dir = place.dir;
        item.stored_path = stored;
        // front() needs a path that is not empty, which parse_trash_info ensures. A relative path
        // is completed from the folder above the trash: "docs/a.txt" in the trash of "/mnt/usb"
        // becomes "/mnt/usb/docs/a.txt".
        item.original_path = info->path.front() == '/' ? std::move(info->path) : join_path(place.top, info->path);
        item.deleted_at = info->deleted_at;
        item.file_type = st.st_mode & S_IFMT;
        item.size = static_cast<std::uint64_t>(st.st_size);
        item.inode = static_cast<std::uint64_t>(st.st_ino);
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    return true;
}

}  // namespace

std::optional<PathString> home_trash_dir() {
    // A relative value is ignored and the home folder used instead. "/data/" gives "/data/Trash".
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return join_path(strip_trailing_slashes(data), "Trash");
    }
    const PathString home = home_dir_or_dot();
    // Without an absolute home folder there is no home trash: move_to_trash goes straight to the
    // top of the file system, and the listing reads only mounted trashes.
    if (home.empty() || home.front() != '/') return std::nullopt;
    return join_path(strip_trailing_slashes(home), ".local/share/Trash");
}

Result<TrashEntry> move_to_trash(const PathString& path) {
    if (path.empty()) return make_error(platform_texts::trash_empty_path.str());
    std::string item = path;
    // The path is made absolute by joining, not with realpath, because a link must go to the trash
    // itself and not its target.
    if (item.front() != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return make_error(os_text(errno));
        item = join_path(cwd, item);
        std::free(cwd);
    }
    // With a trailing "/", lstat would follow a link to a folder and describe the target.
    item = strip_trailing_slashes(item);
    if (item == "/") {
        return make_error(platform_texts::trash_root_refused.str());
    }
    const std::string name = name_of(item);
    if (name == "." || name == "..") {
        return make_error(fill(tr(platform_texts::trash_name_refused), {name}));
    }
    struct stat st;
    if (::lstat(item.c_str(), &st) != 0) return make_error(os_text(errno));
    const std::string parent = parent_of(item);
    const std::optional<std::string> real_parent = real_path(parent);
    struct stat parent_st;
    if (!real_parent || ::stat(real_parent->c_str(), &parent_st) != 0) {
        return make_error(fill(tr(platform_texts::trash_cannot_resolve_folder), {shown(parent), os_text(errno)}));
    }
    if (is_mount_root(item, parent_st.st_dev)) {
        return make_error(platform_texts::trash_mount_point_refused.str());
    }
    // Only the parent is resolved. If "/home/u/docs" links to "/data/docs", the item
    // "/home/u/docs/a.txt" is recorded as "/data/docs/a.txt", while a link as last component keeps
    // its own name.
    const std::string original = join_path(*real_parent, name);

    const std::optional<PathString> home = home_trash_dir();
    const std::optional<dev_t> home_device = home ? device_of_nearest(*home) : std::nullopt;
    // A rename cannot cross devices, so the home trash is tried only when its nearest existing
    // folder is on the device of the item's parent. A failure other than EXDEV ends the move here
    // with its message.
    if (home && home_device && *home_device == parent_st.st_dev) {
        Attempt attempt = trash_into(TrashPlace{*home, parent_of(*home), true}, item, original, name, st);
        if (attempt.entry) return std::move(*attempt.entry);
        // Same device but another mount of it (a bind mount): the item's own top folder may still take it.
        if (!attempt.cross_device) return make_error(std::move(attempt.error));
    }
    const PathString top = top_folder_of(*real_parent, parent_st.st_dev);
    // A trash that the listing never reads would hold the item beyond any restore.
    if (const std::optional<std::string> type = fs_type_of(top); type && !trash_is_listed_on(*type)) {
        return make_error(
            fill(tr(platform_texts::trash_none_usable), {shown(top), fill(tr(platform_texts::trash_not_listed_file_system), {*type})}));
    }
    std::string error;
    // Tries the shared trash before the private one when both are offered; if each fails, only the
    // last error reaches the message.
    for (const TrashPlace& place : top_places(top)) {
        Attempt attempt = trash_into(place, item, original, name, st);
        if (attempt.entry) return std::move(*attempt.entry);
        error = std::move(attempt.error);
    }
    return make_error(fill(tr(platform_texts::trash_none_usable), {shown(top), error}));
}

namespace {

// The home trash and the trashes at the top of the mounted file systems that `wanted` takes.
Result<std::vector<TrashEntry>> list_trash_on(const std::function<bool(const MountEntry&)>& wanted) {
    std::vector<TrashEntry> entries;
    std::set<std::pair<dev_t, ino_t>> seen;
    // Device and inode identify a trash folder, so one that is reachable through several mounts,
    // or is also the home trash, is listed once.
    auto first_time = [&](const struct stat& st) { return seen.insert({st.st_dev, st.st_ino}).second; };

    if (const std::optional<PathString> home = home_trash_dir()) {
        struct stat st;
        if (::stat(home->c_str(), &st) == 0) {
            first_time(st);
            if (!read_trash(TrashPlace{*home, parent_of(*home), true}, entries)) {
                // An unreadable home trash fails the whole listing, while the result of read_trash
                // is ignored for mounted ones, so one bad disk does not hide the rest.
                return make_error(fill(tr(platform_texts::trash_cannot_read), {shown(join_path(*home, "info")), os_text(errno)}));
            }
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return make_error(fill(tr(platform_texts::trash_cannot_read), {shown(*home), os_text(errno)}));
        }
    }
    for (const MountEntry& mount : read_mounts()) {
        if (!trash_is_listed_on(mount.fs_type) || !wanted(mount)) continue;
        for (const TrashPlace& place : top_places(mount.mount_point)) {
            struct stat st;
            // The order matters: a folder enters `seen` only after it has passed the owner check.
            if (::lstat(place.dir.c_str(), &st) != 0 || check_own_folder(place.dir) || !first_time(st)) continue;
            read_trash(place, entries);
        }
    }
    return entries;
}

}  // namespace

Result<std::vector<TrashEntry>> list_trash() {
    return list_trash_on([](const MountEntry&) { return true; });
}

Result<std::vector<TrashEntry>> list_trash_holding(const std::vector<PathString>& stored_paths) {
    const std::vector<MountEntry> mounts = read_mounts();
    // Narrows the listing to the mounts that hold the given paths; several paths on one mount cost
    // a single read. The home trash is read in any case, since the filter applies only to mounts.
    std::set<std::string> holding;
    for (const PathString& path : stored_paths) holding.insert(mount_point_of(mounts, path));
    return list_trash_on([&holding](const MountEntry& mount) { return holding.contains(mount.mount_point); });
}

Status restore_from_trash(const PathString& stored_path, const PathString& target_path) {
    const std::string target = strip_trailing_slashes(target_path);
    auto collision = [&] { return make_error(fill(tr(platform_texts::trash_target_exists), {shown(target)})); };
    struct stat st;
    // lstat makes a broken link count as taken. This early test gives a clear message before the
    // other checks; the rename below still refuses a target that appears in the meantime.
    if (::lstat(target.c_str(), &st) == 0) return collision();
    const std::string folder = parent_of(target);
    const bool folder_found = ::stat(folder.c_str(), &st) == 0;
    if (!folder_found && errno != ENOENT && errno != ENOTDIR) {
        return make_error(fill(tr(platform_texts::path_error), {shown(folder), os_text(errno)}));
    }
    // The target's folder is not created again; a missing one, or a file in its place, is
    // reported.
    if (!folder_found || !S_ISDIR(st.st_mode)) {
        return make_error(fill(tr(platform_texts::trash_folder_gone), {shown(folder)}));
    }
    if (::lstat(stored_path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return make_error(fill(tr(platform_texts::trash_item_gone), {shown(stored_path)}));
        }
        return make_error(fill(tr(platform_texts::path_error), {shown(stored_path), os_text(errno)}));
    }
    if (rename_no_replace(stored_path.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST) return collision();
        if (errno == EXDEV) {
            return make_error(fill(tr(platform_texts::trash_other_file_system), {shown(folder)}));
        }
        return make_error(os_text(errno));
    }
    // The record goes only after the rename succeeded, so a failed restore leaves the item listed.
    // The item is already back by then, so a failed unlink is not reported.
    const std::string files_dir = parent_of(stored_path);
    if (name_of(files_dir) == "files") {
        const std::string info = join_path(parent_of(files_dir), "info/" + name_of(stored_path) + std::string(info_suffix));
        ::unlink(info.c_str());
    }
    return {};
}

// Guards against a stale list: the trash may have been emptied and the same stored name given to
// another item since `expected` was read.
Status restore_trashed_item(const TrashEntry& expected, const PathString& target) {
    const std::string files_dir = parent_of(expected.stored_path);
    const std::string trash_dir = parent_of(files_dir);
    const std::string id = name_of(expected.stored_path);
    auto replaced = [&] { return make_error(fill(tr(platform_texts::trash_item_replaced), {shown(expected.stored_path)})); };
    struct stat st;
    if (::lstat(expected.stored_path.c_str(), &st) != 0) {
        if (errno == ENOENT) return make_error(fill(tr(platform_texts::trash_item_gone), {shown(expected.stored_path)}));
        return make_error(fill(tr(platform_texts::path_error), {shown(expected.stored_path), os_text(errno)}));
    }
    // A folder's own size can change with its entries, so size is compared only for other types.
    if ((st.st_mode & S_IFMT) != expected.file_type || static_cast<std::uint64_t>(st.st_ino) != expected.inode ||
        (!S_ISDIR(st.st_mode) && static_cast<std::uint64_t>(st.st_size) != expected.size) || name_of(files_dir) != "files") {
        return replaced();
    }
    const UniqueFd info_dir(::open(join_path(trash_dir, "info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<std::string> text =
        info_dir.valid() ? read_small_file(info_dir.get(), (id + std::string(info_suffix)).c_str()) : std::nullopt;
    const std::optional<TrashInfo> info = text ? parse_trash_info(*text) : std::nullopt;
    if (!info) return replaced();
    // A relative path starts at the top of the trash's file system ($top/.Trash-$uid, $top/.Trash/$uid).
    PathString original = info->path;
    if (original.front() != '/') {
        // "/mnt/usb/.Trash-1000" is one level below the top and "/mnt/usb/.Trash/1000" two; both
        // give "/mnt/usb".
        const std::string top = name_of(trash_dir).starts_with(".Trash-") ? parent_of(trash_dir) : parent_of(parent_of(trash_dir));
        original = join_path(top, original);
    }
    // Catches an item whose type, size and inode happen to match but whose record is another one.
    if (original != expected.original_path || info->deleted_at != expected.deleted_at) return replaced();
    return restore_from_trash(expected.stored_path, target);
}

// Shared by the listing and by moves to the top of a file system, so a change here affects where
// both of them look.
bool trash_is_listed_on(std::string_view fs_type) {
    // A ramfs holds user files like a tmpfs, though it counts among the pseudo file systems.
    return !is_pseudo_filesystem(fs_type) || fs_type == "ramfs";
}

std::string encode_trash_path(std::string_view path) { return percent_encode(path, "/"); }

std::string decode_trash_path(std::string_view value) { return percent_decode(value); }

// `path_value` must already be encoded, as a raw line break in a name would start a new line of
// the record. The date is local time without a zone, in the form parse_deletion_date reads, such
// as "2024-03-05T14:07:09".
std::string format_trash_info(std::string_view path_value, std::int64_t deleted_at) {
    const std::time_t t = static_cast<std::time_t>(deleted_at);
    std::tm local{};
    ::localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    text.append(path_value);
    text += "\nDeletionDate=";
    text += date;
    text += "\n";
    return text;
}

std::optional<TrashInfo> parse_trash_info(std::string_view text) {
    bool seen_group = false;
    bool in_group = false;
    std::optional<std::string_view> path_value;
    std::optional<std::string_view> date_value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Keys count only inside this group: another header switches reading off, a repeated
            // "[Trash Info]" switches it on again. The first line that is neither blank nor a
            // comment must be this header, or the text is refused.
            in_group = line == "[Trash Info]";
            if (!seen_group && !in_group) return std::nullopt;
            seen_group = true;
            continue;
        }
        if (!seen_group) return std::nullopt;
        if (!in_group) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        // The first value of a key wins; later duplicates are ignored.
        if (key == "Path" && !path_value) path_value = value;
        if (key == "DeletionDate" && !date_value) date_value = value;
    }
    if (!path_value) return std::nullopt;
    TrashInfo info;
    info.path = decode_trash_path(*path_value);
    // These checks run on the decoded path, so escaped characters are covered. A NUL would cut the
    // path short in system calls.
    if (info.path.empty() || info.path.find('\0') != std::string::npos) return std::nullopt;
    // A ".." in a relative path could lead out of the folder it is joined to.
    if (info.path.front() != '/' && has_dot_component(info.path)) return std::nullopt;
    // An unreadable date becomes 0 and does not discard the record, so the item can still be
    // listed and restored.
    if (date_value) info.deleted_at = parse_deletion_date(*date_value).value_or(0);
    return info;
}

}  // namespace quennel
