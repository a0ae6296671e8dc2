/*
 * Turns a pane's live tabs into plain records for a stored session, and builds a pane back from
 * such records. A record keeps only path, sort and pin, so restoring lists each folder afresh.
 * Both directions fall back to the home folder, so neither yields a pane without tabs.
 */
#include "app/pane_snapshot.h"

#include "app/existing_folder.h"
#include "pane/listing.h"
#include "platform/folders.h"

namespace quennel {

PaneSnapshot snapshot_pane(const Pane& pane) {
    PaneSnapshot snapshot;
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        const Tab& tab = pane.tabs[i];
        if (!is_local(tab)) continue;
        // Read before the push, the size is the index this tab is about to get: for local, remote,
        // local with active 2, it stores 1.
        if (i == pane.active) snapshot.active = snapshot.tabs.size();
        snapshot.tabs.push_back(TabSnapshot{tab.path, tab.sort_column, tab.sort_order, tab.pinned});
    }
    if (snapshot.tabs.empty()) {
        snapshot.tabs.push_back(TabSnapshot{home_dir_or_dot(), SortColumn::Name, SortOrder::Asc, false});
        snapshot.active = 0;
    }
    return snapshot;
}

Pane restore_pane_from_snapshot(const PaneSnapshot& snapshot, bool show_hidden) {
    Pane pane;
    for (const TabSnapshot& saved : snapshot.tabs) {
        // A new local tab with the saved sort, listed once in that order.
        Tab tab;
        // Only the path falls back; the saved sort and pin still apply.
        tab.path = is_existing_local_folder(saved.path) ? saved.path : home_dir_or_dot();
        tab.sort_order = saved.sort_order;
        tab.pinned = saved.pinned;
        tab.sort_column = saved.sort_column;
        load_location(tab, show_hidden);
        pane.tabs.push_back(std::move(tab));
    }
    if (pane.tabs.empty()) {
        pane.tabs.push_back(new_tab(home_dir_or_dot(), show_hidden));
        pane.active = 0;
        return pane;
    }
    // The early return for no tabs keeps size() - 1 from wrapping; a saved 5 with 3 tabs gives 2.
    pane.active = std::min<std::uint64_t>(snapshot.active, pane.tabs.size() - 1);
    return pane;
}

std::vector<TabSnapshot> clone_tab_snapshots(const std::vector<TabSnapshot>& tabs) {
    std::vector<TabSnapshot> copy;
    copy.reserve(tabs.size());
    // A field appended to TabSnapshot must be passed here too, or copies lose its value.
    for (const TabSnapshot& tab : tabs) copy.push_back(TabSnapshot{tab.path, tab.sort_column, tab.sort_order, tab.pinned});
    return copy;
}

TabSession clone_tab_session(const TabSession& session) {
    TabSession copy;
    copy.name = session.name;
    copy.left = PaneSnapshot{clone_tab_snapshots(session.left.tabs), session.left.active};
    copy.right = PaneSnapshot{clone_tab_snapshots(session.right.tabs), session.right.active};
    copy.active_side = session.active_side;
    copy.view_mode = session.view_mode;
    copy.saved_at = session.saved_at;
    return copy;
}

}  // namespace quennel
