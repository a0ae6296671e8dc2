// Panes to and from the tab-session records of the settings.
#pragma once

#include <vector>

#include "pane/tab.h"
#include "settings/app_config.h"

namespace quennel {

// The pane's local tabs (path, sort, pinned) and the active one's place among them (0 when the
// active tab is not local); one tab on the home folder when no tab is local.
PaneSnapshot snapshot_pane(const Pane& pane);

// A pane of the snapshot's tabs, each listed with its saved sort: a folder that no longer exists
// (or is not a folder) opens as the home folder; no tabs give one tab on the home folder; an
// active index beyond the end names the last tab.
Pane restore_pane_from_snapshot(const PaneSnapshot& snapshot, bool show_hidden);

// Deep copies, so that restoring never touches the stored session.
TabSession clone_tab_session(const TabSession& session);
std::vector<TabSnapshot> clone_tab_snapshots(const std::vector<TabSnapshot>& tabs);

}  // namespace quennel
