// Keeping a local tab sorted by Size while folder sizes arrive, at the cost of a sort only when
// something the order depends on has changed.
#pragma once

#include "core/channel.h"
#include "pane/folder_size.h"
#include "pane/tab.h"

namespace quennel {

// For a local tab sorted by Size: asks for every folder's size and sorts again by the sizes known
// (resort_by_folder_size), but only when the listing or the known sizes changed since the last
// run, or when a computation that could not start then may start now. True when it ran.
bool keep_size_order(Tab& tab, FolderSizeCache& cache, const RepaintHandle& gui_context);

}  // namespace quennel
