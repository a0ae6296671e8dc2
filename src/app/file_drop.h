// Files dropped onto the window by another application: copied into the folder they were dropped
// on, through the operations queue.
#pragma once

#include <vector>

#include "settings/app_config.h"
#include "ui/window_host.h"

namespace quennel {

struct App;

// Where a drop at the point (GUI pixels) lands, from the panes' areas of the last frame: a folder
// row or cell of a pane (the ".." row: the folder it opens), else the folder of the pane's active
// tab. None outside both panes.
struct FileDropPlace {
    Side side = Side::Left;
    PathString folder;
};
std::optional<FileDropPlace> file_drop_place(const App& app, float x, float y);

// The paths dropped at the point: the pane becomes the active side and the absolute paths are
// copied into the folder (enqueue_copy_move, with its refusals). A remote or archive tab refuses
// with a message box. Nothing outside the panes.
void drop_files_onto_panes(App& app, std::vector<PathString> paths, float x, float y);

// The drawing pass's step after the panes: the files the window received since the last frame,
// dropped at the pointer.
void take_dropped_files(App& app, WindowHost& host);

}  // namespace quennel
