// The comparison of two local folder trees: every file and symbolic link below either root, by
// relative path, as present on one side only, identical, or different by size and last-write time
// (a link is compared as a link, never followed). Each folder is opened relative to its open parent,
// so trees of any depth are walked whole; what cannot be read is counted. The scan runs as a task of
// the task service and sends its result over a channel. Both roots are local paths: a remote or
// archive tab never reaches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/format.h"
#include "core/task_service.h"
#include "platform/local_files.h"

namespace quennel {

// Packed in 24 bytes (a million rows hold two each): the time's presence is a flag beside it.
class CompareSide {
public:
    constexpr CompareSide(std::uint64_t size = 0, std::optional<FileTime> modified = std::nullopt, bool link = false)
        : size(size), modified_at_(modified.value_or(0)), link(link), has_modified_(modified.has_value()) {}

    std::optional<FileTime> modified() const { return has_modified_ ? std::optional<FileTime>(modified_at_) : std::nullopt; }
    bool operator==(const CompareSide& other) const {
        return size == other.size && modified_at_ == other.modified_at_ && link == other.link && has_modified_ == other.has_modified_;
    }

    std::uint64_t size = 0;  // of a link, the length of its target

private:
    FileTime modified_at_ = 0;

public:
    bool link = false;  // a symbolic link, not the file or folder it points to

private:
    friend class CompareSideSlot;
    bool has_modified_ = false;
    bool in_slot_ = false;  // a CompareSideSlot holds a side
};

// A row's side, or none, in the side's own 24 bytes (a std::optional would add 8 to each).
class CompareSideSlot {
public:
    constexpr CompareSideSlot() = default;
    constexpr CompareSideSlot(std::nullopt_t) {}
    constexpr CompareSideSlot(const CompareSide& side) : side_(side) { side_.in_slot_ = true; }
    constexpr CompareSideSlot(const std::optional<CompareSide>& side) {
        if (side) *this = CompareSideSlot(*side);
    }

    constexpr bool has_value() const { return side_.in_slot_; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr const CompareSide& operator*() const { return side_; }
    constexpr const CompareSide* operator->() const { return &side_; }

private:
    CompareSide side_;
};

enum class CompareStatus : std::uint8_t { LeftOnly = 0, RightOnly = 1, Identical = 2, Different = 3 };

struct CompareEntry {
    PathString rel_path;  // below both roots, components joined with "/"
    CompareSideSlot left;
    CompareSideSlot right;
    CompareStatus status = CompareStatus::Identical;
};

struct CompareProgress {
    std::uint64_t files_scanned = 0;
};
struct CompareDone {
    std::vector<CompareEntry> entries;
    std::uint64_t unreadable = 0;  // folders and items of either side that could not be read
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

// One side's files and links in compare_path_less order: each its path below the root and its side,
// packed one after another in blocks mapped apart, so that a merge can give each block back to the
// system once it is past it. No string is made per path until the merge hands it over.
class CompareTree {
public:
    struct Block {
        Block() = default;
        explicit Block(std::size_t bytes);
        Block(Block&& other) noexcept;
        Block& operator=(Block&& other) noexcept;
        ~Block();
        void release();

        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    // Appends the path `folder` + "/" + `name` ("name" alone when folder is empty).
    void add(std::string_view folder, std::string_view name, const CompareSide& side);
    std::size_t size() const { return count_; }

    std::vector<Block> blocks;

private:
    std::size_t count_ = 0;
};

// A file and a link are always different.
CompareStatus classify_compare(const CompareSideSlot& left, const CompareSideSlot& right);

// What both sides of one comparison have counted so far (both walks add to it at once).
struct CompareCounts {
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> unreadable{0};
};

// The files and links below root (folders and special files are no rows), in path order: each
// folder's entries are taken in byte order and a sub-folder is walked where its name comes, so the
// list needs no sort. A folder that cannot be opened or read, and an item that cannot be looked at,
// is counted as unreadable; a missing root is no error (the other side is then one-sided). Stops at
// once when canceled.
// Called with the shared file count each time it reaches a multiple of compare_progress_step, from
// either walk's thread.
using CompareProgressCall = std::function<void(std::uint64_t files_scanned)>;

void scan_compare_tree(const LocalPath& root, CompareTree& files, const CompareProgressCall& progress, CompareCounts& counts,
                       const CancelToken& token);

// The number of paths a merge of both trees hands over.
std::size_t merged_compare_count(const CompareTree& left, const CompareTree& right);
// Both trees as one list in path order, each path classified and handed to `each`; each tree's
// blocks are given back as the merge passes them (both are empty after).
void merge_compare_trees(CompareTree& left, CompareTree& right, const std::function<void(CompareEntry&&)>& each);

// Both sides walked at once (the right one by a helper of `task` when one can be started), what
// could not be read added to `unreadable`; false when canceled.
bool scan_compare_sides(const LocalPath& left, const LocalPath& right, CompareTree& left_files, CompareTree& right_files,
                        std::uint64_t& unreadable, const CompareProgressCall& progress, const CancelToken& token, const TaskContext& task);

// Both sides scanned (scan_compare_sides) and merged; none when canceled.
std::optional<CompareDone> compare_trees(const LocalPath& left, const LocalPath& right, const CompareProgressCall& progress,
                                         const CancelToken& token, const TaskContext& task);

// The task body of compare_trees: its progress, then Done (an empty list when canceled).
void compare_worker(const LocalPath& left, const LocalPath& right, const Sender<CompareMessage>& sender, const CancelToken& token,
                    const TaskContext& task);

// Stopped by canceling its task.
struct CompareScan {
    Receiver<CompareMessage> receiver;
    TaskId task = 0;
};

// Starts the comparison as a task; a task that gets no thread sends an empty Done.
CompareScan start_compare_scan(TaskService& tasks, const LocalPath& left, const LocalPath& right, RepaintHandle repaint);

}  // namespace quennel
