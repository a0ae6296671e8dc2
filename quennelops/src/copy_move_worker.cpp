#include "quennelops/copy_move_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "platform/local_files.h"
#include "quennelops/checksum.h"
#include "quennelops/conflict_question.h"
#include "quennelops/file_copy.h"
#include "quennelops/operation_task.h"
#include "quennelops/ordered_pool.h"
#include "quennelops/ui_language.h"
#include "worker_texts.h"

// Index of this file:
// [SECTION] Paths and folders
// [SECTION] The copy-move worker
// [SECTION] Pruning empty folders
// [SECTION] The plain copy of file pairs

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] Paths and folders
//-----------------------------------------------------------------------------

namespace {

using Identity = std::pair<dev_t, ino_t>;

// The path without trailing separators and "." components: "a/b/" and "a/b/." read as "a/b". A
// trailing separator would make the system follow a link that is to be copied as a link.
PathString normalised(const PathString& path) {
    PathString p = path;
    for (;;) {
        if (p.size() > 1 && p.back() == '/') {
            p.pop_back();
        } else if (p.size() > 2 && p.compare(p.size() - 2, 2, "/.") == 0) {
            p.resize(p.size() - 2);
        } else {
            break;
        }
    }
    return p;
}

// The last component when it is a plain name (not a root, ".", or "..").
std::optional<std::string> plain_name(const PathString& normalised_path) {
    const std::size_t slash = normalised_path.rfind('/');
    std::string name = slash == PathString::npos ? normalised_path : normalised_path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

PathString parent_of(const PathString& path) { return PathString(quennel::path_text_parent(path)); }

// lstat of a path of any length.
int stat_entry(const PathString& path, struct stat& st) {
    const PathAt at(path);
    return ::fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW);
}

bool is_real_dir(const PathString& path) {
    struct stat st;
    return stat_entry(path, st) == 0 && S_ISDIR(st.st_mode);
}

int make_dir(const PathString& path, mode_t mode) {
    const PathAt at(path);
    return ::mkdirat(at.dir(), at.name(), mode);
}

// Creates the folder and its missing parents; 0 or the errno of the failure.
int make_dirs(const PathString& path, mode_t mode) {
    if (path.empty() || path == "/") return 0;
    if (make_dir(path, mode) == 0) return 0;
    int error = errno;
    struct stat st;
    if (error == EEXIST) {
        const PathAt at(path);
        return ::fstatat(at.dir(), at.name(), &st, 0) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
    }
    if (error != ENOENT) return error;
    if (const int parent = make_dirs(parent_of(path), 0777); parent != 0) return parent;
    if (make_dir(path, mode) == 0) return 0;
    error = errno;
    const PathAt at(path);
    return error == EEXIST && ::fstatat(at.dir(), at.name(), &st, 0) == 0 && S_ISDIR(st.st_mode) ? 0 : error;
}

// The destination folder and every folder above it, as the file system links them (so a folder
// reached through another path or a link is still recognised). A destination that does not exist
// yet is represented by its closest existing ancestor.
std::set<Identity> ancestors_of(const PathString& destination) {
    std::set<Identity> found;
    PathString existing = destination.empty() ? PathString(".") : destination;
    auto open_existing = [&] { return quennel::UniqueFd(open_any_length(existing, O_RDONLY | O_DIRECTORY)); };
    quennel::UniqueFd fd = open_existing();
    while (!fd.valid()) {
        const PathString up = parent_of(existing);
        if (up.empty() || up == existing) {
            if (existing == ".") return found;
            existing.assign(1, '.');
        } else {
            existing = up;
        }
        fd = open_existing();
    }
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !found.insert({st.st_dev, st.st_ino}).second) break;
        fd.reset(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) break;
    }
    return found;
}

// The entry as a listing sees it, with whether it is the root of a mount (another file system, or
// a bind mount of part of one) below a folder of device `folder_device`.
struct EntryInfo {
    struct stat st;
    bool mount_root = false;
};

int look_at_entry(int folder, const char* name, dev_t folder_device, EntryInfo& info) {
    struct statx sx;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) return errno;
    struct stat& st = info.st;
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
    st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
    info.mount_root = ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) ||
                      st.st_dev != folder_device;
    return 0;
}

// Whether the path is the root of a mount, the way look_at_entry tells for a listed entry: against
// the folder it is in as that folder opens (a folder reached through a link is the linked one's).
bool is_mount_root(const PathString& path) {
    const PathString folder = parent_of(path);
    if (folder.empty()) return false;
    const int opened = open_any_length(folder, O_PATH | O_DIRECTORY);
    if (opened < 0) return false;
    const quennel::UniqueFd folder_fd(opened);
    struct stat folder_st;
    const std::optional<std::string> name = plain_name(path);
    if (!name || ::fstat(folder_fd.get(), &folder_st) != 0) return false;
    EntryInfo info;
    return look_at_entry(folder_fd.get(), name->c_str(), folder_st.st_dev, info) == 0 && info.mount_root;
}

// Gives a folder this run made its final permission bits and times through a descriptor of the
// folder itself, opened without following a link and checked to be the folder made (a name never
// reaches what may have been put in its place). False, with nothing changed, when something else
// now stands at the name.
bool finish_made_folder(const PathString& path, Identity made, mode_t mode, const struct timespec times[2]) {
    const int opened = open_any_length(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (opened < 0) return errno == ENOENT;  // gone: nothing to give
    const quennel::UniqueFd fd(opened);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || Identity{st.st_dev, st.st_ino} != made) return false;
    ::fchmod(fd.get(), mode);
    ::futimens(fd.get(), times);
    return true;
}

