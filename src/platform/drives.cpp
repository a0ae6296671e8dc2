/*
 * Turns the mount table into a list of drives with labels and space figures, without letting a
 * hung mount block the caller past a time limit. Mounts are filtered and ordered local first, then
 * their space is asked for in background tasks, and the answers are joined with volume labels by
 * resolved device path. The per-mount state is shared between callers and tasks under one mutex
 * and outlives both the call and the probe object, so a late answer still lands and serves the
 * next call.
 */
#include "platform/drives.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/natural_order.h"
#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

namespace {

constexpr std::chrono::milliseconds default_time_limit{300};

// Empty only when stat fails. If statvfs fails, or the path is no folder, the result keeps its
// default byte counts but still carries is_folder, which build_drive_list uses to drop file
// mounts.
std::optional<SpaceInfo> stat_space(const std::string& mount_point) {
    struct stat st;
    if (::stat(mount_point.c_str(), &st) != 0) return std::nullopt;
    SpaceInfo info;
    info.is_folder = S_ISDIR(st.st_mode);
    struct statvfs vfs;
    if (info.is_folder && ::statvfs(mount_point.c_str(), &vfs) == 0) {
        // statvfs counts blocks in f_frsize units; f_bsize stands in when that is zero. With a
        // unit of 4096, 1000 blocks give 4096000 bytes. The block counts are widened to 64 bits
        // before multiplying so large volumes don't overflow.
        const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
        info.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
        info.free_bytes = static_cast<std::uint64_t>(vfs.f_bfree) * unit;
        info.available_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
    }
    return info;
}

// Falls back to the path as given when it can't be resolved, for example a dangling link. Label
// keys and mount sources both go through here, so that they meet on the same device path.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return path;
    return buffer;
}

bool blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!is_unicode_space(decode_utf8_at(text, pos))) return false;
    }
    return true;
}

}  // namespace

// The match is exact and case-sensitive; a type not listed counts as local, which affects order,
// label and the free space figure in build_drive_list.
bool is_network_filesystem(std::string_view t) {
    static const std::string_view network[] = {"nfs",        "nfs4",        "cifs",      "smb3",        "smbfs",          "ncpfs",
                                               "afs",        "ceph",        "glusterfs", "9p",          "lustre",         "davfs",
                                               "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs", "fuse.gcsfuse",
                                               "fuse.cephfs"};
    return std::find(std::begin(network), std::end(network), t) != std::end(network);
}

bool is_drive_mount(const MountEntry& m) {
    if (is_pseudo_filesystem(m.fs_type)) return false;
    static const std::string_view not_drives[] = {"tmpfs", "squashfs", "fuse.lxcfs", "fuse.snapfuse", "swap"};
    if (std::find(std::begin(not_drives), std::end(not_drives), m.fs_type) != std::end(not_drives)) return false;
    const std::string_view mp = m.mount_point;
    for (std::string_view system_tree : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
        // Removable media are commonly mounted below /run/media, so that subtree is exempt from
        // the /run exclusion.
        if (path_starts_with(mp, system_tree) && !path_starts_with(mp, "/run/media")) return false;
    }
    return is_absolute_path(mp);
}

