// Files dropped onto the window by another application: copied into the folder they were dropped
// on, through the operations queue.
#pragma once

#include <optional>
#include <vector>

#include "pane/listing_items.h"
#include "settings/app_config.h"

namespace quennel {

struct App;

// Where a drop at the point (GUI pixels) lands, from the panes' areas of the last frame (left,
// right): a folder row or cell of a pane (the ".." row: the folder it opens), else the folder of
// the pane's active tab. None outside both panes.
struct FileDropPlace {
    Side side = Side::Left;
    PathString folder;
};
std::optional<FileDropPlace> file_drop_place(const App& app, const PaneHitAreas& left, const PaneHitAreas& right, float x, float y);

// The paths dropped at the place: the pane becomes the active side and the absolute paths are
// copied into the folder (enqueue_copy_move, with its refusals). A remote or archive tab refuses
// with a message box. Nothing without a place (outside the panes).
void drop_files_onto_panes(App& app, std::vector<PathString> paths, std::optional<FileDropPlace> place);

}  // namespace quennel
