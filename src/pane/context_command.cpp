/*
 * Builds the context menu of an entry from its kind and the tab it stands in. context_menu_items
 * first collects the items that suit the entry, then keeps those whose command
 * context_command_available accepts, so a command is switched on in that one function. Separators
 * are settled in the second pass, because dropped commands can leave them doubled or at an end.
 */
#include "pane/context_command.h"

#include "core/unicode_text.h"

namespace quennel {

namespace {

bool is_zip_or_7z(std::string_view extension) {
    const std::string lower = ascii_lower(extension);
    return lower == "zip" || lower == "7z";
}

ContextMenuItem separator() { return ContextMenuItem{.separator = true}; }

}  // namespace

bool context_command_available(ContextCommand command) {
    switch (command) {
    case ContextCommand::Open:
    case ContextCommand::Properties:
    case ContextCommand::ToggleFavorite:
    case ContextCommand::Rename:
    case ContextCommand::Delete: return true;
    // Edit comes with the built-in editor, ExtractHere and ExtractTo with the archive extraction.
    case ContextCommand::Edit:
    case ContextCommand::ExtractHere:
    case ContextCommand::ExtractTo: return false;
    }
    // Reached by a value outside the enumerators; with no default in the switch, compilers can
    // warn when a new command has no case.
    return false;
}

// For a zip file in a local tab the result is Open, Rename, the favorite item, a separator,
// Delete, a separator and Properties: Edit and both extractions are dropped, and the separators
// around the extractions become one.
std::vector<ContextMenuItem> context_menu_items(const ContextMenuEntry& entry) {
    const bool local = !entry.archive_tab && !entry.remote_tab;
    std::vector<ContextMenuItem> all;
    all.push_back({.icon = "folder-open", .label = {"Ouvrir", "Open"}, .hint = {"Entree", "Enter"}, .command = ContextCommand::Open});
    if (!entry.is_dir) all.push_back({.icon = "file-pen-line", .label = {"Editer", "Edit"}, .hint = {"F4", "F4"}, .command = ContextCommand::Edit});
    // Renaming and deleting are not offered inside an archive.
    if (!entry.archive_tab) {
        all.push_back({.icon = "pencil", .label = {"Renommer", "Rename"}, .hint = {"F2", "F2"}, .command = ContextCommand::Rename});
    }
    if (local) {
        const TextPair label = entry.is_favorite ? TextPair{"Retirer des favoris", "Remove from favorites"}
                                                 : TextPair{"Ajouter aux favoris", "Add to favorites"};
        all.push_back({.icon = "star", .label = label, .command = ContextCommand::ToggleFavorite});
    }
    if (local && !entry.is_dir && is_zip_or_7z(entry.extension)) {
        all.push_back(separator());
        all.push_back({.icon = "archive-restore", .label = {"Extraire ici", "Extract here"}, .command = ContextCommand::ExtractHere});
        all.push_back({.icon = "archive", .label = {"Extraire vers...", "Extract to..."}, .command = ContextCommand::ExtractTo});
    }
    if (!entry.archive_tab) {
        all.push_back(separator());
        all.push_back({.icon = "trash-2", .label = {"Supprimer", "Delete"}, .hint = {"Suppr", "Del"}, .command = ContextCommand::Delete});
    }
    all.push_back(separator());
    all.push_back({.icon = "info", .label = {"Proprietes", "Properties"}, .command = ContextCommand::Properties});

    std::vector<ContextMenuItem> items;
    for (const ContextMenuItem& item : all) {
        if (item.separator) {
            // A separator is kept only after a command, which rules out a leading one and two in a
            // row; the loop below removes a trailing one.
            if (!items.empty() && !items.back().separator) items.push_back(item);
        } else if (context_command_available(item.command)) {
            items.push_back(item);
        }
    }
    while (!items.empty() && items.back().separator) items.pop_back();
    return items;
}

}  // namespace quennel
