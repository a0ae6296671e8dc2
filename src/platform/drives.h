// The drive list: mount points of the real file systems, local ones first, then network ones, in
// the order of the mount table, with their labels and space. Space is read off the calling thread
// with a time limit, so a dead network mount never blocks the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_text.h"
#include "core/task_service.h"
#include "platform/mounts.h"

namespace quennel {

struct DriveInfo {
    PathString root;                // the mount point
    std::string label;              // the volume label, the share of a network mount, else the mount point
    std::uint64_t total_bytes = 0;  // 0 when unknown
    std::uint64_t free_bytes = 0;   // 0 when unknown (local: all free bytes; network: those available to the user)
    bool is_network = false;
};

// The drive's row text: its label, two spaces and its mount point without trailing slashes; the mount
// point alone when the label is the mount point itself (a local drive with no volume label).
std::string drive_label_and_root(const DriveInfo& drive);

// Space is read by tasks of the service.
std::vector<DriveInfo> list_drives(TaskService& tasks);

bool is_network_filesystem(std::string_view fs_type);
// A mount that the user browses as a drive (not a pseudo, memory or image file system, nor a
// system tree such as /proc, /sys, /dev or /run other than /run/media).
bool is_drive_mount(const MountEntry& mount);

// A link name of /dev/disk/by-label with udev's "\xHH" escapes decoded; other bytes as they are.
std::string unescape_udev(std::string_view name);

// Volume labels by device (the resolved /dev path), from /dev/disk/by-label.
std::map<std::string, std::string> read_volume_labels(const std::string& by_label_dir = "/dev/disk/by-label");

struct SpaceInfo {
    bool is_folder = false;
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;       // all free bytes
    std::uint64_t available_bytes = 0;  // free bytes the user may use
};

// Reads space of mount points, each by a task of its own. A mount point whose probe has not
// answered within the time limit is reported from its last answer (or unknown); it is not asked
// again while that probe still waits, so a hung mount costs one thread and one wait, once. A probe
// cannot be interrupted (statvfs of a dead network mount may never return): the service's shutdown
// waits for it as long as the time limit, then leaves it to end with the process; it holds only the
// probe's shared state. A probe that gets no thread answers nothing (the space stays unknown).
class SpaceProbe {
public:
    using ProbeFunction = std::function<std::optional<SpaceInfo>(const std::string& mount_point)>;

    explicit SpaceProbe(ProbeFunction probe = {});  // default: stat + statvfs
    ~SpaceProbe();
    SpaceProbe(const SpaceProbe&) = delete;
    SpaceProbe& operator=(const SpaceProbe&) = delete;

    // The answers for the mount points; probes started now are waited for until the deadline.
    std::vector<std::optional<SpaceInfo>> probe_all(TaskService& tasks, const std::vector<std::string>& mount_points,
                                                    std::chrono::milliseconds time_limit);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// The list from a mount table and labels, space through the probe.
std::vector<DriveInfo> build_drive_list(const std::vector<MountEntry>& mounts, const std::map<std::string, std::string>& labels,
                                        SpaceProbe& probe, TaskService& tasks, std::chrono::milliseconds time_limit);

}  // namespace quennel