// Files smaller than this may be copied on helper threads (as many as the processors, 4 to 8), by
// groups of up to pool_group files of one folder, with up to pool_window_files files or
// pool_window_bytes bytes given and not yet taken (what a pause waits for; a cancel waits only for
// the groups being copied). Each helper takes a group of a folder no other helper is writing in
// when the window holds one: a folder's entries are added under its lock, which helpers in one
// folder wait for in turn. The window holds several folders of common size for that.
constexpr std::uint64_t pool_file_limit = 1 << 20;
constexpr std::size_t pool_group = 64;
constexpr std::size_t pool_window_files = 8192;
constexpr std::uint64_t pool_window_bytes = 64 << 20;
std::size_t pool_helpers() { return std::clamp<std::size_t>(quennel::hardware_threads(), 4, 8); }
// Copies read back by as many threads as the pool's, up to verify_window ahead of the one being
// checked; while waiting for one the worker looks at its answers this often.
constexpr std::size_t verify_window = 64;
constexpr std::chrono::milliseconds verify_poll{50};

// The folders of a tree listed ahead of the walk that plans them, on helper threads: each listing
// found makes the listings of its subfolders wanted at once; the walk takes them depth first,
// listing itself what no helper has taken yet.
struct ListedEntry {
    std::string name;
    PathString source;  // the entry's path, and that of its copy
    PathString target;
    EntryInfo info;
    int error = 0;  // of looking at the entry
};

struct FolderListing {
    PathString folder;
    PathString target;  // where its copy goes
    dev_t device = 0;   // of the tree's first folder
    bool follow = false;
    int open_error = 0;
    int read_error = 0;
    std::vector<ListedEntry> entries;
    std::vector<std::unique_ptr<FolderListing>> children;  // of the entries that are folders to enter, in order
    bool done = false;
};

class TreeLister {
public:
    TreeLister(const quennel::TaskContext& task, bool is_move) : is_move_(is_move), helpers_(task) {}

    ~TreeLister() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wanted_.notify_all();
        helpers_.join();
    }

    TreeLister(const TreeLister&) = delete;
    TreeLister& operator=(const TreeLister&) = delete;

    std::unique_ptr<FolderListing> list(const PathString& folder, const PathString& target, dev_t device, bool follow) {
        auto root = std::make_unique<FolderListing>();
        root->folder = folder;
        root->target = target;
        root->device = device;
        root->follow = follow;
        want(root.get());
        return root;
    }

    // Returns once the folder is listed, listing folders on this thread while it waits. Only the
    // walk's own thread calls it (and starts the helpers).
    void wait_for(FolderListing& listing) {
        std::unique_lock lock(mutex_);
        while (!listing.done) {
            if (queue_.size() > 1 && can_start_ && helpers_.size() < pool_helpers()) {
                lock.unlock();
                const bool started = helpers_.start([this] { help(); });
                lock.lock();
                can_start_ = started;  // none started: this thread lists the rest
                continue;
            }
            if (!queue_.empty()) {
                FolderListing* next = queue_.front();
                queue_.pop_front();
                lock.unlock();
                fill(*next);
                lock.lock();
                continue;
            }
            listed_.wait(lock);
        }
    }

private:
    void want(FolderListing* listing) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(listing);
        }
        wanted_.notify_one();
        listed_.notify_all();  // the walk may start a helper for it
    }

    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            FolderListing* next = queue_.front();
            queue_.pop_front();
            lock.unlock();
            fill(*next);
            lock.lock();
        }
    }

    void fill(FolderListing& listing) {
        read(listing);
        for (const std::unique_ptr<FolderListing>& child : listing.children) want(child.get());
        {
            std::lock_guard lock(mutex_);
            listing.done = true;
        }
        listed_.notify_all();
    }

    void read(FolderListing& listing) {
        quennel::UniqueFd opened(open_any_length(listing.folder, O_RDONLY | O_DIRECTORY | (listing.follow ? 0 : O_NOFOLLOW)));
        if (!opened.valid()) {
            listing.open_error = errno;
            return;
        }
        const int fd = opened.get();
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            listing.open_error = errno;
            return;
        }
        opened.release();  // closed with the stream
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                listing.read_error = errno;
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            ListedEntry& listed = listing.entries.emplace_back();
            listed.name = name;
            listed.error = look_at_entry(fd, entry->d_name, listing.device, listed.info);
            // The paths are made here, on the helpers, rather than by the walk.
            listed.source = quennel::join_path(listing.folder, name);
            listed.target = quennel::join_path(listing.target, name);
            if (listed.error == 0 && S_ISDIR(listed.info.st.st_mode) && !(is_move_ && listed.info.mount_root)) {
                auto child = std::make_unique<FolderListing>();
                child->folder = listed.source;
                child->target = listed.target;
                child->device = listing.device;
                listing.children.push_back(std::move(child));
            }
        }
        ::closedir(dir);
    }

    const bool is_move_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable listed_;
    std::deque<FolderListing*> queue_;
    bool stopping_ = false;
    bool can_start_ = true;
    quennel::HelperTeam helpers_;  // joined first thing in the destructor
};

//-----------------------------------------------------------------------------
// [SECTION] The copy-move worker
//-----------------------------------------------------------------------------

class Worker {
public:
    Worker(CopyMoveJob job, const quennel::TaskContext& task)
        : job_(std::move(job)),
          task_(task),
          answers_(std::move(job_.answers), task_),
          fs_(job_.fs ? *job_.fs : real_file_system_calls()),
          batch_(fs_) {
        if (job_.is_move && job_.destination) batch_.check_placement([this](const StagedFile& f) { return copy_elsewhere(f); });
    }

