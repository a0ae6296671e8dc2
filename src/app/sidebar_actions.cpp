#include "app/sidebar_actions.h"

#include "app/app.h"
#include "pane/navigation.h"
#include "settings/config_file.h"

namespace quennel {

void carry_out_sidebar_action(App& app, SidebarAction action) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, SidebarNavigate>) {
                navigate_to(active_tab(active_pane(app)), a.path, app.config.show_hidden);
            } else if constexpr (std::is_same_v<A, SidebarRemoveFavorite>) {
                if (remove_at(app.config.favorites, a.index)) save_config(app.config);
            } else if constexpr (std::is_same_v<A, SidebarRemoveRemoteFavorite>) {
                if (remove_at(app.config.remote_favorites, a.index)) save_config(app.config);
            }
            // SidebarAnalyzeDiskUsage and SidebarConnectRemoteFavorite are carried out by the
            // disk-usage window and the remote file systems, which produce them.
        },
        action);
}

}  // namespace quennel
