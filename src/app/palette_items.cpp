/*
 * Turns a constant table of commands and the caller's current places into one flat list of palette
 * rows, and narrows such a list to the rows whose label matches a filter. build_palette_items
 * appends the commands first and the places after them, and filtering keeps the order, so the rows
 * of a group stay next to each other and a drawing loop can put a header wherever the group
 * changes. Each row carries its action, so a picked row can be carried out without searching the
 * source lists again.
 */
#include "app/palette_items.h"

#include <array>

#include "app/palette_match.h"
#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {

namespace {

using Command = PaletteAction::Command;

// The order of the rows. Rows of subsystems built later go at the places their comments name.
constexpr std::array command_rows{
    PaletteCommandRow{"folder-plus", {"Nouveau dossier", "New folder"}, {"F7", "F7"}, Command::NewFolder},
    PaletteCommandRow{"file-plus", {"Nouveau fichier", "New file"}, {}, Command::NewFile},
    PaletteCommandRow{"pencil", {"Renommer", "Rename"}, {"F2", "F2"}, Command::Rename},
    // Batch rename (Ctrl+M).
    PaletteCommandRow{"trash-2", {"Supprimer (corbeille)", "Delete (recycle bin)"}, {"Suppr", "Del"}, Command::Delete},
    PaletteCommandRow{"trash-2", {"Supprimer definitivement", "Delete permanently"}, {"Maj+Suppr", "Shift+Del"}, Command::DeletePermanently},
    PaletteCommandRow{"copy", {"Copier vers l'autre panneau", "Copy to the other pane"}, {"F5", "F5"}, Command::CopyToOtherPane},
    PaletteCommandRow{"scissors", {"Deplacer vers l'autre panneau", "Move to the other pane"}, {"F6", "F6"}, Command::MoveToOtherPane},
    PaletteCommandRow{"download", {"Coller", "Paste"}, {"Ctrl+V", "Ctrl+V"}, Command::Paste},
    PaletteCommandRow{"rotate-cw", {"Actualiser", "Refresh"}, {"Ctrl+R", "Ctrl+R"}, Command::Refresh},
    PaletteCommandRow{"eye-off", {"Afficher/masquer les fichiers caches", "Show/hide hidden files"}, {"Ctrl+H", "Ctrl+H"},
                      Command::ToggleHidden},
    PaletteCommandRow{"panel-left", {"Afficher/masquer la barre laterale", "Show/hide the sidebar"}, {"F9", "F9"}, Command::ToggleSidebar},
    // Quick preview (F3), Edit (F4).
    PaletteCommandRow{"plus", {"Nouvel onglet", "New tab"}, {"Ctrl+T", "Ctrl+T"}, Command::NewTab},
    PaletteCommandRow{"x", {"Fermer l'onglet", "Close tab"}, {"Ctrl+W", "Ctrl+W"}, Command::CloseTab},
    // Search by name/content (Alt+F7), Compress selection to zip, Compare and sync the panes
    // (Ctrl+Shift+S).
    PaletteCommandRow{"undo-2", {"Annuler la derniere operation", "Undo the last operation"}, {"Ctrl+Z", "Ctrl+Z"}, Command::Undo},
    PaletteCommandRow{"history", {"Journal des operations", "Operations journal"}, {}, Command::ShowJournal},
    // Analyze disk usage (Ctrl+Shift+D), FTP/SFTP/WebDAV connection (Ctrl+N).
    PaletteCommandRow{"circle-help", {"Aide - Raccourcis clavier", "Help - Keyboard shortcuts"}, {"F1", "F1"}, Command::ShowHelp},
    PaletteCommandRow{"save", {"Enregistrer la disposition (session active)", "Save layout (active session)"}, {}, Command::SaveLayout},
    PaletteCommandRow{"pin", {"Epingler/detacher l'onglet actif", "Pin/unpin the active tab"}, {}, Command::TogglePin},
    PaletteCommandRow{"zoom-in", {"Agrandir l'interface", "Zoom in"}, {"Ctrl +", "Ctrl +"}, Command::ZoomIn},
    PaletteCommandRow{"zoom-out", {"Reduire l'interface", "Zoom out"}, {"Ctrl \u2212", "Ctrl \u2212"}, Command::ZoomOut},
    PaletteCommandRow{"undo-2", {"Taille reelle", "Actual size"}, {"Ctrl 0", "Ctrl 0"}, Command::ZoomReset},
};

// The action names a tab by side and position, so it holds only while the pane's tabs keep their
// order. The third tab of the right pane becomes ActivateTab{Side::Right, 2}.
void add_tab_rows(std::vector<PaletteItem>& items, const Pane& pane, Side side) {
    const std::string_view detail = side == Side::Left ? tr("onglet ouvert (G)", "open tab (L)") : tr("onglet ouvert (D)", "open tab (R)");
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        items.push_back(PaletteItem{"app-window", tab_title(pane.tabs[i]), std::string(detail), PaletteAction{PaletteAction::ActivateTab{side, i}},
                                    PaletteGroup::Places});
    }
}

}  // namespace

