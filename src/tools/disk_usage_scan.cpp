#include "tools/disk_usage_scan.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "core/path_text.h"
#include "core/unicode_text.h"
#include "platform/dir_reader.h"

namespace quennel {

namespace {

// The walk threads of one scan, the caller's included.
constexpr std::size_t max_scan_threads = 8;

// A folder waiting to be listed: its node (inside its parent's children, which no longer change
// while the walk runs) and the inode its parent's listing saw (0 for the root).
struct FolderJob {
    DiskUsageNode* node = nullptr;
    std::uint64_t inode = 0;
};

class UsageWalk {
public:
    UsageWalk(const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters, const std::atomic<bool>& cancel, HelperTeam& helpers,
              std::size_t threads, const CancelToken& token)
        : sender_(sender), counters_(counters), cancel_(cancel), helpers_(helpers), threads_(std::max<std::size_t>(threads, 1)), token_(token) {}

    DiskUsageNode run(const LocalPath& folder) {
        DiskUsageNode root;
        root.name = path_display_name(folder.str());
        root.path = folder.str();
        root.is_folder = true;
        UniqueFd fd;
        ItemStat self;
        if (open_folder(folder, fd) != 0 || stat_open_folder(fd.get(), self) != 0) return root;
        device_ = self.device;
        fd.reset();
        root_ = &root;
        stack_.push_back(FolderJob{&root, self.inode});
        work();
        helpers_.join();  // the stack is empty and nobody is busy: no helper starts now
        finish(root);
        return root;
    }

private:
    bool canceled() const { return cancel_.load(std::memory_order_relaxed) || token_.stop_requested(); }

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
                job = stack_.back();
                stack_.pop_back();
                ++busy_;
            }
            found.clear();
            bool listed = false;
            if (!canceled()) {
                list_folder(job, found, names);
                listed = true;
            }
            {
                std::lock_guard lock(mutex_);
                --busy_;
                if (!listed) unlisted_.insert(job.node);
                if (canceled()) {
                    for (const FolderJob& j : stack_) unlisted_.insert(j.node);
                    for (const FolderJob& j : found) unlisted_.insert(j.node);
                    stack_.clear();
                } else {
                    stack_.insert(stack_.end(), found.rbegin(), found.rend());
                    if (stack_.size() >= 2 && helpers_.size() + 1 < threads_ && !no_more_helpers_) {
                        no_more_helpers_ = !helpers_.start([this] { work(); });
                    }
                }
            }
            changed_.notify_all();
        }
    }

    // Lists one folder into its node; its sub-folders go to `subfolders`.
    void list_folder(const FolderJob& job, std::vector<FolderJob>& subfolders, FolderNames& names) {
        DiskUsageNode& node = *job.node;
        UniqueFd fd;
        if (open_folder_at(AT_FDCWD, node.path.c_str(), fd) != 0) return;  // unreadable: size 0
        ItemStat self;
        // Another file system, a bind mount (the mounted root is not the inode the parent listed),
        // or a folder replaced since it was listed: not entered, a leaf of size 0.
        if (stat_open_folder(fd.get(), self) != 0) return;
        const bool is_root = job.node == root_;  // the root may itself be a mount point
        if (self.device != device_ || self.inode != job.inode || (self.mount_root && !is_root)) {
            if (!is_root) node.is_folder = false;
            return;
        }
        names.bytes.clear();
        names.names.clear();
        [[maybe_unused]] const int err = read_folder_names(fd.get(), names);  // what was read before an error counts
        std::vector<DiskUsageNode> children;
        children.reserve(names.names.size());
        std::vector<std::pair<std::size_t, std::uint64_t>> folders;  // child position, inode
        std::uint64_t files = 0, bytes = 0;
        for (const FolderName& n : names.names) {
            if (canceled()) break;
            DiskUsageNode child;
            if (n.type == DT_DIR) {
                // Checked when it is opened (device, mount, inode): no stat here.
                child.name = utf8_lossy(names.name(n));
                child.path = join_path(node.path, names.name(n));
                child.is_folder = true;
                folders.emplace_back(children.size(), n.inode);
                children.push_back(std::move(child));
                continue;
            }
            ItemStat st;
            if (stat_item_at(fd.get(), names.c_name(n), st) != 0) continue;  // vanished or unreadable
            child.name = utf8_lossy(names.name(n));
            child.path = join_path(node.path, names.name(n));
            if (st.kind == ItemKind::Folder) {
                if (st.device == device_ && !st.mount_root) {
                    child.is_folder = true;
                    folders.emplace_back(children.size(), st.inode);
                }
                // A mount point stays a leaf of size 0: the other file system is not entered.
            } else {
                child.size = st.size;  // files, links as themselves, other items
            }
            if (!child.is_folder) {
                ++files;
                bytes += child.size;
            }
            children.push_back(std::move(child));
        }
        node.children = std::move(children);
        for (const auto& [position, inode] : folders) subfolders.push_back(FolderJob{&node.children[position], inode});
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
            std::uint64_t total = 0;
            for (const DiskUsageNode& c : node.children) total += c.size;
            node.size = total;
            std::stable_sort(node.children.begin(), node.children.end(), [](const DiskUsageNode& a, const DiskUsageNode& b) { return a.size > b.size; });
        }
    }

    const Sender<DiskUsageMessage>& sender_;
    DiskUsageCounters& counters_;
    const std::atomic<bool>& cancel_;
    HelperTeam& helpers_;
    const std::size_t threads_;
    const CancelToken token_;
    std::uint64_t device_ = 0;
    const DiskUsageNode* root_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FolderJob> stack_;
    std::unordered_set<const DiskUsageNode*> unlisted_;
    std::size_t busy_ = 0;
    bool no_more_helpers_ = false;  // a helper could not be started: the walk goes on with those it has
};

}  // namespace

