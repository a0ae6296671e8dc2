#include "tools/disk_usage_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "platform/dir_reader.h"
#include "tools/treemap_paint.h"
#include "tools/walk_threads.h"

namespace quennel {

namespace {

using SharedFd = std::shared_ptr<const UniqueFd>;

// A folder waiting to be listed: its node (inside its parent's children, which no longer change
// while the walk runs), the inode its parent's listing saw (0 for the root), the open parent it is
// opened from (none for the root) with its name there, and its path for the reports.
struct FolderJob {
    DiskUsageNode* node = nullptr;
    std::uint64_t inode = 0;
    SharedFd parent;
    std::string name;
    PathString path;
};

// What the scan reads of an item.
struct UsageStat {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t allocated = 0;
    std::uint64_t size = 0;
    std::uint32_t links = 1;
    mode_t mode = 0;
    bool mount_root = false;
};

constexpr unsigned usage_stat_mask = STATX_TYPE | STATX_INO | STATX_BLOCKS | STATX_SIZE | STATX_NLINK;

int usage_stat_at(int dir_fd, const char* name, int flags, UsageStat& out) {
    struct statx sx;
    if (::statx(dir_fd, name, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, usage_stat_mask, &sx) != 0) return errno;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.allocated = sx.stx_blocks * 512;
    out.size = sx.stx_size;
    out.links = sx.stx_nlink;
    out.mode = sx.stx_mode;
    out.mount_root = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
}

DiskUsageNode root_node(const LocalPath& folder) {
    DiskUsageNode root;
    root.name = path_display_name(folder.str());
    root.is_folder = true;
    return root;
}

class UsageWalk {
public:
    UsageWalk(const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters, HelperTeam& helpers, std::size_t threads,
              const CancelToken& token, UsageUnreadable& unreadable)
        : sender_(sender),
          counters_(counters),
          helpers_(helpers),
          max_threads_(std::max<std::size_t>(threads, 1)),
          threads_(std::min(max_threads_, hardware_threads())),
          token_(token),
          unreadable_(unreadable) {}

    DiskUsageNode run(const LocalPath& folder) {
        DiskUsageNode root = root_node(folder);
        root_ = &root;
        stack_.push_back(FolderJob{&root, 0, nullptr, {}, folder.str()});
        work();
        helpers_.join();  // the stack is empty and nobody is busy: no helper starts now
        finish(root);
        return root;
    }

private:
    bool canceled() const { return token_.stop_requested(); }

    void work() {
        std::vector<FolderJob> found;
        FolderNames names;
        for (;;) {
            FolderJob job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
                if (stack_.empty()) {
                    changed_.notify_all();
                    return;
                }
                job = std::move(stack_.back());
                stack_.pop_back();
                ++busy_;
            }
            found.clear();
            bool listed = false;
            bool waited = false;
            if (!canceled()) {
                const WaitMeter meter;
                list_folder(job, found, names);
                listed = true;
                waited = meter.waited();
            }
            job.parent.reset();  // the parent's descriptor closes once its last sub-folder is open
            {
                std::lock_guard lock(mutex_);
                --busy_;
                if (!listed) unlisted_.insert(job.node);
                if (canceled()) {
                    for (const FolderJob& j : stack_) unlisted_.insert(j.node);
                    for (const FolderJob& j : found) unlisted_.insert(j.node);
                    stack_.clear();
                } else {
                    for (auto it = found.rbegin(); it != found.rend(); ++it) stack_.push_back(std::move(*it));
                    // A folder read from the disk: one more thread may wait for the next.
                    if (waited && threads_ < max_threads_) ++threads_;
                    if (stack_.size() >= 2 && helpers_.size() + 1 < threads_ && !no_more_helpers_) {
                        const bool extra = helpers_.size() + 1 >= hardware_threads();
                        no_more_helpers_ = !helpers_.start([this, extra] {
                            if (extra) lower_own_weight();
                            work();
                        });
                    }
                }
            }
            changed_.notify_all();
        }
    }

