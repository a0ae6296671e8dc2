/*
 * Numbers the archive openings to give each its own virtual root, and maps a tab path back to the
 * path inside the archive.
 */
#include "archive/archive_index.h"

#include <atomic>

#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

PathString next_archive_virtual_root() {
    static std::atomic<std::uint64_t> openings{0};
    return "ARCHIVE/" + std::to_string(++openings);
}

std::string archive_relative_path(std::string_view virtual_root, std::string_view tab_path) {
    if (!path_starts_with(tab_path, virtual_root)) return {};
    std::size_t root_parts = 0;
    for_each_path_component(virtual_root, [&](std::string_view) { ++root_parts; });
    std::string rel;
    std::size_t index = 0;
    for_each_path_component(tab_path, [&](std::string_view part) {
        // With root ARCHIVE/3, the first two parts of ARCHIVE/3/docs/a.txt are skipped and
        // docs/a.txt remains.
        if (index++ < root_parts || part == "..") return;
        if (!rel.empty()) rel.push_back('/');
        rel += utf8_lossy(part);
    });
    return rel;
}

}  // namespace quennel