DiskUsageNode scan_disk_usage(const LocalPath& folder, const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters,
                              const std::atomic<bool>& cancel, HelperTeam& helpers, std::size_t threads, const CancelToken& token) {
    return UsageWalk(sender, counters, cancel, helpers, threads, token).run(folder);
}

void disk_usage_worker(const Sender<DiskUsageMessage>& sender, const LocalPath& folder, const std::atomic<bool>& cancel,
                       const TaskContext& task, const RepaintHandle& repaint) {
    DiskUsageCounters counters;
    HelperTeam helpers(task);
    const std::size_t threads = std::min(hardware_threads(), max_scan_threads);
    DiskUsageNode root = scan_disk_usage(folder, sender, counters, cancel, helpers, threads, task.cancel_token());
    if (sender.send(DiskUsageMessage(DiskUsageDone{std::move(root)}))) repaint.now();
}

DiskUsageScan start_disk_usage_scan(TaskService& tasks, const LocalPath& folder, RepaintHandle repaint) {
    Channel<DiskUsageMessage> channel = make_channel<DiskUsageMessage>();
    DiskUsageScan scan;
    scan.receiver = std::move(channel.receiver);
    scan.cancel = std::make_shared<std::atomic<bool>>(false);
    TaskStart start;
    start.name = "disk usage scan";
    start.body = [sender = channel.sender, folder, cancel = scan.cancel, repaint](TaskContext& task) {
        disk_usage_worker(sender, folder, *cancel, task, repaint);
    };
    start.not_started = [sender = channel.sender, folder, repaint](const Error&) {
        DiskUsageNode root;
        root.name = path_display_name(folder.str());
        root.path = folder.str();
        root.is_folder = true;
        if (sender.send(DiskUsageMessage(DiskUsageDone{std::move(root)}))) repaint.now();
    };
    scan.task = tasks.start(std::move(start));
    return scan;
}

void stop_disk_usage_scan(TaskService& tasks, const DiskUsageScan& scan) {
    if (scan.cancel) scan.cancel->store(true, std::memory_order_relaxed);
    if (scan.task != 0) tasks.cancel(scan.task);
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

}  // namespace quennel