    // A folder or an entry that could not be read, counted with the first paths.
    void report_unreadable(const PathString& path) {
        std::lock_guard lock(mutex_);
        ++unreadable_.count;
        if (unreadable_.first_paths.size() < usage_unreadable_paths_kept) unreadable_.first_paths.push_back(path);
    }

    // Whether this inode counts (the first of its names to be seen).
    bool first_sight(std::uint64_t inode) {
        std::lock_guard lock(linked_mutex_);
        return linked_.insert(inode).second;
    }

    // Whether a sub-folder the listing named is a folder of the scanned file system, from a stat on
    // its parent that does not follow it and asks nothing of a disk mounted there: the kernel
    // answers a mount root's device and mark from what it holds (AT_STATX_DONT_SYNC).
    bool same_file_system_folder(const FolderJob& job) const {
        UsageStat entry;
        if (usage_stat_at(job.parent->get(), job.name.c_str(), AT_SYMLINK_NOFOLLOW, entry) != 0) return true;  // the open tells
        return S_ISDIR(entry.mode) && entry.device == device_ && !entry.mount_root;
    }

    // Lists one folder into its node; its sub-folders go to `subfolders`.
    void list_folder(FolderJob& job, std::vector<FolderJob>& subfolders, FolderNames& names) {
        DiskUsageNode& node = *job.node;
        const bool is_root = job.node == root_;
        if (job.parent && !same_file_system_folder(job)) {
            // Another file system, a bind mount, or no longer a folder: never opened (the open of a
            // mounted disk that does not answer would wait in the kernel), a leaf of size 0.
            node.is_folder = false;
            return;
        }
        UniqueFd fd;
        const int opened =
            job.parent ? open_folder_at(job.parent->get(), job.name.c_str(), fd) : open_folder(*LocalPath::from_text(job.path), fd);
        if (opened != 0) {
            if (opened != ENOENT || is_root) report_unreadable(job.path);
            return;
        }
        UsageStat self;
        if (usage_stat_at(fd.get(), "", AT_EMPTY_PATH, self) != 0) {
            report_unreadable(job.path);
            return;
        }
        if (is_root) {
            device_ = self.device;
        } else if (self.device != device_ || self.inode != job.inode || self.mount_root) {
            // Another file system, a bind mount (the mounted root is not the inode the parent
            // listed), or a folder replaced since it was listed: not entered, a leaf of size 0.
            node.is_folder = false;
            return;
        }
        node.size = self.allocated;
        node.apparent_size = self.size;
        names.bytes.clear();
        names.names.clear();
        if (read_folder_names(fd.get(), names) != 0) report_unreadable(job.path);  // what was read before counts
        const SharedFd shared = std::make_shared<const UniqueFd>(std::move(fd));
        std::vector<DiskUsageNode> children;
        children.reserve(names.names.size());
        std::vector<std::pair<std::size_t, std::size_t>> folders;  // child position, name position
        std::uint64_t files = 0, bytes = 0;
        for (std::size_t i = 0; i < names.names.size(); ++i) {
            const FolderName& n = names.names[i];
            if (canceled()) break;
            DiskUsageNode child;
            child.name = utf8_lossy(names.name(n));
            if (n.type == DT_DIR) {
                // Checked before and when it is opened (device, mount, inode).
                child.is_folder = true;
                folders.emplace_back(children.size(), i);
                children.push_back(std::move(child));
                continue;
            }
            UsageStat st;
            if (const int err = usage_stat_at(shared->get(), names.c_name(n), AT_SYMLINK_NOFOLLOW, st); err != 0) {
                if (err != ENOENT) report_unreadable(join_path(job.path, names.name(n)));  // vanished: not a fault
                continue;
            }
            if (S_ISDIR(st.mode)) {
                if (st.device == device_ && !st.mount_root) {
                    child.is_folder = true;
                    folders.emplace_back(children.size(), i);
                    children.push_back(std::move(child));
                    continue;
                }
                // A mount point stays a leaf of size 0: the other file system is not entered.
            } else if (st.links <= 1 || first_sight(st.inode)) {
                child.size = st.allocated;  // files, links as themselves, other items
                child.apparent_size = st.size;
            }
            ++files;
            bytes += child.size;
            children.push_back(std::move(child));
        }
        node.children = std::move(children);
        for (const auto& [position, name] : folders) {
            const FolderName& n = names.names[name];
            subfolders.push_back(
                FolderJob{&node.children[position], n.inode, shared, std::string(names.name(n)), join_path(job.path, names.name(n))});
        }
        count(files, bytes);
    }

