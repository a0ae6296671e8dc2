// What the Properties window summarises of some entries of a listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pane/tab.h"

namespace quennel {

struct PropertiesCounts {
    std::uint64_t file_count = 0;
    std::uint64_t folder_count = 0;
    std::uint64_t size = 0;  // of the files only; folder contents are not counted
};

// Over the tab's entries (".." skipped) whose path equals one of the paths: a folder adds one
// folder, any other entry one file and its size.
PropertiesCounts count_properties(const Tab& tab, const std::vector<PathString>& paths);

// The texts of the window, in the interface language.
std::string properties_heading(const std::vector<PathString>& paths);  // the one path, or "{n} items selected"
std::string properties_files_line(std::uint64_t files);
std::string properties_folders_line(std::uint64_t folders);
std::string properties_size_line(std::uint64_t size);

}  // namespace quennel