    void run() {
        plan();
        send(OpEvent::Totals{total_files_, total_bytes_});
        for (auto& [path, message] : plan_errors_) report_error(path, message);
        for (const CopyItem& item : items_) {
            if (control()) return cancel();
            // Nothing more goes into a folder that another program took away.
            if (batch_.placement_lost()) break;
            if (item.is_dir) {
                make_folder(item);
            } else if (suits_pool(item)) {
                stage_in_pool(item);
            } else {
                drain_pool();
                if (!process_file(item)) return cancel();
            }
        }
        // The last copies on the helpers: a cancel still stops those not started.
        submit_group();
        while (pool_ && pool_->size() > 0) {
            if (control()) return cancel();
            take_from_pool();
        }
        batch_.commit();
        finish_folders();
        if (job_.is_move) remove_emptied_folders();
        if (job_.verify && !job_.is_move) verify_copies();
        send(OpEvent::Finished{done_files_, errors_});
    }

    // The last word of a worker that met an unexpected failure.
    void abort_with(const std::string& what) {
        report_error({}, std::string(quennelops::tr(texts::internal_error)) + what);
        send(OpEvent::Finished{done_files_, errors_});
    }

private:
    struct Checked {
        PathString source;
        PathString target;
        Digest digest;
    };

    // A folder made by this run: what it gets once its content is in.
    struct MadeFolder {
        PathString target;
        Identity made;
        mode_t mode = 0;
        struct timespec times[2] = {};
    };

    void send(OpEvent event) { job_.events.send(std::move(event)); }

