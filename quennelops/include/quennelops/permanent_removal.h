// Removing a file, a link or a whole folder tree for good.
#pragma once

#include <optional>
#include <string>

#include "core/path_text.h"

namespace quennelops {

using quennel::PathString;

// Removes one path: a link is removed as a link (never followed, at the top or inside a tree); a
// folder is emptied depth first, children before the folder, and removed. The walk never leaves the
// folder's file system: a mount point inside the tree (or the path itself being one) stops the
// removal with "busy". A folder of the user without write permission is made writable first, so
// its entries can go. A folder that another process fills meanwhile is tried again, up to 50 times.
// Nothing on success; else the text of the first system error that stood (what was removed before
// stays removed).
std::optional<std::string> remove_permanently(const PathString& path);

}  // namespace quennelops
