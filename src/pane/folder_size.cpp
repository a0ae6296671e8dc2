// Index of this file:
// [SECTION] The cache of folder sizes
// [SECTION] Walking a folder tree
// [SECTION] Sorting a tab by folder size
#include "pane/folder_size.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/sysmacros.h>

#include "core/path_text.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The cache of folder sizes
//-----------------------------------------------------------------------------

namespace {

std::string size_key(const LocalPath& folder) { return normalize_path(folder.str()); }

}  // namespace

FolderSizeCache& FolderSizeCache::operator=(FolderSizeCache&& other) {
    if (this != &other) {
        cancel_all_folder_sizes(*this);
        sender = std::move(other.sender);
        receiver = std::move(other.receiver);
        sizes = std::move(other.sizes);
        tasks = other.tasks;
        group = other.group;
        running = std::move(other.running);
        revision = other.revision + 1;
    }
    return *this;
}

FolderSizeCache::~FolderSizeCache() { cancel_all_folder_sizes(*this); }

FolderSizeCache new_folder_size_cache(TaskService& tasks) {
    FolderSizeCache cache;
    auto channel = make_channel<FolderSizeResult>();
    cache.sender = std::move(channel.sender);
    cache.receiver = std::move(channel.receiver);
    cache.tasks = &tasks;
    cache.group = tasks.group("folder sizes", max_folder_size_computations);
    return cache;
}

std::size_t folder_sizes_in_flight(const FolderSizeCache& cache) { return cache.tasks ? cache.tasks->running(cache.group) : 0; }

std::optional<std::uint64_t> request_folder_size(FolderSizeCache& cache, const RepaintHandle& gui_context, const LocalPath& folder) {
    std::string key = size_key(folder);
    if (auto it = cache.sizes.find(key); it != cache.sizes.end()) return it->second;
    if (!cache.tasks || !cache.tasks->has_room(cache.group)) return std::nullopt;
    cache.sizes.emplace(key, std::nullopt);
    TaskStart start;
    start.name = "folder size";
    start.group = cache.group;
    auto sent = std::make_shared<bool>(false);
    start.body = [sender = cache.sender, folder, sent](TaskContext& task) {
        const std::optional<std::uint64_t> total = compute_folder_size(folder, task);
        *sent = total && sender.send(FolderSizeResult{folder.str(), *total});
    };
    // The repaint comes once the slot is free, so that the frame it brings may start the next one.
    start.ended = [sent, gui_context] {
        if (*sent) gui_context.now();
    };
    start.not_started = [sender = cache.sender, folder, gui_context](const Error&) {
        if (sender.send(FolderSizeResult{folder.str(), std::nullopt})) gui_context.now();
    };
    cache.running[key] = 0;
    const TaskId id = cache.tasks->start(std::move(start));
    if (auto it = cache.running.find(key); it != cache.running.end()) it->second = id;
    return std::nullopt;
}

std::size_t take_folder_size_results(FolderSizeCache& cache) {
    std::size_t count = 0;
    while (auto result = cache.receiver.try_recv()) {
        std::string key = normalize_path(result->folder);
        // A computation canceled (or forgotten) after it had sent its result is not taken in.
        if (cache.running.erase(key) == 0) continue;
        if (!result->size) {  // no thread for it: asked again later
            cache.sizes.erase(key);
            ++cache.revision;
            continue;
        }
        cache.sizes[std::move(key)] = *result->size;
        ++count;
    }
    if (count > 0) ++cache.revision;
    return count;
}

bool cancel_folder_size(FolderSizeCache& cache, const LocalPath& folder) {
    const std::string key = size_key(folder);
    auto it = cache.running.find(key);
    if (it == cache.running.end()) return false;
    if (cache.tasks) cache.tasks->cancel(it->second);
    cache.running.erase(it);
    if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    ++cache.revision;
    return true;
}

void cancel_all_folder_sizes(FolderSizeCache& cache) {
    for (auto& [key, id] : cache.running) {
        if (cache.tasks) cache.tasks->cancel(id);
        if (auto s = cache.sizes.find(key); s != cache.sizes.end() && !s->second) cache.sizes.erase(s);
    }
    if (!cache.running.empty()) ++cache.revision;
    cache.running.clear();
}

void forget_folder_sizes(FolderSizeCache& cache) {
    cancel_all_folder_sizes(cache);
    if (!cache.sizes.empty()) ++cache.revision;
    cache.sizes.clear();
}

