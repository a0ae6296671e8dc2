// The Search window in the App: opening it (Alt+F7, the palette), taking in its worker's messages
// in the logic pass, and carrying out what the window asked for in a frame. The window's state is
// App::search (tools/search_state.h) and its content tools/search_window.h.
#pragma once

#include <cstdint>

#include "core/path_text.h"
#include "tools/search_state.h"

namespace quennel {

struct App;

// A fresh search state for the folder of the active tab of the active pane (a remote or archive
// tab's path too: it is only tested when a search starts); earlier results are discarded.
void open_search_dialog(App& app);

// The logic pass's step: the waiting messages of the running search, and the repaint in 250 ms
// while it runs. True while a search runs.
bool poll_search_job(App& app);

// The requests of one frame, right after the window: a close alone; otherwise cancel, start, the
// name-only hit (shown in the active panel) and the content hit (opened at its line).
void carry_out_search_requests(App& app, SearchWindowRequests&& requests);

// A name-only hit: the active tab goes to the file's folder, the file selected under the cursor.
void show_search_hit_in_panel(App& app, const PathString& path);
// A content hit: the file at its line.
void open_search_hit_at_line(App& app, const PathString& path, std::uint32_t line);

}  // namespace quennel
