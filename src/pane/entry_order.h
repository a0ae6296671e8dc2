// The order of listings: folders first, then the tab's column and direction; a stable sort, so
// entries equal under the column keep their previous order.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// What the order of one item of a listing looks at.
struct OrderFields {
    std::string_view name;  // the shown name
    bool is_dir = false;
    std::uint64_t size = 0;  // 0 for a folder of unknown size
    EntryTime modified;
};
// The fields of the item at a position; `scratch` may hold the bytes of the name. Called once for
// each position, from several threads at once.
using OrderFieldsOf = std::function<OrderFields(std::size_t position, std::string& scratch)>;

// The positions of `count` items in the stable order of compare_entries over their fields (the
// options' folder sizes are not asked); a large listing is ordered by several threads, helpers of
// the task.
std::vector<std::uint32_t> listing_order(std::size_t count, const OrderFieldsOf& fields, const SortOptions& options, const TaskContext& task);

// How many threads a listing of `count` items is shared between when helpers may work on it.
std::size_t listing_parts(std::size_t count);

// Sorts a fresh listing and puts `head` (the ".." row), when given, in front of it.
void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options);
// The same on a task: a large listing is sorted by several threads, helpers of the task.
void sort_listing(std::vector<FileEntry>& entries, std::optional<FileEntry> head, const SortOptions& options, const TaskContext& task);

}  // namespace quennel
