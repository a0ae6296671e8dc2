/*
 * Supplies the legend's cells and computes the counts, the drive and the texts that the bottom bar
 * shows. tab_counts reduces a tab's entries to a TabCounts, which tab_counts_text turns into
 * words; drive_of_path picks the drive whose space free_space_text describes. The functions share
 * no changing state.
 */
#include "app/bottom_bar.h"

#include <array>

#include "core/format.h"
#include "core/path_text.h"

namespace quennel {

namespace {

// The legend, in order. Its keys come with their subsystems:
//   {"F3", {"Apercu", "Preview"}} (quick view) first,
//   {"Alt F7", {"Rechercher", "Search"}} (search), {"Ctrl M", {"Renommer par lot", "Batch rename"}} (batch rename) last.
constexpr std::array legend{
    FunctionKeyCell{"F5", {"Copier", "Copy"}},
    FunctionKeyCell{"F6", {"Deplacer", "Move"}},
    FunctionKeyCell{"F7", {"Dossier", "Folder"}},
    FunctionKeyCell{"F8", {"Corbeille", "Recycle bin"}},
};

}  // namespace

std::span<const FunctionKeyCell> function_key_cells() { return legend; }

// Folders count as items but not in files_size, while a selected folder adds its entry's size to
// selected_size. A 10-byte file and a folder of size 300, both selected, give files_size 10 and
// selected_size 310.
TabCounts tab_counts(const Tab& tab) {
    TabCounts counts;
    std::string path;
    for (const FileEntry& entry : tab.entries) {
        if (entry.is_parent) continue;
        ++counts.items;
        if (!entry.is_dir) counts.files_size += entry.size;
        if (tab.selection.empty()) continue;
        // append_path adds to the buffer, so without this the next path would be glued to the
        // previous one.
        path.clear();
        entry.append_path(path);
        if (tab.selection.contains_normalized(path)) {
            ++counts.selected;
            counts.selected_size += entry.size;
        }
    }
    return counts;
}

std::string tab_counts_text(const TabCounts& counts) {
    if (counts.selected > 0) {
        return fill(tr("{} / {} selectionnes - {}", "{} / {} selected - {}"),
                    {std::to_string(counts.selected), std::to_string(counts.items), format_size(counts.selected_size)});
    }
    return fill(tr("{} element(s) - {}", "{} item(s) - {}"), {std::to_string(counts.items), format_size(counts.files_size)});
}

const DriveInfo* drive_of_path(const std::vector<DriveInfo>& drives, std::string_view path) {
    const DriveInfo* best = nullptr;
    for (const DriveInfo& drive : drives) {
        if (!path_starts_with(path, drive.root)) continue;
        // The result points into drives, so it lasts until that vector changes.
        if (best == nullptr || drive.root.size() >= best->root.size()) best = &drive;
    }
    return best;
}

std::string free_space_text(const DriveInfo& drive) {
    return fill(tr("{} libres sur {}", "{} free of {}"), {format_size(drive.free_bytes), format_size(drive.total_bytes)});
}

}  // namespace quennel
