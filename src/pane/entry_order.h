// The order of listings: folders first, then the tab's column and direction; a stable sort, so
// entries equal under the column keep their previous order.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pane/tab.h"
#include "settings/app_config.h"

namespace quennel {

// The size of a folder entry when known (the Size column of a local tab).
using FolderSizeSource = std::function<std::optional<std::uint64_t>(const FileEntry& folder)>;

struct SortOptions {
    bool folders_first = true;
    SortColumn column = SortColumn::Name;
    SortOrder order = SortOrder::Asc;
    FolderSizeSource folder_sizes;  // empty: every folder counts as size 0
};

// less: a sorts before b.
std::weak_ordering compare_entries(const FileEntry& a, const FileEntry& b, const SortOptions& options);

// Stable sort of entries[first..] by compare_entries; every sort key is computed once.
void sort_entries(std::vector<FileEntry>& entries, std::size_t first, const SortOptions& options);
inline void sort_entries(std::vector<FileEntry>& entries, const SortOptions& options) { sort_entries(entries, 0, options); }

// Sorts a fresh listing and puts `head` (the ".." row), when given, in front of it.
void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options);
// The same on a task: a large listing is sorted by several threads, helpers of the task.
void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options, const TaskContext& task);

}  // namespace quennel
