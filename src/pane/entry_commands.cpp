// Index of this file:
// [SECTION] Entry context menu
// [SECTION] Properties
#include "pane/entry_commands.h"

#include "core/format.h"
#include "core/path_text.h"
#include "core/unicode_text.h"
#include "pane/pane_texts.h"

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] Entry context menu
//-----------------------------------------------------------------------------

namespace {

// Expects the extension without its dot and ignores ASCII case, so "ZIP" matches while ".zip" and
// an empty extension do not.
bool is_zip_or_7z(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    return lower == "zip" || lower == "7z";
}

// The command field keeps its default, Open, so code that walks the items must test the separator
// flag before it looks at the command.
ContextMenuItem separator() { return ContextMenuItem{.separator = true}; }

// The extensions of the files that the menu offers to compress as videos.
bool is_video_extension(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    // The whole extension has to match an entry, not just its beginning. Entries must be in lower
    // case, because they are compared with the lowered text.
    for (std::string_view video :
         {"mp4", "m4v", "mkv", "mov", "avi", "wmv", "webm", "flv", "mpg", "mpeg", "ts", "m2ts", "mts", "3gp", "ogv", "vob"}) {
        if (lower == video) return true;
    }
    return false;
}

}  // namespace

bool context_command_available(ContextCommand command) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new command that is not listed here. Until it is listed, it reaches the false below and
    // stays out of the menu.
    switch (command) {
        case ContextCommand::Open:
        case ContextCommand::Properties:
        case ContextCommand::ToggleFavorite:
        case ContextCommand::Rename:
        case ContextCommand::Delete:
        case ContextCommand::Edit:
        case ContextCommand::CompressVideo:
        case ContextCommand::ExtractHere:
        case ContextCommand::ExtractTo: return true;
    }
    return false;
}

// Works in two passes: the first lists what suits the entry and the tab, with a separator before
// each group; the second drops unavailable commands and tidies the separators. The first pass can
// therefore add separators freely. A file in an archive tab ends up with Open, Edit, a separator
// and Properties.
std::vector<ContextMenuItem> context_menu_items(const ContextMenuEntry& entry) {
    const bool local = !entry.archive_tab && !entry.remote_tab;
    std::vector<ContextMenuItem> all;
    all.push_back({.icon = "folder-open", .label = pane_texts::open_label, .hint = pane_texts::open_key, .command = ContextCommand::Open});
    // Depends only on the entry being a file, so remote and archive tabs offer it too.
    if (!entry.is_dir) {
        all.push_back({.icon = "file-pen-line", .label = pane_texts::edit_label, .hint = pane_texts::edit_key, .command = ContextCommand::Edit});
    }
    if (!entry.archive_tab) {
        all.push_back({.icon = "pencil", .label = pane_texts::rename_label, .hint = pane_texts::rename_key, .command = ContextCommand::Rename});
    }
    if (local) {
        // The same command serves both directions; only the label tells the user which way it will
        // switch.
        const TextPair label = entry.is_favorite ? pane_texts::remove_from_favorites : pane_texts::add_to_favorites;
        all.push_back({.icon = "star", .label = label, .command = ContextCommand::ToggleFavorite});
    }
    // The folder test is separate from the extension test, so a folder never gets this group even
    // if an extension is passed for it. No extension is in both this list and the video list, so
    // at most one of the two groups appears.
    if (local && !entry.is_dir && is_zip_or_7z(entry.extension)) {
        all.push_back(separator());
        all.push_back({.icon = "archive-restore", .label = pane_texts::extract_here, .command = ContextCommand::ExtractHere});
        all.push_back({.icon = "archive", .label = pane_texts::extract_to, .command = ContextCommand::ExtractTo});
    }
    if (local && !entry.is_dir && is_video_extension(entry.extension)) {
        all.push_back(separator());
        all.push_back({.icon = "film", .label = pane_texts::compress_video, .command = ContextCommand::CompressVideo});
    }
    if (!entry.archive_tab) {
        all.push_back(separator());
        all.push_back({.icon = "trash-2", .label = pane_texts::delete_label, .hint = pane_texts::delete_key, .command = ContextCommand::Delete});
    }
    all.push_back(separator());
    all.push_back({.icon = "info", .label = pane_texts::properties, .command = ContextCommand::Properties});

    std::vector<ContextMenuItem> items;
    for (const ContextMenuItem& item : all) {
        if (item.separator) {
            // Refuses a separator at the start or right after another one. If both extract
            // commands were unavailable, the separator before them would be kept and the one
            // before Delete dropped.
            if (!items.empty() && !items.back().separator) items.push_back(item);
        } else if (context_command_available(item.command)) {
            items.push_back(item);
        }
    }
    while (!items.empty() && items.back().separator) items.pop_back();
    return items;
}

//-----------------------------------------------------------------------------
// [SECTION] Properties
//-----------------------------------------------------------------------------

PropertiesCounts count_properties(const Tab& tab, const std::vector<PathString>& paths) {
    PropertiesCounts counts;
    // Leaves all counts at zero without walking the listing.
    if (paths.empty()) return counts;
    // The paths are gathered once for lookup, and the counting then walks the tab's entries. A
    // path given twice therefore counts once, and a path that is not in the listing adds nothing.
    PathSelection wanted;
    for (const PathString& p : paths) wanted.insert(p);
    std::string buffer;
    for (const FileEntry& e : tab.entries) {
        if (e.is_parent) continue;
        // append_path adds to what the string holds, so the previous entry's path must be cleared
        // first. Sharing one string across the loop avoids building a new one for each entry.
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
    // Any count other than one, zero included, takes the counted text below, so front() is read
    // only when there is an element.
    if (paths.size() == 1) return utf8_lossy(paths.front());
    return fill(tr(pane_texts::items_selected), {std::to_string(paths.size())});
}

// The text is chosen by language first and the number filled in afterwards, so each translation
// decides where the number stands.
std::string properties_files_line(std::uint64_t files) { return fill(tr(pane_texts::files_line), {std::to_string(files)}); }

std::string properties_folders_line(std::uint64_t folders) { return fill(tr(pane_texts::folders_line), {std::to_string(folders)}); }

// Unlike the two counts, the byte total goes through format_size instead of being written as a
// plain number.
std::string properties_size_line(std::uint64_t size) { return fill(tr(pane_texts::direct_files_size_line), {format_size(size)}); }

}  // namespace quennel
