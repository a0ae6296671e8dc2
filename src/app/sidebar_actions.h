// What a sidebar row's action does to the App (pane/sidebar.h), carried out by the drawing pass
// right after the sidebar.
#pragma once

#include "pane/sidebar.h"

namespace quennel {

struct App;

// A folder or drive opens in the active tab of the active pane; a favorite removed from the list
// saves the settings. The disk-usage and connection actions are carried out by their windows.
void carry_out_sidebar_action(App& app, SidebarAction action);

}  // namespace quennel
