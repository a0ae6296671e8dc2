// The favorite folders of the settings: look-up and the toggle of the entry context menu. Paths
// compare component by component.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/path_text.h"

namespace quennel {

// The index of the first favorite equal to the path, none when there is none.
std::optional<std::size_t> favorite_index(const std::vector<PathString>& favorites, std::string_view path);
bool is_favorite(const std::vector<PathString>& favorites, std::string_view path);

// Removes the first favorite equal to the path, or appends the path when there is none; true when
// the path is a favorite afterwards.
bool toggle_favorite(std::vector<PathString>& favorites, std::string_view path);

}  // namespace quennel
