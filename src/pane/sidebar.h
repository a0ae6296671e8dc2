// The sidebar's data side: the favorite folders of the settings, the action a frame of the sidebar
// produces, which rows are highlighted for the active folder, and the texts of its rows.
//
// Index of this file:
// [SECTION] Favorite folders
// [SECTION] Sidebar actions
// [SECTION] Rows and their texts
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/drives.h"
#include "settings/app_config.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Favorite folders
//-----------------------------------------------------------------------------
// Look-up and the toggle of the entry context menu; paths compare component by component.

// The index of the first favorite equal to the path, none when there is none.
std::optional<std::size_t> favorite_index(const std::vector<PathString>& favorites, std::string_view path);
bool is_favorite(const std::vector<PathString>& favorites, std::string_view path);

// Removes the first favorite equal to the path, or appends the path when there is none; true when
// the path is a favorite afterwards.
bool toggle_favorite(std::vector<PathString>& favorites, std::string_view path);

//-----------------------------------------------------------------------------
// [SECTION] Sidebar actions
//-----------------------------------------------------------------------------

struct SidebarNavigate {
    PathString path;
};
struct SidebarRemoveFavorite {
    std::size_t index = 0;
};
struct SidebarAnalyzeDiskUsage {
    PathString path;
};
struct SidebarConnectRemoteFavorite {
    std::size_t index = 0;
};
struct SidebarRemoveRemoteFavorite {
    std::size_t index = 0;
};

using SidebarAction = std::variant<std::monostate, SidebarNavigate, SidebarRemoveFavorite, SidebarAnalyzeDiskUsage, SidebarConnectRemoteFavorite,
                                   SidebarRemoveRemoteFavorite>;

// Removes the entry at index when it is still valid; true when it did.
template <class T>
bool remove_at(std::vector<T>& list, std::size_t index) {
    if (index >= list.size()) return false;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Rows and their texts
//-----------------------------------------------------------------------------

// A favorite's row is highlighted when it is the active folder (component by component).
bool favorite_row_selected(std::string_view favorite, std::string_view active_folder);
// A drive's row is highlighted when the active folder lies at or below its root.
bool drive_row_selected(const DriveInfo& drive, std::string_view active_folder);

// 1 - free / total, clamped to 0..1; 0 when the total is unknown.
float drive_used_fraction(const DriveInfo& drive);
// The bar turns red above this used fraction.
inline constexpr float drive_full_fraction = 0.85f;

// "{label}  {root}", the root without trailing separators ("/" stays "/").
std::string drive_row_text(const DriveInfo& drive);
// "{free} free of {total}" / "{free} libres sur {total}".
std::string drive_space_text(const DriveInfo& drive);
// "{protocol} - {username}@{host}:{port}".
std::string remote_favorite_hover_text(const RemoteFavorite& favorite);

}  // namespace quennel
