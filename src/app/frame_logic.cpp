#include "app/frame_logic.h"

#include "app/app.h"

namespace quennel {

void run_frame_logic(App& app, WindowHost& host) {
    // The intake of the operations, the tool windows and the caches comes before the watch upkeep.

    const WindowVisibility visibility{window_flag(host.is_minimized()), window_flag(host.is_occluded())};
    refresh_watched_folders(app.refresh, app.left_pane, app.right_pane, app.drives, app.config.show_hidden, visibility, AppClock::now());
    app.was_unfocused = !host.is_focused();
}

}  // namespace quennel
