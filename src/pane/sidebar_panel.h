// The sidebar: favorite folders, saved remote connections and the drives, each row a click that
// acts on the active pane.
#pragma once

namespace quennel {

struct App;

// Draws the sidebar's content into the side panel the main window opens for it, then carries out
// the action of this frame.
void show_sidebar(App& app);

}  // namespace quennel
