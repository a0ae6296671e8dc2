// The comparison of two local folder trees: every file below either root, by relative path, as
// present on one side only, identical, or different by size and last-write time. The scan runs as
// a task of the task service and sends its result over a channel. Both roots are local paths: a
// remote or archive tab never reaches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/format.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

struct CompareSide {
    std::uint64_t size = 0;
    std::optional<FileTime> modified;

    bool operator==(const CompareSide&) const = default;
};

enum class CompareStatus : std::uint8_t { LeftOnly = 0, RightOnly = 1, Identical = 2, Different = 3 };

struct CompareEntry {
    PathString rel_path;  // below both roots, components joined with "/"
    std::optional<CompareSide> left;
    std::optional<CompareSide> right;
    CompareStatus status = CompareStatus::Identical;
};

struct CompareProgress {
    std::uint64_t files_scanned = 0;
};
struct CompareDone {
    std::vector<CompareEntry> entries;
};
using CompareMessage = std::variant<CompareProgress, CompareDone>;

// A Progress each time the shared file counter reaches a multiple of this.
inline constexpr std::uint64_t compare_progress_step = 100;
// Equal sizes whose times are this far apart (3 s in file-time ticks) or more are different.
inline constexpr FileTime compare_time_tolerance = 30'000'000;

// Relative paths component by component; components by their bytes (case-sensitive), a prefix
// first: "a/b.txt" comes before "a.txt".
bool compare_path_less(std::string_view a, std::string_view b);
struct ComparePathLess {
    bool operator()(const PathString& a, const PathString& b) const { return compare_path_less(a, b); }
};

using CompareTree = std::map<PathString, CompareSide, ComparePathLess>;

CompareStatus classify_compare(const std::optional<CompareSide>& left, const std::optional<CompareSide>& right);

// The files below root (links, folders and special files passed over, unreadable entries skipped)
// into the map; counter is shared by both sides of one comparison. Stops at once when canceled.
void scan_compare_tree(const LocalPath& root, CompareTree& files, const Sender<CompareMessage>& sender, std::uint64_t& counter,
                       const std::atomic<bool>& cancel, const CancelToken& token = {});

// Both trees as one list in path order, each path classified.
std::vector<CompareEntry> merge_compare_trees(const CompareTree& left, const CompareTree& right);

// The task body: left then right, then Done (an empty list when canceled).
void compare_worker(const LocalPath& left, const LocalPath& right, const Sender<CompareMessage>& sender, const std::atomic<bool>& cancel,
                    const CancelToken& token = {});

struct CompareScan {
    Receiver<CompareMessage> receiver;
    std::shared_ptr<std::atomic<bool>> cancel;
    TaskId task = 0;
};

// Starts the comparison as a task; a task that gets no thread sends an empty Done.
CompareScan start_compare_scan(TaskService& tasks, const LocalPath& left, const LocalPath& right, RepaintHandle repaint);

}  // namespace quennel
