// The walk that measures a folder tree, apart from the cache and the tabs so that a program that
// only measures links little else.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/sysmacros.h>

#include "core/path_text.h"
#include "core/task_service.h"
#include "pane/folder_size.h"
#include "platform/dir_reader.h"
#include "platform/mounts.h"

namespace quennel {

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

// The threads a walk may use: half as many again as the processors this process may run on, since
// a walking thread often waits on a lock of the file system, leaving its processor to another.
std::size_t walk_thread_limit() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::size_t processors =
        sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(std::max(1, CPU_COUNT(&set))) : hardware_threads();
    return processors + processors / 2;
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
    TreeWalk(HelperTeam& helpers, const LocalPath& root, CancelToken token)
        : helpers_(helpers),
          token_(std::move(token)),
          pseudo_(pseudo_mounts(root)),
          thread_limit_(walk_thread_limit()),
          stacks_(std::make_unique<WalkStack[]>(thread_limit_)) {}

    std::optional<std::uint64_t> run(const LocalPath& folder) {
        pending_.store(1);
        stacks_[0].folders.push_back(PendingFolder{nullptr, folder.str(), 0});
        started_.store(1);
        work(0);
        {
            // Helpers start helpers: none may start once the team is being joined.
            std::lock_guard lock(start_mutex_);
            no_more_helpers_.store(true);
        }
        helpers_.join();
        if (canceled()) return std::nullopt;
        return total_.load();
    }

private:
    bool canceled() const { return token_.stop_requested(); }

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
        // A new helper first starts the next one while folders are waiting: the threads come up one
        // after the other without holding up the walking ones.
        if (!helpers_.start([this, index] {
                if (pending_.load(std::memory_order_relaxed) > started_.load(std::memory_order_relaxed)) start_helper();
                work(index);
            })) {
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
    const CancelToken token_;
    const PseudoMounts pseudo_;
    const std::size_t thread_limit_;
    std::unique_ptr<WalkStack[]> stacks_;
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::size_t> pending_{0};   // folders pushed and not walked yet
    std::atomic<std::uint64_t> pushes_{0};  // counts the pushes, for the sleepers
    std::atomic<std::size_t> sleepers_{0};
    std::atomic<std::size_t> started_{0};       // the threads given a stack (the caller's included)
    std::atomic<bool> no_more_helpers_{false};  // a helper could not be started (the walk goes on with those it has), or the walk is over
    std::atomic<int> open_parents_{0};
    std::mutex sleep_mutex_;
    std::condition_variable woken_;
    std::mutex start_mutex_;
};

}  // namespace

std::optional<std::uint64_t> compute_folder_size(const LocalPath& folder, const TaskContext& task) {
    HelperTeam helpers(task);
    return TreeWalk(helpers, folder, task.cancel_token()).run(folder);
}

}  // namespace quennel