void forget_folder_sizes_of(FolderSizeCache& cache, const std::vector<PathString>& changed) {
    if (changed.empty()) return;
    auto touched = [&](const PathString& key) {
        return std::any_of(changed.begin(), changed.end(),
                           [&](const PathString& item) { return path_starts_with(item, key) || path_starts_with(key, item); });
    };
    bool forgot = false;
    for (auto it = cache.running.begin(); it != cache.running.end();) {
        if (!touched(it->first)) {
            ++it;
            continue;
        }
        if (cache.tasks) cache.tasks->cancel(it->second);
        it = cache.running.erase(it);
        forgot = true;
    }
    forgot = std::erase_if(cache.sizes, [&](const auto& kv) { return touched(kv.first); }) > 0 || forgot;
    if (forgot) ++cache.revision;
}

//-----------------------------------------------------------------------------
// [SECTION] Walking a folder tree
//-----------------------------------------------------------------------------

namespace {

// The devices of the pseudo file systems, and whether a walk from root can meet one: when none is
// mounted at, above or below the root (its real path), the walk checks no folder's device.
struct PseudoMounts {
    std::set<std::uint64_t> devices;
    bool reachable = false;
};

PseudoMounts pseudo_mounts(const LocalPath& root) {
    PseudoMounts out;
    std::vector<std::string> points;
    for (const MountEntry& m : read_mounts()) {
        if (!is_pseudo_filesystem(m.fs_type)) continue;
        out.devices.insert(makedev(m.major, m.minor));
        points.push_back(m.mount_point);
    }
    if (points.empty()) return out;
    char* resolved = ::realpath(root.c_str(), nullptr);
    if (resolved == nullptr) {
        out.reachable = true;
        return out;
    }
    const std::string real(resolved);
    std::free(resolved);
    out.reachable = std::any_of(points.begin(), points.end(),
                                [&](const std::string& point) { return path_starts_with(point, real) || path_starts_with(real, point); });
    return out;
}

// The threads a walk may use: the processors this process may run on.
std::size_t walk_thread_limit() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return hardware_threads();
}

// Folders kept open at once by one walk so that their sub-folders are opened relative to them;
// past it a sub-folder is opened by its whole path.
constexpr int max_open_parents = 96;

// A folder kept open while sub-folders of it wait in the stacks.
struct OpenParent {
    OpenParent(UniqueFd folder, std::atomic<int>& count) : fd(std::move(folder)), open_count(count) {}
    OpenParent(const OpenParent&) = delete;
    OpenParent& operator=(const OpenParent&) = delete;
    ~OpenParent() { open_count.fetch_sub(1, std::memory_order_relaxed); }

    UniqueFd fd;
    std::atomic<int>& open_count;
};

// A folder to walk: its whole path, and the open folder holding it when one is kept.
struct PendingFolder {
    std::shared_ptr<const OpenParent> parent;
    std::string path;
    std::uint32_t name_offset = 0;  // where its name starts in path
};

// One walk thread's stack: the owner pushes and pops at the back, idle threads steal the oldest
// half (the folders nearest the top, the largest pieces of work) from the front.
struct WalkStack {
    std::mutex mutex;
    std::deque<PendingFolder> folders;
};

// A walk of one tree by several threads (the caller's and helpers of its team, as many as the
// processors, fewer when the system gives fewer), each on its own stack of folders, stealing from
// the others when its own runs dry. A thread that the system stops while others are idle loses its
// pending folders to them: a busy machine slows the walk down without stalling it.
class TreeWalk {
public:
    TreeWalk(HelperTeam& helpers, const LocalPath& root, const std::atomic<bool>* cancel, CancelToken token = {})
        : helpers_(helpers),
          cancel_(cancel),
          token_(std::move(token)),
          pseudo_(pseudo_mounts(root)),
          thread_limit_(walk_thread_limit()),
          stacks_(std::make_unique<WalkStack[]>(thread_limit_)) {}

    std::optional<std::uint64_t> run(const LocalPath& folder) {
        pending_.store(1);
        stacks_[0].folders.push_back(PendingFolder{nullptr, folder.str(), 0});
        started_.store(1);
        work(0);
        helpers_.join();
        if (canceled()) return std::nullopt;
        return total_.load();
    }

private:
    bool canceled() const {
        return (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) || token_.stop_requested();
    }

    bool pop_own(std::size_t me, PendingFolder& out) {
        WalkStack& own = stacks_[me];
        std::lock_guard lock(own.mutex);
        if (own.folders.empty()) return false;
        out = std::move(own.folders.back());
        own.folders.pop_back();
        return true;
    }