    // Where a move's copy went when its folder is no longer the one at its path, reached by name
    // from the destination without following a link; none when it is there (or was written by its
    // path, which the rename followed).
    std::optional<std::string> copy_elsewhere(const StagedFile& f) const {
        if (!f.target_folder) return std::nullopt;
        const PathString& top = job_.destination->str();
        const PathString& folder = f.target_folder->path();
        if (folder.compare(0, top.size(), top) != 0 || (folder.size() > top.size() && folder[top.size()] != '/' && !top.ends_with('/'))) {
            return std::nullopt;
        }
        struct stat made;
        if (::fstat(f.target_folder->fd(), &made) != 0) return std::nullopt;
        quennel::UniqueFd at(open_any_length(top, O_PATH | O_DIRECTORY));
        std::string_view rest = std::string_view(folder).substr(std::min(folder.size(), top.size()));
        while (at.valid() && !rest.empty()) {
            while (rest.starts_with('/')) rest.remove_prefix(1);
            if (rest.empty()) break;
            const std::size_t slash = rest.find('/');
            const std::string part(rest.substr(0, slash));
            rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
            at.reset(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        struct stat there;
        if (at.valid() && ::fstat(at.get(), &there) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino) return std::nullopt;
        char link[40];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", f.target_folder->fd());
        char now[PATH_MAX];
        const ssize_t n = ::readlink(link, now, sizeof now - 1);
        const std::string where = n > 0 ? std::string(now, static_cast<std::size_t>(n)) : folder;
        return quennel::fill(quennelops::tr(texts::made_folder_moved), {quennel::utf8_lossy(where)});
    }

    // Every event of an item comes after the events of the items before it.
    void report_error(const PathString& path, const std::string& message) {
        drain_pool();
        report_error_in_turn(path, message);
    }

    // The same for an item whose predecessors are all in the batch already.
    void report_error_in_turn(const PathString& path, const std::string& message) {
        batch_.commit();
        ++errors_;
        send(OpEvent::Error{path, message});
    }

    // What the undo of a move needs: where each moved item now lies. The content of a folder made by
    // this run goes with the folder and is not told.
    void report_placed(const PathString& source, const PathString& target) {
        if (!job_.is_move || fresh_folders_.count(parent_of(target)) > 0) return;
        send(OpEvent::Placed{source, target});
    }

    void report_done(const CopyItem& item) {
        ++done_files_;
        done_bytes_ += item.size;
        send(OpEvent::Progress{item.source, done_files_, total_files_, done_bytes_, total_bytes_});
    }

    // Everything staged so far takes its final name.
    void settle() {
        drain_pool();
        batch_.commit();
    }

    bool control() {
        if (batch_.due()) batch_.commit();
        return answers_.control().stop_here([this] { settle(); });
    }

    void cancel() {
        // What no helper has started yet is not copied; the files being copied are finished and told.
        group_.clear();
        pool_stop_ = true;
        if (pool_) pool_->drop_unstarted();
        settle();
        finish_folders();
        send(OpEvent::Canceled{});
    }

    void plan() {
        std::optional<std::set<Identity>> ancestors;
        const bool own_targets = !job_.targets.empty();
        std::vector<PathString> sources;
        sources.reserve(job_.sources.size());
        for (const quennel::LocalPath& given : job_.sources) sources.push_back(normalised(given.str()));
        for (std::size_t i = 0; i < job_.sources.size(); ++i) {
            const PathString& given = job_.sources[i].str();
            const PathString& source = sources[i];
            const std::optional<std::string> name = plain_name(source);
            if (!name) continue;
            // A move's source inside another of its sources (or given twice) goes with that one.
            if (job_.is_move && !own_targets && moves_with_another(sources, i)) continue;
            if (own_targets && (i >= job_.targets.size() || !plain_name(normalised(job_.targets[i].str())))) continue;
            if (!own_targets && !job_.destination) continue;
            const PathString target = own_targets ? normalised(job_.targets[i].str()) : quennel::join_path(job_.destination->str(), *name);
            struct stat st;
            bool readable = ::lstat(source.c_str(), &st) == 0;
            // A link given as the source of a copy is followed (a broken one is copied as a link).
            bool follow = false;
            if (readable && S_ISLNK(st.st_mode) && !job_.is_move) {
                struct stat pointed;
                if (::stat(source.c_str(), &pointed) == 0) {
                    st = pointed;
                    follow = true;
                }
            }
            if (readable && job_.is_move && is_mount_root(source)) {
                plan_errors_.emplace_back(given, std::string(quennelops::tr(texts::mount_point_kept)));
                continue;
            }
            if (readable && S_ISDIR(st.st_mode)) {
                if (own_targets) {
                    ancestors = ancestors_of(parent_of(target));
                } else if (!ancestors) {
                    ancestors = ancestors_of(job_.destination->str());
                }
                if (ancestors->count({st.st_dev, st.st_ino})) {
                    plan_errors_.emplace_back(given, std::string(quennelops::tr(texts::into_itself)));
                    continue;
                }
                struct stat tst;
                if (::stat(target.c_str(), &tst) == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) {
                    plan_errors_.emplace_back(given, std::string(quennelops::tr(texts::same_item)));
                    continue;
                }
                items_.push_back(folder_item(source, target, st));
                items_.back().follow = follow;
                walk(source, target, st.st_dev, follow);
            } else {
                const bool regular = readable && S_ISREG(st.st_mode);
                const std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
                CopyItem item{source, target, size, false, regular && !follow};
                item.follow = follow;
                items_.push_back(std::move(item));
            }
        }
        for (const CopyItem& item : items_) {
            total_bytes_ += item.size;
            if (!item.is_dir) ++total_files_;
        }
    }

    static bool moves_with_another(const std::vector<PathString>& sources, std::size_t i) {
        const PathString& path = sources[i];
        for (std::size_t j = 0; j < sources.size(); ++j) {
            const PathString& other = sources[j];
            if (j == i || !plain_name(other)) continue;
            if (other == path && j < i) return true;
            if (path.size() > other.size() && path.starts_with(other) && path[other.size()] == '/') return true;
        }
        return false;
    }

    static CopyItem folder_item(PathString source, PathString target, const struct stat& st) {
        CopyItem item{std::move(source), std::move(target), 0, true, false};
        item.mode = st.st_mode & 07777;
        item.times[0] = st.st_atim;
        item.times[1] = st.st_mtim;
        return item;
    }

    // A folder below the sources that is not read stays where it is.
    void unreadable(const PathString& folder, int error) {
        plan_errors_.emplace_back(folder, std::string(quennelops::tr(texts::folder_not_read)) + os_error_text(error));
        kept_folders_.insert(folder);
    }

    // Depth first, each folder before its content, in the order the file system lists them; links
    // are planned as themselves and never entered. A move leaves the file systems mounted inside
    // its folders where they are. The folders are listed ahead on helper threads.
    void walk(const PathString& folder, const PathString& target, dev_t device, bool follow) {
        std::unique_ptr<FolderListing> root;  // outlives the helpers that may be filling it
        TreeLister lister(task_, job_.is_move);
        root = lister.list(folder, target, device, follow);
        walk_listed(lister, *root);
    }

    void walk_listed(TreeLister& lister, FolderListing& listing) {
        lister.wait_for(listing);
        if (listing.open_error != 0) return unreadable(listing.folder, listing.open_error);
        std::vector<CopyItem> entries;
        entries.reserve(listing.entries.size());
        std::vector<FolderListing*> children;  // of the folders among the entries, in order
        std::size_t child = 0;
        for (ListedEntry& entry : listing.entries) {
            if (entry.error != 0) {
                if (entry.error != ENOENT) plan_errors_.emplace_back(std::move(entry.source), os_error_text(entry.error));
                continue;
            }
            if (job_.is_move && entry.info.mount_root) {
                plan_errors_.emplace_back(std::move(entry.source), std::string(quennelops::tr(texts::mount_point_kept)));
                kept_folders_.insert(listing.folder);
                continue;
            }
            const struct stat& st = entry.info.st;
            if (S_ISDIR(st.st_mode)) {
                entries.push_back(folder_item(std::move(entry.source), std::move(entry.target), st));
                children.push_back(listing.children[child++].get());
            } else {
                const bool regular = S_ISREG(st.st_mode);
                const std::uint64_t size = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
                entries.push_back(CopyItem{std::move(entry.source), std::move(entry.target), size, false, regular});
                children.push_back(nullptr);
            }
        }
        listing.entries.clear();
        if (listing.read_error != 0) unreadable(listing.folder, listing.read_error);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            items_.push_back(std::move(entries[i]));
            if (children[i] != nullptr) walk_listed(lister, *children[i]);
        }
        listing.children.clear();
    }

    void make_folder(const CopyItem& item) {
        // Writable for the copy of its content; the source's bits come once it is in.
        const mode_t mode = (item.mode & 0777) | 0700;
        int made = make_dir(item.target, mode);
        if (made != 0 && errno == ENOENT && make_dirs(parent_of(item.target), 0777) == 0) made = make_dir(item.target, mode);
        if (made == 0) {
            report_placed(item.source, item.target);
            fresh_folders_.insert(item.target);
            made_folders_.push_back(item.source);
            give_folder_owner_and_attributes(item);
            return;
        }
        // Already there (perhaps made for another source of the same name): its names are checked.
        fresh_folders_.erase(item.target);
        if (const int error = make_dirs(item.target, mode); error != 0) {
            report_error(item.target, os_error_text(error));
        } else {
            made_folders_.push_back(item.source);
        }
    }

    // A folder made for a source folder gets its owner and extended attributes at once (its
    // default ACL applies to what is copied into it), its permission bits and times at the end.
    void give_folder_owner_and_attributes(const CopyItem& item) {
        const quennel::UniqueFd from(open_any_length(item.source, O_RDONLY | O_DIRECTORY | (item.follow ? 0 : O_NOFOLLOW)));
        const quennel::UniqueFd to(open_any_length(item.target, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        struct stat source_st;
        struct stat target_st;
        if (!from.valid() || !to.valid() || ::fstat(from.get(), &source_st) != 0 || ::fstat(to.get(), &target_st) != 0) return;
        const CopiedMetadata kept = copy_owner_and_attributes(from.get(), to.get(), source_st, target_st);
        if (kept.error) {
            report_error(item.target, *kept.error);
            kept_folders_.insert(item.source);
        }
        MadeFolder made{item.target, {target_st.st_dev, target_st.st_ino}, mode_for_copy(source_st, kept), {item.times[0], item.times[1]}};
        made_meta_.push_back(std::move(made));
    }

    // The folders made by this run take their sources' permission bits and times, deepest first
    // (writing into a folder changes its times); one replaced meanwhile is told and left alone.
    void finish_folders() {
        for (auto it = made_meta_.rbegin(); it != made_meta_.rend(); ++it) {
            if (!finish_made_folder(it->target, it->made, it->mode, it->times)) {
                report_error(it->target, std::string(quennelops::tr(texts::made_folder_replaced)));
            }
        }
        made_meta_.clear();
    }

    // A move removes the source folders it emptied, deepest first: only the planned folders whose
    // counterpart exists at the destination, and only when nothing is left in them. A folder that
    // could not be read, or that holds a mount, stays.
    void remove_emptied_folders() {
        for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
            if (kept_folders_.count(*it) > 0 || !is_real_dir(*it)) continue;
            const PathAt at(*it);
            ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR);
        }
    }

    using Answer = ConflictQuestion::Answer;

    // Asks about an existing target until the answer names a free target, a replacement or a skip.
    // A copy onto the file itself is asked about too (a Rename makes the copy), but never replaces
    // it: Replace leaves it as it is; a move onto itself is an error.
    Answer resolve_conflict(const CopyItem& item, PathString& target, bool& replace) {
        const auto look = [&](const std::string& path) {
            if (batch_.holds_target(path)) batch_.commit();
            struct stat tst;
            if (stat_entry(path, tst) != 0) return ConflictQuestion::Seen::Free;
            struct stat sst;
            const bool itself = (item.follow ? ::stat(item.source.c_str(), &sst) : stat_entry(item.source, sst)) == 0 &&
                                tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino;
            if (!itself) return ConflictQuestion::Seen::Taken;
            if (!job_.is_move) return ConflictQuestion::Seen::Itself;
            report_error(item.source, std::string(quennelops::tr(texts::same_item)));
            return ConflictQuestion::Seen::Refused;
        };
        const auto ask = [&](OpEvent::Conflict conflict) {
            batch_.commit();
            send(std::move(conflict));
        };
        return question_.resolve(target, replace, look, ask, answers_);
    }

    // The first time a copy writes into a folder it did not make, the temporary files that copies
    // of ended processes left there go.
    void sweep_folder(const PathString& folder) {
        if (fresh_folders_.count(folder) > 0 || !swept_.insert(folder).second) return;
        remove_stale_temporary_copies(folder);
    }

    // False when the operation is canceled.
    bool process_file(const CopyItem& item) {
        PathString target = item.target;
        // A folder made by this run holds only what the run puts there, each name once: no name
        // needs a check (the final rename refuses a name that another program took meanwhile).
        const bool in_fresh_folder = !fresh_folders_.empty() && fresh_folders_.count(parent_of(target)) > 0;
        for (int attempt = 0;; ++attempt) {
            bool replace = false;
            switch (in_fresh_folder && attempt == 0 ? Answer::Go : resolve_conflict(item, target, replace)) {
                case Answer::Cancel: return false;
                case Answer::Skip: return true;
                case Answer::Go: break;
            }
            // Consecutive files mostly share their folder, made by its own item before them.
            if (const PathString parent = parent_of(target); parent != last_parent_) {
                make_dirs(parent, 0777);
                sweep_folder(parent);
                last_parent_ = parent;
            }
            if (job_.is_move) {
                if (fs_.rename(AT_FDCWD, item.source.c_str(), AT_FDCWD, target.c_str(), replace) == 0) {
                    batch_.commit();
                    report_placed(item.source, target);
                    report_done(item);
                    return true;
                }
                // Another program created the target since the question: ask again.
                if (errno == EEXIST && !replace && attempt < 8) continue;
            }
            return stage(item, target, replace);
        }
    }

    StageOptions stage_options(const CopyItem& item, const PathString& target, bool replace) {
        StageOptions options{.task = task_};
        options.hash_source = job_.verify;
        options.replace = replace;
        options.durable = replace || job_.is_move;
        options.known_regular = item.is_regular;
        options.follow_links = item.follow;
        options.source_folder = folder_of(source_folder_, item.source);
        options.target_folder = folder_of(target_folder_, target);
        return options;
    }

    bool stage(const CopyItem& item, const PathString& target, bool replace) {
        StageOptions options = stage_options(item, target, replace);
        options.interrupted = [this] { return answers_.control().stop_here([this] { batch_.commit(); }); };
        StageResult staged = stage_copy(fs_, item.source, target, options);
        if (staged.status == StageResult::Status::Interrupted) return false;
        accept(item, std::move(staged));
        return true;
    }

    // A staged copy joins the batch (or its failure is reported), after every item before it.
    void accept(const CopyItem& item, StageResult staged) {
        if (staged.status != StageResult::Status::Staged) return report_error_in_turn(item.source, staged.error);
        staged.file.remove_source = job_.is_move;
        staged.file.verify = job_.is_move && job_.verify;
        batch_.add(std::move(staged.file), [this, &item](const StagedFile& file, const CommitOutcome& outcome) {
            if (!outcome.ok) {
                ++errors_;
                send(OpEvent::Error{outcome.error_path, outcome.error});
                return;
            }
            if (!job_.is_move && file.source_digest) checked_.push_back(Checked{file.source, file.target, *file.source_digest});
            report_placed(file.source, file.target);
            report_done(item);
        });
        if (batch_.due()) batch_.commit();
    }

    // Small files copied into a folder of this run need no question and no interruption within
    // them: a few are copied at once on helper threads.
    bool suits_pool(const CopyItem& item) const {
        return !job_.is_move && item.is_regular && item.size < pool_file_limit && !fresh_folders_.empty() &&
               fresh_folders_.count(parent_of(item.target)) > 0;
    }
    // A copy made on a helper thread: being new and small, it takes its final name there at once.
    struct PooledCopy {
        const CopyItem* item = nullptr;
        StageResult staged;
        std::optional<CommitOutcome> committed;
    };
    using PoolGroup = std::vector<std::pair<const CopyItem*, StageOptions>>;

    // Consecutive files of one folder go to a helper together, which keeps the hand-overs few.
    void stage_in_pool(const CopyItem& item) {
        if (!group_.empty() &&
            (group_.size() >= pool_group || quennel::path_text_parent(group_.back().first->target) != quennel::path_text_parent(item.target))) {
            submit_group();
        }
        group_.emplace_back(&item, stage_options(item, item.target, false));
    }

    void submit_group() {
        if (group_.empty()) return;
        if (!pool_) {
            pool_.emplace(task_, pool_helpers(), [](std::vector<PooledCopy>& copies) {
                for (const PooledCopy& copy : copies) {
                    if (copy.staged.status == StageResult::Status::Staged && !copy.staged.file.temp_path.empty()) {
                        real_file_system_calls().unlink(copy.staged.file.temp_path.c_str());
                    }
                }
            });
        }
        for (const auto& [item, options] : group_) {
            ++pooled_files_;
            pooled_bytes_ += item->size;
        }
        const std::size_t folder = std::hash<std::string_view>{}(quennel::path_text_parent(group_.front().first->target)) | 1;
        pool_->submit(
            [&fs = fs_, &stop = pool_stop_, group = std::move(group_)] {
                std::vector<PooledCopy> copies;
                copies.reserve(group.size());
                for (const auto& [item, options] : group) {
                    if (stop.load(std::memory_order_relaxed)) break;
                    NewCopyResult copied = copy_to_new_name(fs, item->source, item->target, options);
                    copies.push_back(PooledCopy{item, std::move(copied.staged), std::move(copied.committed)});
                }
                return copies;
            },
            folder);
        group_.clear();
        // What the helpers have finished is taken at once, and a full window waits for its oldest
        // group only: the window stays full, and every helper busy.
        while (pool_->size() > 0 && pool_->front_ready(std::chrono::milliseconds(0))) take_from_pool();
        while (pool_->size() > 0 && (pooled_files_ >= pool_window_files || pooled_bytes_ >= pool_window_bytes)) take_from_pool();
    }

    void take_from_pool() {
        for (PooledCopy& copy : pool_->take()) {
            --pooled_files_;
            pooled_bytes_ -= copy.item->size;
            settle_pooled(copy);
        }
    }

    void settle_pooled(PooledCopy& copy) {
        const CopyItem& item = *copy.item;
        if (!copy.committed) return accept(item, std::move(copy.staged));
        // Renamed already: its events come after those of the batch before it.
        batch_.commit();
        const CommitOutcome& outcome = *copy.committed;
        if (!outcome.ok) {
            ++errors_;
            send(OpEvent::Error{outcome.error_path, outcome.error});
            return;
        }
        const StagedFile& file = copy.staged.file;
        if (file.source_digest) checked_.push_back(Checked{file.source, file.target, *file.source_digest});
        report_done(item);
    }

    void drain_pool() {
        submit_group();
        while (pool_ && pool_->size() > 0) take_from_pool();
    }

    // The open parent folder of `path`, kept in `cached` while consecutive files share it; null when
    // it cannot be opened (the file is then reached by its path).
    static std::shared_ptr<const OpenFolder> folder_of(std::shared_ptr<const OpenFolder>& cached, const PathString& path) {
        const std::string_view parent = quennel::path_text_parent(path);
        if (parent.empty()) return nullptr;
        if (!cached || cached->path() != parent) cached = OpenFolder::open(PathString(parent));
        return cached;
    }

    // Reads every copy back, several at once on helper threads, and compares it with the digest of
    // its source taken while copying. A cancel stops the reading within a block.
    void verify_copies() {
        std::atomic<bool> stop{false};
        OrderedPool<quennel::Result<std::optional<Digest>>> readers(task_, pool_helpers());
        auto stopped = [&] {
            if (!answers_.control().stop_here()) return false;
            stop = true;
            return true;
        };
        std::size_t given = 0;
        for (const Checked& copy : checked_) {
            if (stopped()) return;
            while (given < checked_.size() && readers.size() < verify_window) {
                readers.submit([&fs = fs_, &target = checked_[given++].target, &stop] {
                    return sha256_read_back(target, fs, [&stop] { return !stop.load(); });
                });
            }
            send(OpEvent::Progress{std::string(quennelops::tr(texts::verifying)) + copy.target, done_files_, total_files_, done_bytes_,
                                   total_bytes_});
            while (!readers.front_ready(verify_poll)) {
                if (stopped()) return;
            }
            const quennel::Result<std::optional<Digest>> digest = readers.take();
            if (digest && !*digest) return;  // stopped
            if (digest && **digest == copy.digest) continue;
            // A copy that does not pass is an error, no longer done.
            report_error(copy.target, digest ? std::string(quennelops::tr(texts::verification_failed))
                                             : std::string(quennelops::tr(texts::could_not_verify)) + digest.error());
            if (done_files_ > 0) --done_files_;
        }
    }

    CopyMoveJob job_;
    quennel::TaskContext task_;  // before everything that holds options referring to it
    OperationAnswers answers_;
    const FileSystemCalls& fs_;
    CommitBatch batch_;
    std::vector<CopyItem> items_;
    std::vector<std::pair<PathString, std::string>> plan_errors_;
    std::vector<Checked> checked_;
    std::vector<PathString> made_folders_;
    std::vector<MadeFolder> made_meta_;
    std::unordered_set<PathString> fresh_folders_;  // made by this run, for one source only
    std::unordered_set<PathString> kept_folders_;   // sources a move leaves in place
    std::unordered_set<PathString> swept_;          // folders cleared of stale temporary copies
    std::shared_ptr<const OpenFolder> source_folder_;
    std::shared_ptr<const OpenFolder> target_folder_;
    std::atomic<bool> pool_stop_{false};  // the helpers copy no further file of their groups
    std::optional<OrderedPool<std::vector<PooledCopy>>> pool_;
    std::size_t pooled_files_ = 0;  // given to the pool and not taken yet
    std::uint64_t pooled_bytes_ = 0;
    PoolGroup group_;  // the next files for the pool
    PathString last_parent_;
    std::uint64_t done_files_ = 0;
    std::uint64_t done_bytes_ = 0;
    std::uint64_t total_files_ = 0;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t errors_ = 0;
    ConflictQuestion question_;
};

}  // namespace

