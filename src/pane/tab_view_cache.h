// What the views of a tab remember between frames so that a frame costs what its visible rows
// cost: the positions the quick filter shows and their counts, and when the Size order was last
// brought up to date. Each is valid for one listing generation of the tab (see Tab).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quennel {

// The entries the quick filter lets through, as positions into the tab's entries.
struct ShownEntries {
    std::vector<std::size_t> positions;  // listing order; ".." always, then the matches
    std::size_t shown_count = 0;         // matches other than ".."
    std::size_t total_count = 0;         // entries other than ".."
};

struct TabViewCache {
    ShownEntries shown;
    // The listing the shown positions were computed for.
    bool shown_valid = false;
    std::uint64_t shown_generation = 0;
    std::string shown_filter;
    std::size_t shown_entry_count = 0;
    const void* shown_entries_data = nullptr;

    // The Size-order upkeep's last run: the tab's generation after it, the folder-size cache's
    // revision it saw, and whether some folder's computation could not be started then.
    bool size_order_valid = false;
    std::uint64_t size_order_generation = 0;
    std::uint64_t size_order_revision = 0;
    bool size_order_waiting = false;
};

}  // namespace quennel