    // Moves the older half of another thread's stack to this one's; true when it got any.
    bool steal(std::size_t me) {
        const std::size_t count = started_.load(std::memory_order_acquire);
        std::vector<PendingFolder> taken;
        for (std::size_t k = 1; k < count && taken.empty(); ++k) {
            WalkStack& victim = stacks_[(me + k) % count];
            std::lock_guard lock(victim.mutex);
            const std::size_t n = (victim.folders.size() + 1) / 2;
            for (std::size_t i = 0; i < n; ++i) {
                taken.push_back(std::move(victim.folders.front()));
                victim.folders.pop_front();
            }
        }
        if (taken.empty()) return false;
        WalkStack& own = stacks_[me];
        std::lock_guard lock(own.mutex);
        // The oldest end up on top: walked first, so that their sub-folders feed the other threads.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) own.folders.push_back(std::move(*it));
        return true;
    }

    // Waits until new folders were pushed since `seen`, or the walk ended.
    void wait_for_work(std::uint64_t seen) {
        std::unique_lock lock(sleep_mutex_);
        sleepers_.fetch_add(1);
        woken_.wait(lock, [&] { return pushes_.load() != seen || pending_.load() == 0; });
        sleepers_.fetch_sub(1);
    }

    void wake_sleepers() {
        if (sleepers_.load() == 0) return;
        { std::lock_guard lock(sleep_mutex_); }
        woken_.notify_all();
    }

    void work(std::size_t me) {
        PendingFolder folder;
        std::vector<PendingFolder> found;
        FolderNames names;
        for (;;) {
            if (!pop_own(me, folder)) {
                if (pending_.load() == 0) return;
                const std::uint64_t seen = pushes_.load();
                if (steal(me)) continue;
                wait_for_work(seen);
                if (pending_.load() == 0) return;
                continue;
            }
            found.clear();
            if (!canceled()) walk_folder(folder, found, names);
            folder = PendingFolder{};  // lets go of the parent folder
            if (!found.empty()) {
                pending_.fetch_add(found.size());
                std::size_t waiting = 0;
                {
                    WalkStack& own = stacks_[me];
                    std::lock_guard lock(own.mutex);
                    for (PendingFolder& f : found) own.folders.push_back(std::move(f));
                    waiting = own.folders.size();
                }
                pushes_.fetch_add(1);
                wake_sleepers();
                if (waiting >= 2) start_helper();
            }
            if (pending_.fetch_sub(1) == 1) {
                wake_sleepers();
                return;
            }
        }
    }

    // One more thread when the limit allows and the system gives one.
    void start_helper() {
        if (no_more_helpers_.load(std::memory_order_relaxed) || started_.load(std::memory_order_relaxed) >= thread_limit_ || canceled()) return;
        std::lock_guard lock(start_mutex_);
        const std::size_t index = started_.load();
        if (index >= thread_limit_ || no_more_helpers_.load()) return;
        started_.store(index + 1, std::memory_order_release);
        if (!helpers_.start([this, index] { work(index); })) {
            started_.store(index);
            no_more_helpers_.store(true);
        }
    }

