// Deleting local paths and undoing it: the Recycle Bin steps on this system's trash, the removal of
// a path for good, the worker of a deletion, and the worker that puts recycled items back.
//
// Index of this file:
// [SECTION] The Recycle Bin
// [SECTION] Permanent removal
// [SECTION] The delete worker
// [SECTION] The restore worker
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/path_text.h"
#include "core/result.h"
#include "core/task_service.h"
#include "platform/local_files.h"
#include "quennelops/op_messages.h"

namespace quennelops {

//-----------------------------------------------------------------------------
// [SECTION] The Recycle Bin
//-----------------------------------------------------------------------------

// Moves one path into the Recycle Bin; the item where it now lies, or the error text.
quennel::Result<RecycleBinItem> send_to_recycle_bin(const PathString& path);

// Every item of the Recycle Bin, or a failure.
quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin();

// The items of the Recycle Bin's parts that hold `parsing_names` (and of the home one), or a failure:
// the disks of other parts are not looked into.
quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin_holding(const std::vector<PathString>& parsing_names);

// The RecycledItem of every recycled path whose item is still in the listing. `recycled` holds each
// path with the item it became when it was sent; an item counts as found when the listing has one
// at the same place inside the trash with the same origin, so that an older deletion of the same
// name is never taken for it.
std::vector<RecycledItem> find_recycled_items(const std::vector<RecycledItem>& recycled, const std::vector<RecycleBinItem>& listed);

// Puts one item back at its `displaced_from` under its `display_name`; nothing on success, else the
// error text. Never replaces an existing item and never creates the folder; refuses, touching
// nothing, when the trash no longer holds the item itself (its record names another path or
// deletion date, or the item is of another kind, size or inode: something else took its name).
std::optional<std::string> restore_from_recycle_bin(const RecycleBinItem& item);

// The calls through which the delete worker reaches the Recycle Bin; tests give the worker a copy
// with one of them replaced.
struct RecycleBinCalls {
    std::function<quennel::Result<RecycleBinItem>(const PathString& path)> send;
    // The items of the parts that hold the given parsing names.
    std::function<quennel::Result<std::vector<RecycleBinItem>>(const std::vector<PathString>& parsing_names)> list;
};

// The system's own Recycle Bin.
const RecycleBinCalls& system_recycle_bin();

//-----------------------------------------------------------------------------
// [SECTION] Permanent removal
//-----------------------------------------------------------------------------

// Removes one path for good: a link is removed as a link (never followed, at the top or inside a tree); a
// folder is emptied depth first, children before the folder, and removed. The walk never leaves the
// folder's file system: a mount point inside the tree (or the path itself being one) stops the
// removal with "busy". A folder of the user without write permission is made writable first, so
// its entries can go. A folder that another process fills meanwhile is tried again, up to 50 times.
// Nothing on success; else the text of the first system error that stood (what was removed before
// stays removed).
std::optional<std::string> remove_permanently(const PathString& path);

//-----------------------------------------------------------------------------
// [SECTION] The delete worker
//-----------------------------------------------------------------------------

// The worker of a deletion of local paths: each path goes to the Recycle Bin, or is removed for
// good when the deletion is permanent. When the Recycle Bin refuses a path the worker asks the queue
// what to do and waits for a RecycleChoice. At the end (and also when canceled) it reports where the
// recycled paths now lie, so that the deletion can be undone.
struct DeleteJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpAnswer> answers;
    std::vector<quennel::LocalPath> paths;  // in the order given
    bool permanent = false;                 // never through the Recycle Bin
    const RecycleBinCalls* bin = nullptr;   // none: the system's Recycle Bin
};

// The thread body. Sends Totals{paths, 0}; per path Progress, Error, RecycleFailed (then waits for
// the answer) or nothing (skipped); then Recycled{items} when something was recycled and the Recycle
// Bin could be listed; last Finished{done, errors}, or Canceled (preceded by the Recycled of the
// paths recycled before the cancel). `task` is the one the worker runs as: its control cancels and
// pauses the worker.
void delete_worker(DeleteJob job, const quennel::TaskContext& task);

//-----------------------------------------------------------------------------
// [SECTION] The restore worker
//-----------------------------------------------------------------------------

// The worker that undoes a deletion to the Recycle Bin: it puts each recycled item back where it
// was deleted from, never over an existing item.
struct RestoreJob {
    quennel::Sender<OpEvent> events;
    quennel::Receiver<OpAnswer> answers;
    std::vector<RecycledItem> items;  // in journal order
};

// The thread body. Sends Totals{items, 0}; per item Progress{deleted path} or Error{deleted path,
// text}; last Finished{done, errors}, or Canceled.
void restore_worker(RestoreJob job, const quennel::TaskContext& task);

}  // namespace quennelops