// Decodes \xHH sequences byte by byte: "My\x20Disk" becomes "My Disk". An incomplete or non-hex
// sequence is copied literally. The bytes may not be valid UTF-8, hence the utf8_lossy in
// build_drive_list.
std::string unescape_udev(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> read_volume_labels(const std::string& by_label_dir) {
    std::map<std::string, std::string> labels;
    DIR* dir = ::opendir(by_label_dir.c_str());
    if (dir == nullptr) return labels;
    while (const struct dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // If two links resolve to the same device, the one read later wins.
        labels[resolved(by_label_dir + "/" + name)] = unescape_udev(name);
    }
    ::closedir(dir);
    return labels;
}

struct SpaceProbe::Shared {
    struct Slot {
        bool in_flight = false;
        // Grows by one at each settled probe, even one that never started, so a waiter can tell a
        // new settlement from an old answer.
        std::uint64_t generation = 0;  // answers counted
        std::optional<SpaceInfo> last;
    };
    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, Slot> slots;
    ProbeFunction probe;
};

SpaceProbe::SpaceProbe(ProbeFunction probe) : shared_(std::make_shared<Shared>()) {
    shared_->probe = probe ? std::move(probe) : ProbeFunction(stat_space);
}

SpaceProbe::~SpaceProbe() = default;  // waiting probes hold the shared state until they return

namespace {

// The end of a probe: its answer when it has one.
void settle_probe(SpaceProbe::Shared& shared, const std::string& mount_point, const std::optional<std::optional<SpaceInfo>>& answer) {
    std::lock_guard lock(shared.mutex);
    SpaceProbe::Shared::Slot& slot = shared.slots[mount_point];
    // The outer optional is empty when the probe never ran, and the previous answer stays. An
    // empty inner one means the probe ran and failed, which overwrites it.
    if (answer) slot.last = *answer;
    slot.in_flight = false;
    ++slot.generation;
    shared.answered.notify_all();
}

}  // namespace

// Results match mount_points by index. A mount that misses the deadline yields its last known
// answer, or nothing if it never had one.
std::vector<std::optional<SpaceInfo>> SpaceProbe::probe_all(TaskService& tasks, const std::vector<std::string>& mount_points,
                                                            std::chrono::milliseconds time_limit) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::vector<std::pair<std::string, std::uint64_t>> waiting;  // started now, answer expected after generation
    std::vector<std::string> started;
    {
        std::lock_guard lock(shared_->mutex);
        for (const std::string& mp : mount_points) {
            Shared::Slot& slot = shared_->slots[mp];
            // A duplicate in the same call also ends up here; it shares the slot, so both
            // positions get the same answer.
            if (slot.in_flight) continue;  // still hung from an earlier call: not asked, not waited for
            slot.in_flight = true;
            waiting.emplace_back(mp, slot.generation);
            started.push_back(mp);
        }
    }
    // Tasks start with the mutex released, because settle_probe locks it and would deadlock if a
    // callback ran inside start.
    for (const std::string& mp : started) {
        TaskStart probe;
        probe.name = "drive space";
        // Captures the shared state by value, not the SpaceProbe, so a probe returning after the
        // object is gone still has a valid slot to write.
        probe.body = [shared = shared_, mp](TaskContext&) { settle_probe(*shared, mp, shared->probe(mp)); };
        probe.not_started = [shared = shared_, mp](const Error&) { settle_probe(*shared, mp, std::nullopt); };
        probe.shutdown_wait = time_limit;
        tasks.start(std::move(probe));
    }
    std::unique_lock lock(shared_->mutex);
    shared_->answered.wait_until(lock, deadline, [&] {
        // Runs with the lock held. With nothing started it is true at once, so a call whose mounts
        // are all hung returns without waiting.
        return std::all_of(waiting.begin(), waiting.end(), [&](const auto& w) { return shared_->slots[w.first].generation > w.second; });
    });
    std::vector<std::optional<SpaceInfo>> out;
    out.reserve(mount_points.size());
    for (const std::string& mp : mount_points) out.push_back(shared_->slots[mp].last);
    return out;
}

std::vector<DriveInfo> build_drive_list(const std::vector<MountEntry>& mounts, const std::map<std::string, std::string>& labels,
                                        SpaceProbe& probe, TaskService& tasks, std::chrono::milliseconds time_limit) {
    std::vector<const MountEntry*> local, network;
    for (const MountEntry& m : mounts) {
        if (!is_drive_mount(m)) continue;
        (is_network_filesystem(m.fs_type) ? network : local).push_back(&m);
    }
    std::vector<const MountEntry*> ordered = local;
    ordered.insert(ordered.end(), network.begin(), network.end());
    std::vector<std::string> points;
    points.reserve(ordered.size());
    for (const MountEntry* m : ordered) points.push_back(m->mount_point);
    // spaces[i] belongs to ordered[i]; keep both in the same order.
    const auto spaces = probe.probe_all(tasks, points, time_limit);

    std::vector<DriveInfo> drives;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const MountEntry& m = *ordered[i];
        const std::optional<SpaceInfo>& space = spaces[i];
        // An unknown answer doesn't drop the drive: a hung mount is still listed, with its sizes
        // left at their defaults.
        if (space && !space->is_folder) continue;  // a file bind-mounted over another
        DriveInfo d;
        d.root = m.mount_point;
        d.is_network = is_network_filesystem(m.fs_type);
        if (d.is_network) {
            // The label of a network drive is its mount source.
            d.label = utf8_lossy(m.source);
        } else if (auto it = labels.find(m.source.empty() || m.source[0] != '/' ? m.source : resolved(m.source)); it != labels.end()) {
            d.label = utf8_lossy(it->second);
        }
        // Covers a missing label as well as one made only of whitespace.
        if (blank(d.label)) d.label = utf8_lossy(m.mount_point);
        if (space) {
            d.total_bytes = space->total_bytes;
            d.free_bytes = d.is_network ? space->available_bytes : space->free_bytes;
        }
        drives.push_back(std::move(d));
    }
    return drives;
}

std::string drive_label_and_root(const DriveInfo& drive) {
    // The size check keeps "/" from being trimmed to nothing.
    const auto trimmed = [](std::string_view path) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        return path;
    };
    const std::string root = utf8_lossy(trimmed(drive.root));
    // Avoids showing the path twice when the label is the mount point: label "/mnt/a" with root
    // "/mnt/a/" gives "/mnt/a", while label "Data" gives "Data  /mnt/a".
    if (!drive.label.empty() && trimmed(drive.label) == root) return root;
    return drive.label + "  " + root;
}

std::vector<DriveInfo> list_drives(TaskService& tasks) {
    // Must outlive the call: a fresh probe each time would forget which mounts are hung and start
    // another blocked task for them.
    static SpaceProbe probe;  // the probes still in flight, across calls
    return build_drive_list(read_mounts(), read_volume_labels(), probe, tasks, default_time_limit);
}

}  // namespace quennel
