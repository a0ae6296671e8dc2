// What the App keeps of the open command palette between frames.
#pragma once

#include <cstddef>
#include <string>

#include "app/palette_folders.h"

namespace quennel {

struct PaletteState {
    std::string query;            // exactly as typed
    std::size_t highlighted = 0;  // row index into the filtered rows
    RecentFolders recent;
};

}  // namespace quennel
