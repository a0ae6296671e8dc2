/*
 * Draws the keyboard-shortcuts help from one constant table of French and English texts. The
 * dialog slot reaches it through two overloads chosen by the ModalDialog::Help type: one gives the
 * window's settings, the other draws the contents and passes two flags of the frame's cells down
 * to the drawing functions. These functions keep no state of their own and only ever raise the
 * flags, so the caller has to clear them beforehand and act on them afterwards.
 */
#include "app/help_window.h"

#include <imgui.h>

#include <array>

#include "app/app.h"
#include "app/modal_dialog_window.h"
#include "ui/appearance.h"
#include "ui/widgets.h"

namespace quennel {

namespace {

// For key names that read alike in both languages: same("F2") gives the pair {"F2", "F2"}.
constexpr TextPair same(std::string_view text) { return TextPair{text, text}; }

// Each pair holds the French text first, then the English one, the same order as the arguments of
// tr; swapped texts would still compile. The size is written out, so it must change with the rows:
// one row too many does not compile, while one too few leaves an empty row at the end of the
// table.
constexpr std::array<ShortcutHelpRow, 35> rows{{
    {same("Ctrl+K"), {"Palette de commandes", "Command palette"}},
    {same("Ctrl+Z"), {"Annuler la derniere operation (journal)", "Undo the last operation (journal)"}},
    {same("Tab"), {"Changer de panneau actif", "Switch active pane"}},
    {{"Ctrl+Tab / Ctrl+Maj+Tab", "Ctrl+Tab / Ctrl+Shift+Tab"}, {"Onglet suivant / precedent", "Next / previous tab"}},
    {same("Ctrl+T / Ctrl+W"), {"Nouvel onglet / fermer l'onglet", "New tab / close tab"}},
    {{"Fleches / Entree", "Arrows / Enter"}, {"Naviguer / ouvrir", "Navigate / open"}},
    {{"Retour arriere / Fleche gauche", "Backspace / Left arrow"}, {"Dossier parent", "Parent folder"}},
    {{"Alt+Gauche / Alt+Droite", "Alt+Left / Alt+Right"}, {"Precedent / suivant (historique)", "Back / forward (history)"}},
    {{"Espace / Inser", "Space / Insert"}, {"Selectionner et descendre", "Select and move down"}},
    {same("Ctrl+A"), {"Tout selectionner", "Select all"}},
    {same("Ctrl+C / Ctrl+X / Ctrl+V"), {"Copier / couper / coller", "Copy / cut / paste"}},
    {same("F2"), {"Renommer", "Rename"}},
    {same("Ctrl+M"), {"Renommage par lot", "Batch rename"}},
    {same("Ctrl+F"), {"Recherche rapide (ou taper directement)", "Quick search (or just start typing)"}},
    {same("Alt+F7"), {"Rechercher par nom/contenu", "Search by name/content"}},
    {{"Ctrl+Maj+S", "Ctrl+Shift+S"}, {"Comparer/synchroniser les panneaux", "Compare/sync the panes"}},
    {{"Ctrl+Maj+D", "Ctrl+Shift+D"}, {"Analyser l'espace du disque courant", "Analyze the current disk's usage"}},
    {same("F3"), {"Aper\u00E7u rapide", "Quick preview"}},
    {{"F4 / Maj+F4", "F4 / Shift+F4"}, {"Editer / creer et editer un fichier", "Edit / create and edit a file"}},
    {same("F5"), {"Copier vers l'autre panneau", "Copy to the other pane"}},
    {same("F6"), {"Deplacer vers l'autre panneau", "Move to the other pane"}},
    {same("F7"), {"Nouveau dossier", "New folder"}},
    {same("F10"), {"File d'attente des operations", "Operations queue"}},
    {{"Suppr / F8", "Del / F8"}, {"Corbeille", "Recycle bin"}},
    {{"Maj+Suppr", "Shift+Del"}, {"Suppression definitive", "Permanent deletion"}},
    {same("Ctrl+H"), {"Afficher/masquer fichiers caches", "Show/hide hidden files"}},
    {same("Ctrl+R"), {"Actualiser", "Refresh"}},
    {same("Ctrl+L"), {"Editer le chemin", "Edit the path"}},
    {same("F9"), {"Afficher/masquer la barre laterale", "Show/hide the sidebar"}},
    {{"Echap", "Escape"}, {"Effacer la selection / le filtre", "Clear selection / filter"}},
    {{"Clic droit", "Right-click"}, {"Menu contextuel", "Context menu"}},
    {same("F1"), {"Cette aide", "This help"}},
    {same("Ctrl+N"), {"Connexion FTP/SFTP/WebDAV", "FTP/SFTP/WebDAV connection"}},
    {{"Ctrl+Maj+1\u20269", "Ctrl+Shift+1\u20269"}, {"Rappeler/enregistrer une session d'onglets", "Recall/save a tab session"}},
    {same("Ctrl +/\u2212/0"), {"Agrandir/reduire l'interface, taille reelle", "Zoom the interface in/out, actual size"}},
}};

constexpr float help_min_width = 420.0f;

}  // namespace

// The span views the constant table, so it stays valid for the whole run.
std::span<const ShortcutHelpRow> shortcut_help_rows() { return rows; }

// Must run between BeginTable and EndTable of a table with two columns, since each row moves on by
// exactly two cells.
void show_shortcuts_table() {
    for (const ShortcutHelpRow& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        {
            // The inner block ends the monospace font before the description cell, which is drawn
            // in the caller's font again.
            ScopedFont mono(text_style_font(TextStyle::Monospace));
            const std::string_view keys = row.keys.get();
            // The end pointer gives the length, as a string_view need not end in a null character.
            ImGui::TextUnformatted(keys.data(), keys.data() + keys.size());
        }
        ImGui::TableNextColumn();
        const std::string_view description = row.description.get();
        ImGui::TextUnformatted(description.data(), description.data() + description.size());
    }
}

// Both buttons are measured first, because the row needs the height of the taller one before
// anything is placed.
void show_shortcuts_close_row(const ThemePalette& palette, bool& close_request, bool& about_request) {
    const std::string_view close_label = tr("Fermer", "Close");
    const std::string_view about_label = tr("\u00C0 propos", "About");
    const ImVec2 close_size = primary_button_size(close_label);
    const ImVec2 about_size = default_button_size(about_label);
    RightToLeftRow row(std::max(close_size.y, about_size.y));
    // The row fills from the right, so Close, placed first, ends up rightmost and About to its
    // left. Each place call must come just before its own button.
    row.place(close_size);
    if (primary_button(palette, close_label)) close_request = true;
    row.place(about_size);
    // ImGui::Button takes a null-terminated label, hence the copy, which lives until the call
    // returns.
    if (ImGui::Button(std::string(about_label).c_str())) about_request = true;
}

void show_shortcuts_window(bool& close_request, bool& about_request) {
    const ThemePalette palette = current_theme_palette();
    ScopedFont body(text_style_font(TextStyle::Body));
    const ImVec2 start = ImGui::GetCursorPos();
    // An item without height that only widens the content to the minimum; the cursor then goes
    // back, so that the title starts where it would have without it.
    ImGui::Dummy(ImVec2(px(help_min_width), 0.0f));
    ImGui::SetCursorPos(start);

    if (show_dialog_title(palette, "keyboard", palette.primary, tr("Raccourcis clavier", "Keyboard shortcuts"))) close_request = true;
    // EndTable may be called only when BeginTable returned true.
    if (ImGui::BeginTable("##shortcuts", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        show_shortcuts_table();
        ImGui::EndTable();
    }
    dialog_button_row_start();
    show_shortcuts_close_row(palette, close_request, about_request);
}

DialogWindowSettings dialog_window_settings(const ModalDialog::Help&) {
    return DialogWindowSettings{std::string(tr("Aide - Raccourcis clavier", "Help - Keyboard shortcuts"))};
}

void show_dialog_contents(App&, ModalDialog::Help&, DialogFrameCells& cells) {
    show_shortcuts_window(cells.close_request, cells.about_request);
}

}  // namespace quennel
