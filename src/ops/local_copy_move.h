// Local copies and moves into a folder: the refusal of an item put into itself and the label
// (queued by queue_copy_move, ops/local_operations.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_files.h"

namespace quennel {

// Why copying or moving the sources into the destination folder would put an item into itself: a
// folder into itself or one of its subfolders, a folder into the folder that already holds it, or
// for a move any item into the folder that holds it (its target would be the item itself). A file
// copied into its own folder is not refused: the worker asks about the existing name, and its Rename
// makes the copy. Items compare by file identity (device and inode), so a link or another name of
// the same folder counts too; paths that cannot be read are left to the worker. None when every
// item can go.
std::optional<std::string> copy_move_into_itself(const std::vector<LocalPath>& sources, const LocalPath& destination, bool is_move);

// "Copy to {destination}" / "Copier vers {destination}", "Move to ..." / "Deplacer vers ...".
std::string copy_move_label(bool is_move, std::string_view destination);

}  // namespace quennel