// Whatever is not Commands gets the places' header, so a further group needs its own case here.
std::string_view palette_group_header(PaletteGroup group) {
    return group == PaletteGroup::Commands ? tr("Commandes", "Commands") : tr("Aller a", "Go to");
}

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const PaletteCommandRow> palette_command_rows() { return command_rows; }

std::string palette_drive_label(const DriveInfo& drive) {
    std::string_view root = drive.root;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
    return drive.label + "  " + utf8_lossy(root);
}

std::vector<PaletteItem> build_palette_items(const PalettePlaces& places) {
    std::vector<PaletteItem> items;
    for (const PaletteCommandRow& row : command_rows) {
        // Stays empty for a command without a key, such as New file, and show_palette_row then
        // skips the right-hand text.
        std::optional<std::string> detail;
        if (!row.key_hint.get().empty()) detail = row.key_hint.str();
        items.push_back(PaletteItem{row.icon, row.label.str(), std::move(detail), PaletteAction{row.command}, PaletteGroup::Commands});
    }
    // Goes by index because the position picks the icon: favorite 0 gets the house, the later ones
    // a folder.
    for (std::size_t i = 0; i < places.favorites.size(); ++i) {
        const PathString& path = places.favorites[i];
        items.push_back(PaletteItem{i == 0 ? "house" : "folder", path_display_name(path), std::string(tr("favori", "favorite")),
                                    PaletteAction{PaletteAction::GoTo{path}}, PaletteGroup::Places});
    }
    for (const DriveInfo& drive : places.drives) {
        // The action takes the root untrimmed, unlike the label: on Windows C: without its
        // separator means the current directory of that drive, not its root.
        items.push_back(PaletteItem{drive.is_network ? "globe" : "hard-drive", palette_drive_label(drive), std::string(tr("disque", "drive")),
                                    PaletteAction{PaletteAction::GoTo{drive.root}}, PaletteGroup::Places});
    }
    add_tab_rows(items, places.left, Side::Left);
    add_tab_rows(items, places.right, Side::Right);
    // Duplicates are kept: a folder that is both a favorite and in this list gets a row from each
    // loop, told apart by icon and detail.
    for (const PathString& path : places.recent_folders) {
        items.push_back(PaletteItem{"clock", path_display_name(path), std::string("recent"), PaletteAction{PaletteAction::GoTo{path}},
                                    PaletteGroup::Places});
    }
    return items;
}

std::vector<PaletteItem> filter_palette_items(std::vector<PaletteItem> items, std::string_view filter) {
    // More than a shortcut: find_label_match finds nothing for an empty filter, so without this
    // return every row would be erased.
    if (filter.empty()) return items;
    // Only the label is searched, not the key hint. The filter must already be lower-cased by
    // palette_filter_text, since it is compared with a lower-cased label: "new" finds New folder,
    // "New" would not.
    std::erase_if(items, [&](const PaletteItem& item) { return !find_label_match(item.label, filter); });
    return items;
}

}  // namespace quennel
