// Folder sizes on demand: the total size of the files below a local folder, computed in the
// background (one task per folder, at most three at once: the "folder sizes" group of the task
// service), kept for the rest of the run; and a local tab kept sorted by Size as they arrive.
//
// Index of this file:
// [SECTION] The cache of folder sizes
// [SECTION] Walking a folder tree
// [SECTION] Sorting a tab by folder size
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/channel.h"
#include "core/task_service.h"
#include "pane/entry_order.h"
#include "pane/tab.h"
#include "platform/local_files.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] The cache of folder sizes
//-----------------------------------------------------------------------------

inline constexpr std::size_t max_folder_size_computations = 3;

struct FolderSizeResult {
    PathString folder;
    std::optional<std::uint64_t> size;  // none: no thread could be started for it
};

struct FolderSizeCache {
    FolderSizeCache() = default;
    FolderSizeCache(FolderSizeCache&&) = default;
    FolderSizeCache& operator=(FolderSizeCache&& other);
    ~FolderSizeCache();  // cancels the computations still running; the service outlives the cache

    Sender<FolderSizeResult> sender;
    Receiver<FolderSizeResult> receiver;
    // By normalized folder path: none while the computation runs, then the size.
    std::unordered_map<PathString, std::optional<std::uint64_t>> sizes;
    TaskService* tasks = nullptr;  // none: nothing is computed
    TaskGroup group;               // at most max_folder_size_computations running
    // The tasks of the running computations, by normalized folder path.
    std::unordered_map<PathString, TaskId> running;
    // Counts the changes of known sizes (results taken in, computations forgotten).
    std::uint64_t revision = 0;
};

FolderSizeCache new_folder_size_cache(TaskService& tasks);

// The computations running (canceled ones included until they end).
std::size_t folder_sizes_in_flight(const FolderSizeCache& cache);

// The size when known; otherwise none, after starting a computation when fewer than three run (its
// task sends (folder, total) unless canceled, then asks for a repaint).
std::optional<std::uint64_t> request_folder_size(FolderSizeCache& cache, const RepaintHandle& gui_context, const LocalPath& folder);

// Takes in every result waiting on the channel (logic pass); returns how many arrived.
std::size_t take_folder_size_results(FolderSizeCache& cache);

// Stops the folder's running computation and forgets it (a later request starts again); false when
// none runs for it.
bool cancel_folder_size(FolderSizeCache& cache, const LocalPath& folder);
void cancel_all_folder_sizes(FolderSizeCache& cache);

// Forgets every size, known or being computed, so that the folders shown are measured again: the
// program's own operations change what the folders hold.
void forget_folder_sizes(FolderSizeCache& cache);
// Forgets the sizes that changes of these items touch: those of the folders holding them (at any
// depth) and of the folders below them, known or being computed.
void forget_folder_sizes_of(FolderSizeCache& cache, const std::vector<PathString>& changed);

//-----------------------------------------------------------------------------
// [SECTION] Walking a folder tree
//-----------------------------------------------------------------------------

// The total size of the files below the folder: sub-folders are walked, links count as themselves
// and are never followed, pseudo file systems (/proc, /sys, ...) count 0, unreadable parts count 0.
// Ends early with none once the task is canceled; its helpers are the task's.
std::optional<std::uint64_t> compute_folder_size(const LocalPath& folder, const TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] Sorting a tab by folder size
//-----------------------------------------------------------------------------

// The Size-sort source of a local tab: request_folder_size of each folder entry.
FolderSizeSource folder_size_callback(FolderSizeCache& cache, RepaintHandle gui_context);

// Re-sorts a local tab sorted by Size: asks for every folder's size, sorts the entries after ".."
// by the sizes known so far (unknown ones count 0) and keeps the cursor on its entry. Does nothing
// for other tabs and columns.
void resort_by_folder_size(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context);

// The same, run every frame the tab is drawn, but only when the listing or the known sizes changed
// since its last run, or when a computation that could not start then may start now. True when it
// sorted.
bool resort_by_folder_size_if_changed(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context);

}  // namespace quennel
