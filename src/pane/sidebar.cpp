// Index of this file:
// [SECTION] Favorite folders
// [SECTION] Rows and their texts
#include "pane/sidebar.h"

#include <algorithm>

#include "core/format.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/pane_texts.h"
#include "remote/remote_location.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Favorite folders
//-----------------------------------------------------------------------------

std::optional<std::size_t> favorite_index(const std::vector<PathString>& favorites, std::string_view path) {
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        // The same comparison as in favorite_row_selected, so the toggle and the highlight agree
        // on which paths are equal.
        if (paths_equal(favorites[i], path)) return i;
    }
    return std::nullopt;
}

bool is_favorite(const std::vector<PathString>& favorites, std::string_view path) { return favorite_index(favorites, path).has_value(); }

bool toggle_favorite(std::vector<PathString>& favorites, std::string_view path) {
    if (const std::optional<std::size_t> i = favorite_index(favorites, path)) {
        // Later favorites move down by one, so an index taken before this call may then name
        // another folder.
        favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(*i));
        return false;
    }
    favorites.emplace_back(path);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Rows and their texts
//-----------------------------------------------------------------------------

bool favorite_row_selected(std::string_view favorite, std::string_view active_folder) { return paths_equal(favorite, active_folder); }

// Each drive is tested on its own, so nested roots can be highlighted together: the folder
// /mnt/data/x lies below both "/" and "/mnt/data".
bool drive_row_selected(const DriveInfo& drive, std::string_view active_folder) { return path_starts_with(active_folder, drive.root); }

float drive_used_fraction(const DriveInfo& drive) {
    // Avoids a division by zero; the sidebar draws no filled bar for a fraction of 0.
    if (drive.total_bytes == 0) return 0.0f;
    // 25 free of 100 gives 0.75. Free space larger than the total would give a negative fraction,
    // which the clamp turns into 0.
    const float used = 1.0f - static_cast<float>(drive.free_bytes) / static_cast<float>(drive.total_bytes);
    return std::clamp(used, 0.0f, 1.0f);
}

std::string drive_row_text(const DriveInfo& drive) { return drive_label_and_root(drive); }

std::string drive_space_text(const DriveInfo& drive) {
    // The values fill the translated pattern in this order, free before total, so a translation
    // has to keep to it.
    return fill(tr(pane_texts::drive_space), {format_size(drive.free_bytes), format_size(drive.total_bytes)});
}

std::string remote_favorite_hover_text(const RemoteFavorite& favorite) {
    std::string text(protocol_label(favorite.protocol));
    text += " - ";
    text += favorite.username;
    text += '@';
    text += favorite.host;
    text += ':';
    text += std::to_string(favorite.port);
    return text;
}

}  // namespace quennel