    void count(std::uint64_t files, std::uint64_t bytes) {
        if (files == 0) return;
        const std::uint64_t total_bytes = counters_.bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
        const std::uint64_t before = counters_.files.fetch_add(files, std::memory_order_relaxed);
        const std::uint64_t after = before + files;
        if (after / disk_usage_progress_step != before / disk_usage_progress_step) {
            sender_.send(DiskUsageMessage(DiskUsageProgress{after, total_bytes}));
        }
    }

    // Sizes summed bottom up and children sorted, largest first (stable); folders that were never
    // listed because of a cancel are left out. An explicit stack: the depth of the tree does not
    // matter.
    void finish(DiskUsageNode& root) {
        struct Frame {
            DiskUsageNode* node;
            std::size_t next;
        };
        std::vector<Frame> stack{{&root, 0}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.node->children.size()) {
                DiskUsageNode* child = &top.node->children[top.next++];
                if (child->is_folder && !child->children.empty()) stack.push_back(Frame{child, 0});
                continue;
            }
            DiskUsageNode& node = *top.node;
            stack.pop_back();
            if (!unlisted_.empty()) {
                std::vector<bool> keep(node.children.size());
                for (std::size_t i = 0; i < node.children.size(); ++i) keep[i] = unlisted_.count(&node.children[i]) == 0;
                if (std::find(keep.begin(), keep.end(), false) != keep.end()) {
                    std::vector<DiskUsageNode> kept;
                    kept.reserve(node.children.size());
                    for (std::size_t i = 0; i < node.children.size(); ++i) {
                        if (keep[i]) kept.push_back(std::move(node.children[i]));
                    }
                    node.children = std::move(kept);
                }
            }
            for (const DiskUsageNode& c : node.children) {
                node.size += c.size;
                node.apparent_size += c.apparent_size;
            }
            std::stable_sort(node.children.begin(), node.children.end(),
                             [](const DiskUsageNode& a, const DiskUsageNode& b) { return a.size > b.size; });
        }
    }

    const Sender<DiskUsageMessage>& sender_;
    DiskUsageCounters& counters_;
    HelperTeam& helpers_;
    const std::size_t max_threads_;
    std::size_t threads_;  // under mutex_: the processors', and one more for each folder that waited
    const CancelToken token_;
    UsageUnreadable& unreadable_;  // under mutex_
    std::uint64_t device_ = 0;
    const DiskUsageNode* root_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FolderJob> stack_;
    std::unordered_set<const DiskUsageNode*> unlisted_;
    std::size_t busy_ = 0;
    bool no_more_helpers_ = false;  // a helper could not be started: the walk goes on with those it has
    std::mutex linked_mutex_;
    std::unordered_set<std::uint64_t> linked_;  // inodes with several names already counted
};

}  // namespace

DiskUsageNode scan_disk_usage(const LocalPath& folder, const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters, HelperTeam& helpers,
                              std::size_t threads, const CancelToken& token, UsageUnreadable& unreadable) {
    return UsageWalk(sender, counters, helpers, threads, token, unreadable).run(folder);
}

void TreemapArea::set(TreemapAreaSize size) {
    scale_.store(std::bit_cast<std::uint32_t>(size.scale), std::memory_order_relaxed);
    const std::uint64_t packed = std::uint64_t{std::bit_cast<std::uint32_t>(size.width)} << 32 | std::bit_cast<std::uint32_t>(size.height);
    packed_.store(packed, std::memory_order_relaxed);
}

