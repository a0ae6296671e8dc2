// Index of this file:
// [SECTION] Items
// [SECTION] The folder of "Extract here"
#include "archive/extract_items.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_names.h"
#include "core/path_text.h"
#include "core/text.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Items
//-----------------------------------------------------------------------------

std::vector<ExtractItem> copy_out_items(const ArchiveIndex& index, const std::vector<SelectedArchiveItem>& selected) {
    struct Held {
        std::size_t entries = 0;  // file entries of the name
        std::size_t last = 0;     // the place of the last one in the index
    };
    std::unordered_map<std::string_view, Held> held;
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const ArchiveEntry& entry = index.entries[i];
        if (entry.is_dir) continue;
        Held& name = held[entry.path];
        ++name.entries;
        name.last = i;
    }
    const auto file_item = [&](std::string inner, std::string relative) {
        ExtractItem item{std::move(inner), std::move(relative), false};
        if (const auto found = held.find(listed_name(item.inner_name)); found != held.end()) {
            item.entries = found->second.entries;
            item.order = found->second.last;
            item.size = index.entries[found->second.last].size;
            item.mode = index.entries[found->second.last].mode;
        }
        return item;
    };
    std::unordered_map<std::string_view, std::uint32_t> folder_modes;  // of the folder entries
    for (const ArchiveEntry& entry : index.entries) {
        if (entry.is_dir && entry.mode != 0) folder_modes[entry.path] = entry.mode;
    }
    const auto folder_item = [&](std::string inner, std::string relative) {
        ExtractItem item{std::move(inner), std::move(relative), true};
        if (const auto found = folder_modes.find(listed_name(item.inner_name)); found != folder_modes.end()) item.mode = found->second;
        return item;
    };
    std::vector<ExtractItem> items;
    std::unordered_set<std::string_view> taken;  // a name held twice below a folder is one item
    for (const SelectedArchiveItem& item : selected) {
        items.push_back(item.is_dir ? folder_item(item.inner_name, item.name) : file_item(item.inner_name, item.name));
        if (!item.is_dir) continue;
        const std::string prefix = listed_name(item.inner_name) + "/";
        for (const ArchiveEntry& entry : index.entries) {
            if (entry.path.size() <= prefix.size() || entry.path.compare(0, prefix.size(), prefix) != 0) continue;
            if (!entry.is_dir && !taken.insert(entry.path).second) continue;
            std::string relative = item.name + "/" + entry.path.substr(prefix.size());
            items.push_back(entry.is_dir ? folder_item(entry.path, std::move(relative)) : file_item(entry.path, std::move(relative)));
        }
    }
    return items;
}

//-----------------------------------------------------------------------------
// [SECTION] The folder of "Extract here"
//-----------------------------------------------------------------------------

Result<LocalPath> make_extract_here_folder(const LocalPath& archive) {
    std::optional<LocalPath> parent = archive.parent();
    if (!parent) return make_error(os_error_text(ENOENT));
    std::string stem(file_stem(path_file_name(archive.str())));
    if (stem.empty()) stem = "archive";
    for (unsigned n = 1; n < 10'000; ++n) {
        const LocalPath candidate = parent->join(n == 1 ? stem : stem + " (" + std::to_string(n) + ")");
        if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) return make_error(os_error_text(errno));
    }
    return make_error(os_error_text(EEXIST));
}

}  // namespace quennel