void copy_move_worker(CopyMoveJob job, const quennel::TaskContext& task) {
    std::optional<Worker> worker;
    try {
        worker.emplace(std::move(job), task);
        worker->run();
    } catch (const std::exception& e) {
        if (worker) worker->abort_with(e.what());
    } catch (...) {
        if (worker) worker->abort_with("?");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Pruning empty folders
//-----------------------------------------------------------------------------

namespace {

void list_sorted(const PathString& folder, std::vector<PathString>& names, bool& opened) {
    names.clear();
    opened = false;
    quennel::UniqueFd fd(open_any_length(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!fd.valid()) return;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return;
    fd.release();  // closed with the stream
    opened = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
}

}  // namespace

void prune_empty_dirs(const PathString& folder) {
    if (!is_real_dir(folder)) return;
    std::vector<PathString> names;
    bool opened = false;
    list_sorted(folder, names, opened);
    if (!opened) return;
    for (const std::string& name : names) {
        const PathString child = quennel::join_path(folder, name);
        if (is_real_dir(child)) prune_empty_dirs(child);
    }
    list_sorted(folder, names, opened);
    if (opened && names.empty()) {
        const PathAt at(folder);
        ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR);
    }
}

//-----------------------------------------------------------------------------
// [SECTION] The plain copy of file pairs
//-----------------------------------------------------------------------------

namespace {

// A folder the copies made, as it was made.
struct MadeDir {
    PathString folder;
    Identity made;
};

// Records a folder just made in `made` (what is at its name, when that is a folder).
void note_made_dir(const PathString& folder, std::vector<MadeDir>& made) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) made.push_back({folder, {st.st_dev, st.st_ino}});
}

// Each folder made goes to `made`, a folder before those below it.
void make_parent_dirs(const PathString& path, std::vector<MadeDir>& made) {
    const std::size_t slash = path.rfind('/');
    if (slash == PathString::npos || slash == 0) return;
    const PathString parent = path.substr(0, slash);
    if (::mkdir(parent.c_str(), 0700) == 0) {
        note_made_dir(parent, made);
        return;
    }
    if (errno != ENOENT) return;
    make_parent_dirs(parent, made);
    if (::mkdir(parent.c_str(), 0700) == 0) note_made_dir(parent, made);
}

// A folder the copies made, and the source folder it stands for.
struct FolderOnTheWay {
    PathString folder;
    Identity made;
    PathString source;
};

// The source folder of a folder made on the way to `destination`: the source's ancestor as far
// above it as the folder is above the destination, when their names below agree.
std::optional<PathString> source_folder_of(const PathString& made, const PathString& source, const PathString& destination) {
    if (destination.size() <= made.size() || destination.compare(0, made.size(), made) != 0 || destination[made.size()] != '/')
        return std::nullopt;
    const std::string_view below = std::string_view(destination).substr(made.size());
    if (source.size() <= below.size() || std::string_view(source).substr(source.size() - below.size()) != below) return std::nullopt;
    return source.substr(0, source.size() - below.size());
}

// The made folders take their sources' permission bits and times, as cp -a gives them: deepest
// first, once everything is in (writing into a folder changes its times). Made writable for the
// owner alone until then. The folders replaced meanwhile are returned, left alone.
std::vector<PathString> give_made_folders_their_sources_modes(const std::vector<FolderOnTheWay>& made) {
    std::vector<PathString> replaced;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        struct stat st;
        if (::lstat(it->source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (!finish_made_folder(it->folder, it->made, st.st_mode & 07777, times)) replaced.push_back(it->folder);
    }
    return replaced;
}

// The folder of a copy's destination below its root, or the path of what stopped the way there.
struct FolderBelowRoot {
    std::shared_ptr<const OpenFolder> folder;
    PathString blocked;  // the path of a link or of a folder that could not be opened or made
    std::string error;
};

// Whether the name of an open folder is a symbolic link.
bool is_link_at(int folder, const char* name) {
    struct stat st;
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Each folder made on the way goes to `made`.
FolderBelowRoot open_folder_below_root(const PathString& root, const PathString& folder, std::vector<MadeDir>& made) {
    FolderBelowRoot out;
    quennel::UniqueFd fd(open_any_length(root, O_PATH | O_DIRECTORY));
    PathString reached = root;
    if (!fd.valid()) {
        out.blocked = root;
        out.error = quennel::os_error_text(errno);
        return out;
    }
    std::string_view rest = std::string_view(folder).substr(std::min(folder.size(), root.size()));
    while (!rest.empty()) {
        if (rest.front() == '/') {
            rest.remove_prefix(1);
            continue;
        }
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
        reached = quennel::join_path(reached, name);
        constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd.get(), name.c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            const bool fresh = ::mkdirat(fd.get(), name.c_str(), 0700) == 0;
            next = ::openat(fd.get(), name.c_str(), flags);
            struct stat st;
            if (fresh && next >= 0 && ::fstat(next, &st) == 0) made.push_back({reached, {st.st_dev, st.st_ino}});
        }
        if (next < 0) {
            const int error = errno;
            out.blocked = reached;
            out.error =
                is_link_at(fd.get(), name.c_str()) ? std::string(quennelops::tr(texts::destination_link)) : quennel::os_error_text(error);
            return out;
        }
        fd.reset(next);
    }
    out.folder = OpenFolder::adopt(std::move(fd), folder);
    return out;
}

}  // namespace

void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<CopyPair> pairs, const quennel::TaskContext& task,
                       const FileSystemCalls* fs) {
    std::vector<PlannedCopy> copies;
    copies.reserve(pairs.size());
    for (auto& [source, destination] : pairs) copies.push_back(PlannedCopy{std::move(source), std::move(destination), std::nullopt});
    plain_copy_worker(std::move(events), std::move(copies), task, fs);
}

