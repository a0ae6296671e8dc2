// The disk-usage scan: a size tree of everything below one local folder, built by a task of the
// task service and sent back over a channel. The walk stays on the file system where it started
// (other devices and bind mounts are not entered), follows no links, opens each folder relative to
// its open parent (so the depth of the tree and the length of its paths do not matter), keeps its
// folders on an explicit stack shared by a few walk threads, and stops at its next entry once
// canceled; the tree it sends then holds what was listed up to that point.
//
// Sizes are the space allocated on the disk (st_blocks x 512), each inode counted once (the other
// names of a hard-linked file count 0), folders' own blocks included: the root's size is what
// `du -s -x -B1` gives for the same tree. The apparent size (st_size) travels beside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// One node of the size tree. A folder's size is its own blocks plus its children's; its children
// are largest first, equal sizes in listing order. A node holds no path: a path is the root's
// followed by the names along the node's index path (usage_node_path).
struct DiskUsageNode {
    std::string name;  // as text (bytes that are not UTF-8 as U+FFFD); the root: path_display_name
    std::vector<DiskUsageNode> children;
    std::uint64_t size = 0;           // allocated bytes
    std::uint64_t apparent_size = 0;  // the bytes its files hold (st_size), each inode once
    bool is_folder = false;           // every folder the scan tried to list; false for links and mount points
};

// The running totals of the whole scan: files counted and the sum of their allocated sizes.
struct DiskUsageProgress {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// What could not be read: its count and the first few paths.
struct UsageUnreadable {
    std::uint64_t count = 0;
    std::vector<PathString> first_paths;  // at most usage_unreadable_paths_kept
};
inline constexpr std::size_t usage_unreadable_paths_kept = 5;

struct TreemapPrepared;

// The treemap's area as the window lays it out: its size in points and the pixels a point takes.
struct TreemapAreaSize {
    float width = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
};

// The area the window's treemap has, written by the window each frame and read by the scan when it
// ends, so that the tree comes laid out and painted for it. No lock: a scale read from another frame
// than the size only makes the window lay the tree out again.
class TreemapArea {
public:
    void set(TreemapAreaSize size);
    // None until the window drew.
    std::optional<TreemapAreaSize> get() const;

private:
    std::atomic<std::uint64_t> packed_{0};  // the size's two floats' bits, width high; 0: none
    std::atomic<std::uint32_t> scale_{0};   // the scale's bits
};

// The finished tree (after a cancel, what was scanned until then).
struct DiskUsageDone {
    DiskUsageNode root;
    UsageUnreadable unreadable;
    std::uint64_t nodes = 1;  // of the tree, counted by its sender, so that the window's thread does not
    // The top of the tree laid out, painted and outlined for the treemap's area when the scan
    // ended (none when the window had not drawn): its cells point into `root`, its first cell (the
    // root's own) to where the root was when laid out.
    std::shared_ptr<TreemapPrepared> treemap;
};
using DiskUsageMessage = std::variant<DiskUsageProgress, DiskUsageDone>;

// A Progress is sent each time the file counter passes a multiple of this.
inline constexpr std::uint64_t disk_usage_progress_step = 200;

// The totals shared by every walk thread of one scan.
struct DiskUsageCounters {
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
};

// Scans the folder on the calling thread and up to `threads` - 1 helpers of the team: as many as
// the processors, and more while folders are read from the disk (see WaitMeter, lower_own_weight).
// Entries and folders that cannot be read (a vanished entry is not a fault) are counted in
// `unreadable`; a folder that cannot be listed is a folder node of its own size. Stops at the next
// entry once the token is canceled.
DiskUsageNode scan_disk_usage(const LocalPath& folder, const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters, HelperTeam& helpers,
                              std::size_t threads, const CancelToken& token, UsageUnreadable& unreadable);

// What a scan's task and the window share: the running totals, which the window reads each frame
// (no message, no lock while the scan runs), and the treemap's area.
struct DiskUsageShared {
    DiskUsageCounters counters;
    TreemapArea area;
};

// The body of a scan task: the scan, then the tree counted, laid out and painted for the area when
// there is one, then Done (a failed send drops the tree) and a repaint. With `shared`, its totals go
// there instead of Progress messages; without, the scan has fresh counters and sends them.
void disk_usage_worker(const Sender<DiskUsageMessage>& sender, const LocalPath& folder, const TaskContext& task, const RepaintHandle& repaint,
                       DiskUsageShared* shared = nullptr);

// A running scan as its owner holds it.
struct DiskUsageScan {
    Receiver<DiskUsageMessage> receiver;
    TaskId task = 0;
    std::shared_ptr<DiskUsageShared> shared = std::make_shared<DiskUsageShared>();  // with the scan's task
};

// Starts a scan task of the service. A task that gets no thread sends Done with the folder alone.
DiskUsageScan start_disk_usage_scan(TaskService& tasks, const LocalPath& folder, RepaintHandle repaint);

// Stops the scan: its task canceled (it ends at its next entry).
void stop_disk_usage_scan(TaskService& tasks, const DiskUsageScan& scan);

// Frees a tree on a task of the service, its memory given back to the system, so that neither the
// frame nor a rescan pays for the old one.
void free_usage_tree(TaskService& tasks, DiskUsageNode&& tree);

// The nodes of the subtree, the node itself included.
std::uint64_t count_usage_nodes(const DiskUsageNode& node);

// The path of the node at `index_path` below the root (indexes out of range are skipped).
PathString usage_node_path(const LocalPath& root_path, const DiskUsageNode& root, std::span<const std::uint32_t> index_path);

}  // namespace quennel
