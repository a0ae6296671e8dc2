/*
 * Counts the chosen entries and words their summary. count_properties turns the paths into a
 * hashed set, then walks the listing once and tests each entry's path against it, so a path given
 * twice counts once and one missing from the listing adds nothing. The other functions only format
 * their arguments and read no tab.
 */
#include "pane/properties.h"

#include "core/format.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "pane/path_selection.h"

namespace quennel {

PropertiesCounts count_properties(const Tab& tab, const std::vector<PathString>& paths) {
    PropertiesCounts counts;
    if (paths.empty()) return counts;
    PathSelection wanted;
    for (const PathString& p : paths) wanted.insert(p);
    std::string buffer;
    for (const FileEntry& e : tab.entries) {
        if (e.is_parent) continue;
        // append_path adds to the text, so the previous entry's path has to go first.
        buffer.clear();
        e.append_path(buffer);
        if (!wanted.contains_normalized(buffer)) continue;
        if (e.is_dir) {
            ++counts.folder_count;
        } else {
            ++counts.file_count;
            counts.size += e.size;
        }
    }
    return counts;
}

std::string properties_heading(const std::vector<PathString>& paths) {
    // An empty list takes the plural text, with 0.
    if (paths.size() == 1) return utf8_lossy(paths.front());
    return fill(tr("{} elements selectionnes", "{} items selected"), {std::to_string(paths.size())});
}

std::string properties_files_line(std::uint64_t files) { return fill(tr("Fichiers : {}", "Files: {}"), {std::to_string(files)}); }

std::string properties_folders_line(std::uint64_t folders) {
    return fill(tr("Dossiers : {}", "Folders: {}"), {std::to_string(folders)});
}

std::string properties_size_line(std::uint64_t size) {
    return fill(tr("Taille (fichiers directs) : {}", "Size (direct files): {}"), {format_size(size)});
}

}  // namespace quennel