void plain_copy_worker(quennel::Sender<SyncCopyEvent> events, std::vector<PlannedCopy> copies, const quennel::TaskContext& task,
                       const FileSystemCalls* fs) {
    const FileSystemCalls& calls = fs ? *fs : real_file_system_calls();
    const std::uint64_t total = copies.size();
    std::uint64_t copied = 0;
    std::uint64_t failed = 0;
    try {
        CommitBatch batch(calls);
        std::unordered_set<PathString> swept;
        auto fail = [&](const PathString& path, const std::string& error) {
            ++failed;
            events.send(SyncCopyEvent::Failed{path, error});
        };
        std::shared_ptr<const OpenFolder> below_root;  // the last folder opened below a root
        std::vector<FolderOnTheWay> made_folders;
        std::vector<MadeDir> made_now;
        const auto keep_made = [&](const PathString& source, const PathString& destination) {
            for (MadeDir& dir : made_now) {
                if (std::optional<PathString> from = source_folder_of(dir.folder, source, destination)) {
                    made_folders.push_back({std::move(dir.folder), dir.made, std::move(*from)});
                }
            }
            made_now.clear();
        };
        for (const auto& [source, destination, seen, root] : copies) {
            StageOptions options{.task = task};
            const PathString folder = parent_of(destination);
            int at = AT_FDCWD;
            const char* name = destination.c_str();
            if (!root.empty()) {
                if (!below_root || below_root->path() != folder) {
                    below_root.reset();
                    FolderBelowRoot opened = open_folder_below_root(root, folder, made_now);
                    keep_made(source, destination);
                    if (!opened.folder) {
                        fail(opened.blocked, opened.error);
                        continue;
                    }
                    below_root = std::move(opened.folder);
                }
                options.target_folder = below_root;
                at = below_root->fd();
                name = below_root->name_of(destination);
                if (name == nullptr) {
                    fail(destination, quennel::os_error_text(EINVAL));
                    continue;
                }
                if (is_link_at(at, name)) {
                    fail(destination, std::string(quennelops::tr(texts::destination_link)));
                    continue;
                }
            }
            if (seen && seen_target_at(at, name) != *seen) {
                fail(destination, std::string(quennelops::tr(texts::target_changed)));
                continue;
            }
            if (root.empty()) {
                make_parent_dirs(destination, made_now);
                keep_made(source, destination);
            }
            if (swept.insert(folder).second) remove_stale_temporary_copies(folder);
            // Only an existing destination needs the flush that protects it.
            struct stat st;
            options.replace = ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            options.durable = options.replace;
            StageResult staged = stage_copy(calls, source, destination, options);
            staged.file.seen_target = seen;
            if (staged.status != StageResult::Status::Staged) {
                batch.commit();
                fail(source, staged.error);
                continue;
            }
            batch.add(std::move(staged.file), [&](const StagedFile&, const CommitOutcome& outcome) {
                if (!outcome.ok) return fail(outcome.error_path, outcome.error);
                ++copied;
                events.send(SyncCopyEvent::Progress{copied, total});
            });
            if (batch.due()) batch.commit();
        }
        batch.commit();
        for (const PathString& folder : give_made_folders_their_sources_modes(made_folders)) {
            fail(folder, std::string(quennelops::tr(texts::made_folder_replaced)));
        }
    } catch (...) {
        // Only an exhausted memory gets here; what was not copied counts as failed.
        failed = total - copied;
    }
    events.send(SyncCopyEvent::Finished{copied, failed});
}

}  // namespace quennelops