std::optional<TreemapAreaSize> TreemapArea::get() const {
    const std::uint64_t packed = packed_.load(std::memory_order_relaxed);
    if (packed == 0) return std::nullopt;
    return TreemapAreaSize{std::bit_cast<float>(static_cast<std::uint32_t>(packed >> 32)),
                           std::bit_cast<float>(static_cast<std::uint32_t>(packed)),
                           std::bit_cast<float>(scale_.load(std::memory_order_relaxed))};
}

void disk_usage_worker(const Sender<DiskUsageMessage>& sender, const LocalPath& folder, const TaskContext& task, const RepaintHandle& repaint,
                       DiskUsageShared* shared) {
    DiskUsageCounters own;
    HelperTeam helpers(task);
    // The walk threads, the caller's included.
    const std::size_t threads = metadata_walk_threads();
    DiskUsageDone done;
    // With shared totals the window reads them: no Progress crosses the channel, whose lock and
    // queue the window's thread would otherwise share with the walk threads' allocations.
    done.root = scan_disk_usage(folder, shared ? Sender<DiskUsageMessage>() : sender, shared ? shared->counters : own, helpers, threads,
                                task.cancel_token(), done.unreadable);
    done.nodes = count_usage_nodes(done.root);
    // The window shows the top of the new tree first: laid out and painted here, the frame that
    // takes the tree in neither passes over it nor makes its outlines.
    if (const std::optional<TreemapAreaSize> area = shared ? shared->area.get() : std::nullopt) {
        done.treemap = std::make_shared<TreemapPrepared>();
        prepare_treemap(*done.treemap, done.root, area->width, area->height, area->scale);
    }
    if (sender.send(DiskUsageMessage(std::move(done)))) repaint.now();
}

DiskUsageScan start_disk_usage_scan(TaskService& tasks, const LocalPath& folder, RepaintHandle repaint) {
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageScan scan;
    scan.receiver = std::move(channel.receiver);
    TaskStart start;
    start.name = "disk usage scan";
    start.priority = TaskPriority::Background;
    start.body = [sender = channel.sender, folder, repaint, shared = scan.shared](TaskContext& task) {
        disk_usage_worker(sender, folder, task, repaint, shared.get());
    };
    start.not_started = [sender = channel.sender, folder, repaint](const Error&) {
        if (sender.send(DiskUsageMessage(DiskUsageDone{root_node(folder), {}, 1, nullptr}))) repaint.now();
    };
    scan.task = tasks.start(std::move(start));
    return scan;
}

void stop_disk_usage_scan(TaskService& tasks, const DiskUsageScan& scan) {
    if (scan.task != 0) tasks.cancel(scan.task);
}

void free_usage_tree(TaskService& tasks, DiskUsageNode&& tree) {
    auto held = std::make_shared<DiskUsageNode>(std::move(tree));
    TaskStart start;
    start.name = "disk usage free";
    start.priority = TaskPriority::Background;
    start.body = [held](TaskContext&) mutable {
        held.reset();
        ::malloc_trim(0);
    };
    tasks.start(std::move(start));  // without a thread the tree goes with the last copy of the body
}

std::uint64_t count_usage_nodes(const DiskUsageNode& node) {
    std::uint64_t count = 0;
    std::vector<const DiskUsageNode*> stack{&node};
    while (!stack.empty()) {
        const DiskUsageNode* n = stack.back();
        stack.pop_back();
        ++count;
        for (const DiskUsageNode& c : n->children) stack.push_back(&c);
    }
    return count;
}

PathString usage_node_path(const LocalPath& root_path, const DiskUsageNode& root, std::span<const std::uint32_t> index_path) {
    PathString path = root_path.str();
    const DiskUsageNode* node = &root;
    for (const std::uint32_t index : index_path) {
        if (index >= node->children.size()) continue;
        node = &node->children[index];
        path = join_path(path, node->name);
    }
    return path;
}

}  // namespace quennel
