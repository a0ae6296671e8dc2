// The disk-usage scan: a size tree of everything below one local folder, built by a task of the
// task service and sent back over a channel. The walk stays on the file system where it started
// (other devices and bind mounts are not entered), follows no links, keeps its folders on an
// explicit stack shared by a few walk threads, and stops at its next entry once canceled; the tree
// it sends then holds what was listed up to that point.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// One node of the size tree. A folder's size is the sum of its children's; its children are
// largest first, equal sizes in listing order.
struct DiskUsageNode {
    std::string name;  // path_display_name of the path
    PathString path;
    std::vector<DiskUsageNode> children;
    std::uint64_t size = 0;  // a file's logical size; a folder's sum
    bool is_folder = false;  // every folder the scan tried to list; false for links and mount points
};

// The running totals of the whole scan: files counted and the sum of their sizes.
struct DiskUsageProgress {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
// The finished tree (after a cancel, what was scanned until then).
struct DiskUsageDone {
    DiskUsageNode root;
};
using DiskUsageMessage = std::variant<DiskUsageProgress, DiskUsageDone>;

// A Progress is sent each time the file counter passes a multiple of this.
inline constexpr std::uint64_t disk_usage_progress_step = 200;

// The totals shared by every walk thread of one scan.
struct DiskUsageCounters {
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};
};

// Scans the folder on the calling thread and up to `threads` - 1 helpers of the team. Entries that
// cannot be read are skipped; a folder that cannot be listed is a folder node of size 0. Stops at
// the next entry once `cancel` is set or the token is canceled.
DiskUsageNode scan_disk_usage(const LocalPath& folder, const Sender<DiskUsageMessage>& sender, DiskUsageCounters& counters,
                              const std::atomic<bool>& cancel, HelperTeam& helpers, std::size_t threads, const CancelToken& token = {});

// The body of a scan task: the scan with fresh counters, then Done (a failed send drops the tree)
// and a repaint.
void disk_usage_worker(const Sender<DiskUsageMessage>& sender, const LocalPath& folder, const std::atomic<bool>& cancel,
                       const TaskContext& task, const RepaintHandle& repaint);

// A running scan as its owner holds it.
struct DiskUsageScan {
    Receiver<DiskUsageMessage> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    TaskId task = 0;
};

// Starts a scan task of the service. A task that gets no thread sends Done with the folder alone.
DiskUsageScan start_disk_usage_scan(TaskService& tasks, const LocalPath& folder, RepaintHandle repaint);

// Stops the scan: its flag set and its task canceled (the task ends at its next entry).
void stop_disk_usage_scan(TaskService& tasks, const DiskUsageScan& scan);

// The nodes of the subtree, the node itself included.
std::uint64_t count_usage_nodes(const DiskUsageNode& node);

}  // namespace quennel
