// The Recycle Bin steps of the delete and restore workers, on this system's trash.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "quennelops/op_messages.h"

namespace quennelops {

// Moves one path into the Recycle Bin; the item where it now lies, or the error text.
quennel::Result<RecycleBinItem> send_to_recycle_bin(const PathString& path);

// Every item of the Recycle Bin, or a failure.
quennel::Result<std::vector<RecycleBinItem>> list_recycle_bin();

// The RecycledItem of every recycled path whose item is still in the listing. `recycled` holds each
// path with the item it became when it was sent; an item counts as found when the listing has one
// at the same place inside the trash with the same origin, so that an older deletion of the same
// name is never taken for it.
std::vector<RecycledItem> find_recycled_items(const std::vector<RecycledItem>& recycled, const std::vector<RecycleBinItem>& listed);

// Puts one item back at its `displaced_from` under its `display_name`; nothing on success, else the
// error text. Never replaces an existing item and never creates the folder.
std::optional<std::string> restore_from_recycle_bin(const RecycleBinItem& item);

// The calls through which the delete worker reaches the Recycle Bin; tests give the worker a copy
// with one of them replaced.
struct RecycleBinCalls {
    std::function<quennel::Result<RecycleBinItem>(const PathString& path)> send;
    std::function<quennel::Result<std::vector<RecycleBinItem>>()> list;
};

// The system's own Recycle Bin.
const RecycleBinCalls& system_recycle_bin();

}  // namespace quennelops