    void walk_folder(const PendingFolder& folder, std::vector<PendingFolder>& subfolders, FolderNames& names) {
        UniqueFd fd;
        const int err = folder.parent ? open_folder_at(folder.parent->fd.get(), folder.path.c_str() + folder.name_offset, fd)
                                      : open_folder_at(AT_FDCWD, folder.path.c_str(), fd);
        if (err != 0) return;  // unreadable: counts 0
        if (pseudo_.reachable) {
            std::uint64_t device = 0;
            if (device_of_open_folder(fd.get(), device) != 0 || pseudo_.devices.count(device) != 0) return;
        }
        names.bytes.clear();
        names.names.clear();
        [[maybe_unused]] const int read_err = read_folder_names(fd.get(), names);
        std::uint64_t sum = 0;
        std::size_t first_found = subfolders.size();
        for (const FolderName& n : names.names) {
            bool is_folder = n.type == DT_DIR;
            if (!is_folder) {
                std::uint64_t size = 0;
                if (item_size_at(fd.get(), names.c_name(n), n.type, size, is_folder) != 0) continue;
                sum += size;  // files, and links as themselves
            }
            if (is_folder) {
                PendingFolder sub;
                sub.path.reserve(folder.path.size() + 1 + n.length);
                sub.path = folder.path;
                if (sub.path.empty() || sub.path.back() != '/') sub.path.push_back('/');
                sub.name_offset = static_cast<std::uint32_t>(sub.path.size());
                sub.path.append(names.name(n));
                subfolders.push_back(std::move(sub));
            }
        }
        total_.fetch_add(sum, std::memory_order_relaxed);
        if (subfolders.size() > first_found && open_parents_.fetch_add(1, std::memory_order_relaxed) < max_open_parents) {
            auto parent = std::make_shared<const OpenParent>(std::move(fd), open_parents_);
            for (std::size_t i = first_found; i < subfolders.size(); ++i) subfolders[i].parent = parent;
        } else if (subfolders.size() > first_found) {
            open_parents_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    HelperTeam& helpers_;
    const std::atomic<bool>* cancel_;
    const CancelToken token_;
    const PseudoMounts pseudo_;
    const std::size_t thread_limit_;
    std::unique_ptr<WalkStack[]> stacks_;
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::size_t> pending_{0};   // folders pushed and not walked yet
    std::atomic<std::uint64_t> pushes_{0};  // counts the pushes, for the sleepers
    std::atomic<std::size_t> sleepers_{0};
    std::atomic<std::size_t> started_{0};   // the threads given a stack (the caller's included)
    std::atomic<bool> no_more_helpers_{false};  // a helper could not be started: the walk goes on with those it has
    std::atomic<int> open_parents_{0};
    std::mutex sleep_mutex_;
    std::condition_variable woken_;
    std::mutex start_mutex_;
};

}  // namespace

std::optional<std::uint64_t> compute_folder_size(const LocalPath& folder, const std::atomic<bool>& cancel) {
    HelperTeam helpers;
    return TreeWalk(helpers, folder, &cancel).run(folder);
}

std::uint64_t compute_folder_size(const LocalPath& folder) {
    HelperTeam helpers;
    return TreeWalk(helpers, folder, nullptr).run(folder).value_or(0);
}

std::optional<std::uint64_t> compute_folder_size(const LocalPath& folder, const TaskContext& task) {
    HelperTeam helpers(task);
    return TreeWalk(helpers, folder, nullptr, task.cancel_token()).run(folder);
}

//-----------------------------------------------------------------------------
// [SECTION] Sorting a tab by folder size
//-----------------------------------------------------------------------------

FolderSizeSource folder_size_callback(FolderSizeCache& cache, RepaintHandle gui_context) {
    return [&cache, gui_context](const FileEntry& entry) -> std::optional<std::uint64_t> {
        auto folder = LocalPath::from_text(entry.path());
        if (!folder) return std::nullopt;
        return request_folder_size(cache, gui_context, *folder);
    };
}

void resort_by_folder_size(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!is_local(tab) || tab.sort_column != SortColumn::Size) return;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        if (auto folder = LocalPath::from_text(e.path())) request_folder_size(cache, gui_context, *folder);
    }
    std::optional<PathString> cursor_path;
    if (tab.cursor < tab.entries.size()) cursor_path = tab.entries[tab.cursor].path();
    SortOptions options;
    options.column = tab.sort_column;
    options.order = tab.sort_order;
    options.folder_sizes = folder_size_callback(cache, gui_context);
    const std::size_t first = !tab.entries.empty() && tab.entries[0].is_parent ? 1 : 0;
    sort_entries(tab.entries, first, options);
    ++tab.listing_generation;
    if (cursor_path) {
        for (std::size_t i = 0; i < tab.entries.size(); ++i) {
            if (tab.entries[i].has_path(*cursor_path)) {
                tab.cursor = i;
                break;
            }
        }
    }
}

bool resort_by_folder_size_if_changed(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context) {
    if (!is_local(tab) || tab.sort_column != SortColumn::Size) return false;
    TabViewCache& stamp = tab.view_cache;
    const bool slot_free = cache.tasks && cache.tasks->has_room(cache.group);
    const bool due = !stamp.size_order_valid || stamp.size_order_generation != tab.listing_generation ||
                     stamp.size_order_revision != cache.revision || (stamp.size_order_waiting && slot_free);
    if (!due) return false;
    resort_by_folder_size(tab, cache, gui_context);
    bool waiting = false;
    for (const FileEntry& e : tab.entries) {
        if (!e.is_dir || e.is_parent) continue;
        auto folder = LocalPath::from_text(e.path());
        if (folder && cache.sizes.find(normalize_path(folder->str())) == cache.sizes.end()) {
            waiting = true;
            break;
        }
    }
    stamp.size_order_valid = true;
    stamp.size_order_generation = tab.listing_generation;
    stamp.size_order_revision = cache.revision;
    stamp.size_order_waiting = waiting;
    return true;
}

}  // namespace quennel
