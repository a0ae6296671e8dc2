// The logic pass of every frame, before the drawing pass: what background work reported is taken
// in without waiting; it draws nothing, sets no status message and opens no message box. It asks
// for the next frames only while background work is pending, so an idle window draws nothing.
#pragma once

#include <chrono>

#include "platform/window_host.h"

namespace quennel {

struct App;

// In order: the operations' events, the journal entries of those that finished, the scheduler and
// the re-listing of every tab when one ended (the sizes of the folders it changed are forgotten),
// the removal of those that ended 30 s ago, the repaints the queue needs, the panes' listings, the
// archives opened for tabs, the remote tabs' and local name changes, the hover preview's content,
// the thumbnails, the folder sizes, the drive list, each tool's results in the order of the tool
// table (app_tools.h), then the watch upkeep of both panes.
void run_frame_logic(App& app, WindowHost& host);

// The repaint of a step that waits for background work: at once while the window can be seen,
// after 250 ms while it is minimized or occluded.
inline constexpr std::chrono::milliseconds hidden_window_repaint_interval{250};
void schedule_repaint(WindowHost& host);

// The repaint of background work whose progress the window draws (a running operation, a scan's
// counts) and that reports nothing needing a sooner frame: 20 frames a second while the window can
// be seen (every frame drawn takes processor time from the work; a software renderer's frame costs
// milliseconds), after 250 ms while it is minimized or occluded. The work's end wakes the window.
inline constexpr std::chrono::milliseconds progress_repaint_interval{50};
void schedule_progress_repaint(WindowHost& host);

// While a search runs, the next frame comes after this even without input.
inline constexpr std::chrono::milliseconds search_repaint_interval{250};

// Every tab of the left pane, then of the right pane, listed again in the background with the
// hidden-files setting, in refresh mode (a tab whose folder did not change is left untouched).
void reload_all_tabs(App& app);

// The panes' listings (pane/listing.h): results taken in, asked-for listings started. The logic
// pass runs it, and the drawing pass at its end, so that a listing asked for while drawing starts
// in the same frame. True while a listing is in progress.
bool run_tab_listings(App& app);

}  // namespace quennel
