/*
 * Finds a path by a linear scan with paths_equal; the membership test and the toggle both build on
 * that index, so they agree on which paths are equal.
 */
#include "pane/favorites.h"

#include "core/path_text.h"

namespace quennel {

std::optional<std::size_t> favorite_index(const std::vector<PathString>& favorites, std::string_view path) {
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        if (paths_equal(favorites[i], path)) return i;
    }
    return std::nullopt;
}

bool is_favorite(const std::vector<PathString>& favorites, std::string_view path) { return favorite_index(favorites, path).has_value(); }

bool toggle_favorite(std::vector<PathString>& favorites, std::string_view path) {
    if (const std::optional<std::size_t> i = favorite_index(favorites, path)) {
        // The remaining favorites keep their order; a path added again goes to the end.
        favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(*i));
        return false;
    }
    favorites.emplace_back(path);
    return true;
}

}  // namespace quennel
