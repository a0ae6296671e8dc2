// The sidebar: favorite folders, saved remote connections and the drives, each row a click that
// acts on the active pane.
#pragma once

#include <string_view>
#include <vector>

#include "core/channel.h"
#include "pane/sidebar.h"
#include "platform/drives.h"
#include "settings/app_config.h"

namespace quennel {

// What the sidebar shows.
struct SidebarContent {
    const std::vector<PathString>& favorites;
    const std::vector<RemoteFavorite>& remote_favorites;
    const std::vector<DriveInfo>& drives;
    std::string_view active_folder;  // the folder of the active pane's active tab
    const RepaintHandle& repaint;    // the frames its tooltips ask for
};

// Draws the sidebar's content into the side panel the main window opens for it; the action of this
// frame, for the drawing pass to carry out.
SidebarAction show_sidebar(const SidebarContent& content);

}  // namespace quennel
