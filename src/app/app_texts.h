// The texts of the application's windows, bars, dialogs and messages, French first. Patterns with
// "{}" are filled with fill(tr(app_texts::x), {...}). A text that a lower layer shows too is taken
// from that layer's catalogue (ui_texts, pane_texts, ops_texts, journal_texts).
//
// Index of this file:
// [SECTION] Product names
// [SECTION] Words shared by several windows
// [SECTION] File requests and their dialogs
// [SECTION] Copies, moves, the clipboard and drops
// [SECTION] Panes
// [SECTION] Tab sessions
// [SECTION] Toolbar
// [SECTION] Bottom bar and zoom
// [SECTION] Command palette
// [SECTION] About window
// [SECTION] Keyboard shortcuts help
#pragma once

#include <string_view>

#include "core/text.h"

namespace quennel::app_texts {

// A text that reads the same in both languages (key names).
constexpr TextPair same_text(std::string_view text) { return TextPair{text, text}; }

//-----------------------------------------------------------------------------
// [SECTION] Product names
//-----------------------------------------------------------------------------

// The same in both languages.
inline constexpr std::string_view product_name = "Quennel";
// Longer than product_name and written out in full, as are about_title and about_copyright_line,
// so a change of name has to be made in each of them.
inline constexpr std::string_view main_window_title = "Quennel Zidov";
// The label of the About window and the status bar.
inline constexpr std::string_view version_label = "v0.42.0 light";
inline constexpr std::string_view about_copyright_line = "\u00A9 2025 Quennel";

//-----------------------------------------------------------------------------
// [SECTION] Words shared by several windows
//-----------------------------------------------------------------------------

inline constexpr TextPair create{"Creer", "Create"};
inline constexpr TextPair save{"Enregistrer", "Save"};
inline constexpr TextPair recycle_bin{"Corbeille", "Recycle bin"};
// Names the target by its relation to the current pane, so the words hold whichever side that is;
// right_side and left_side serve where the side itself is named.
inline constexpr TextPair copy_to_other_pane{"Copier vers l'autre panneau", "Copy to the other pane"};
inline constexpr TextPair move_to_other_pane{"Deplacer vers l'autre panneau", "Move to the other pane"};
inline constexpr TextPair refresh{"Actualiser", "Refresh"};
inline constexpr TextPair toggle_sidebar{"Afficher/masquer la barre laterale", "Show/hide the sidebar"};
inline constexpr TextPair about_title{"\u00C0 propos de Quennel", "About Quennel"};
inline constexpr TextPair help_title{"Aide - Raccourcis clavier", "Help - Keyboard shortcuts"};
inline constexpr TextPair session_saved{"Session enregistree.", "Session saved."};
// French keyboards label these keys differently: Echap is Escape, Maj is Shift, Suppr is Del and
// Inser is Insert. The key texts further down follow the same names.
inline constexpr TextPair escape_key{"Echap", "Escape"};
inline constexpr TextPair shift_delete_keys{"Maj+Suppr", "Shift+Del"};

//-----------------------------------------------------------------------------
// [SECTION] File requests and their dialogs
//-----------------------------------------------------------------------------

inline constexpr TextPair new_file_default_name{"nouveau_fichier.txt", "new_file.txt"};
// The key is part of the words and appears again in edit_keys, so a new binding means changing
// both.
inline constexpr TextPair new_file_to_edit_local_only{"Maj+F4 : uniquement pour un dossier local.", "Shift+F4: local folder only."};
// Covers an empty selection and one of several items with the same words, since neither gives a
// single item.
inline constexpr TextPair select_single_item_to_rename{"Selectionnez un seul element a renommer.", "Select a single item to rename."};
inline constexpr TextPair select_items_to_compress{"Selectionnez les fichiers ou dossiers a compresser.",
                                                   "Select the files or folders to compress."};
inline constexpr TextPair nothing_to_undo{"Rien a annuler.", "Nothing to undo."};

// What the confirmed dialogs report.
inline constexpr TextPair cannot_create_folder{"Creation du dossier impossible", "Cannot create folder"};
// Like its neighbours for folders, renaming and deletion, the text has no slot and no full stop:
// by itself it says neither which item failed nor why.
inline constexpr TextPair cannot_create_file{"Creation du fichier impossible", "Cannot create file"};
inline constexpr TextPair files_only_in_local_folders{"Creer un fichier n'est possible que dans un dossier local.",
                                                      "Files can only be created in a local folder."};
inline constexpr TextPair cannot_rename{"Renommage impossible", "Cannot rename"};
inline constexpr TextPair cannot_delete{"Suppression impossible", "Cannot delete"};
inline constexpr TextPair batch_rename_errors{"Renommage par lot : des erreurs sont survenues", "Batch rename: errors occurred"};

// The delete confirmation.
inline constexpr TextPair move_to_recycle_bin{"Mettre a la corbeille", "Move to recycle bin"};
// True only of a delete that bypasses the recycle bin, so it does not belong beside
// move_to_recycle_bin.
inline constexpr TextPair irreversible{"Cette action est irreversible.", "This action is irreversible."};
// A count of 3 gives "Confirm deletion of 3 item(s):". The (s) spares a separate singular form,
// and the space before the colon is French usage, so it stands in that text alone.
inline constexpr TextPair confirm_deletion{"Confirmer la suppression de {} element(s) :", "Confirm deletion of {} item(s):"};

//-----------------------------------------------------------------------------
// [SECTION] Copies, moves, the clipboard and drops
//-----------------------------------------------------------------------------

inline constexpr TextPair clipboard_refusal{
    "Presse-papiers non pris en charge pour les emplacements distants/archives. Utilisez Copier (F5) entre les deux panneaux.",
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes."};
// Says the same as clipboard_refusal in one phrase without a full stop. Both send the user to the
// F5 copy between the panes, so a change of that key, or of what the clipboard supports, concerns
// the two texts.
inline constexpr TextPair clipboard_unsupported{
    "Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)",
    "Clipboard not supported for remote/archive locations (use Copy, F5)"};
inline constexpr TextPair cut_to_clipboard{"Coupe dans le presse-papiers", "Cut to clipboard"};
inline constexpr TextPair copied_to_clipboard{"Copie dans le presse-papiers", "Copied to clipboard"};

//-----------------------------------------------------------------------------
// [SECTION] Panes
//-----------------------------------------------------------------------------

inline constexpr TextPair cannot_open{"Ouverture impossible", "Cannot open"};
// The other pane, as the pane toolbar's copy and move buttons name it.
inline constexpr TextPair right_side{"droit", "right"};
// Lower case, to stand inside a sentence. The French agrees with the masculine "panneau": "gauche"
// would serve a feminine noun too, but "droit" in right_side would have to become "droite".
inline constexpr TextPair left_side{"gauche", "left"};

//-----------------------------------------------------------------------------
// [SECTION] Tab sessions
//-----------------------------------------------------------------------------

inline constexpr TextPair session_restored{"Session \u00AB {} \u00BB restauree.", "Session \"{}\" restored."};
// The 9 is part of the words, not a slot, and session_keys shows the same range. If the number of
// session slots changes, both texts have to be edited.
inline constexpr TextPair session_slots_full{"9 sessions au maximum : supprimez-en une avant d'en creer une nouvelle.",
                                             "9 sessions maximum: delete one before creating a new one."};
// "<digit>" is meant to be read as it stands; the placeholder form in this catalogue is "{}". The
// words "on a free slot" matter because help_sessions gives the same keys two uses, recalling and
// saving.
inline constexpr TextPair no_active_session{
    "Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un emplacement libre).",
    "No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot)."};
inline constexpr TextPair layout_saved{"Disposition enregistree.", "Layout saved."};

// The session name dialog.
inline constexpr TextPair new_session{"Nouvelle session", "New session"};
inline constexpr TextPair rename_session{"Renommer la session", "Rename session"};
// Promises local tabs only, so a user with a remote location open is told that it will not come
// back. The sentence has to follow any change in what a session stores.
inline constexpr TextPair new_session_explanation{
    "Enregistre les onglets locaux des deux panneaux, leur tri et le mode d'affichage courants sous ce nom.",
    "Saves the local tabs of both panes, their sort order and the current view mode under this name."};

// The session strip.
inline constexpr TextPair save_layout{"Enregistrer la disposition", "Save layout"};
// Warns that saving is a replacement: the tabs the session held before are overwritten, not merged
// with the current ones.
inline constexpr TextPair save_layout_hover{"Remplace la session active par la disposition courante des deux panneaux",
                                            "Replaces the active session with the current layout of both panes"};
// The slots are the shortcut's digit and then the time of saving: 3 and a date D give
// "Ctrl+Shift+3 - saved on D". Both languages must keep this order, as "{}" carries no index to
// tell the arguments apart.
inline constexpr TextPair session_item_hover{"Ctrl+Maj+{} - enregistree le {}", "Ctrl+Shift+{} - saved on {}"};
inline constexpr TextPair new_session_hover{"Nouvelle session (enregistre la disposition actuelle)", "New session (saves the current layout)"};

//-----------------------------------------------------------------------------
// [SECTION] Toolbar
//-----------------------------------------------------------------------------

inline constexpr TextPair help_hover{"Aide (F1)", "Help (F1)"};
inline constexpr TextPair switch_theme_hover{"Changer de theme", "Switch theme"};
inline constexpr TextPair switch_language_hover{"Changer de langue (Francais/English)", "Switch language (French/English)"};
// The hover text carries its shortcut in brackets, while toggle_sidebar holds the bare words; a
// new key touches this text and not the shared one.
inline constexpr TextPair toggle_sidebar_hover{"Afficher/masquer la barre laterale (F9)", "Show/hide the sidebar (F9)"};
inline constexpr TextPair large_icons_view_hover{"Vue grandes icones (apercu des images)", "Large icons view (image preview)"};
inline constexpr TextPair icons_view_hover{"Vue icones", "Icons view"};
inline constexpr TextPair list_view_hover{"Vue liste", "List view"};
inline constexpr TextPair toggle_hidden_hover{"Afficher/masquer les fichiers caches (Ctrl+H)", "Show/hide hidden files (Ctrl+H)"};
// The French holds "% d", which printf-style functions read as a conversion. ImGui's formatted
// text calls follow those rules, so the text has to reach them as an argument for "%s" or go
// through an unformatted call. The 40% is fixed wording, not a figure measured on the user's
// disks.
inline constexpr TextPair verify_after_copy_hover{
    "Verifier apres copie : relit la destination et compare son empreinte SHA-256 a la source (~40% de temps en plus)",
    "Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more time)"};
inline constexpr TextPair search_or_command{"Rechercher ou commande", "Search or command"};
inline constexpr TextPair command_palette_hover{"Palette de commandes (Ctrl+K)", "Command palette (Ctrl+K)"};

//-----------------------------------------------------------------------------
// [SECTION] Bottom bar and zoom
//-----------------------------------------------------------------------------

// The captions of the function keys' legend.
inline constexpr TextPair preview_key_caption{"Apercu", "Preview"};
// One word is enough beside a key in the legend; copy_to_other_pane is the longer form that also
// says where the items go.
inline constexpr TextPair copy_key_caption{"Copier", "Copy"};
inline constexpr TextPair move_key_caption{"Deplacer", "Move"};
inline constexpr TextPair folder_key_caption{"Dossier", "Folder"};

// With 3, 12 and a last text S this reads "3 / 12 selected - S". item_counts has one slot fewer,
// so the two patterns need different argument lists and cannot be swapped by changing the pattern
// alone.
inline constexpr TextPair selected_counts{"{} / {} selectionnes - {}", "{} / {} selected - {}"};
inline constexpr TextPair item_counts{"{} element(s) - {}", "{} item(s) - {}"};

// After the zoom's percentage: a no-break space before it in French.
inline constexpr TextPair percent_sign{"\u00A0%", "%"};
inline constexpr TextPair zoom_in_hover{"Agrandir l'interface (Ctrl +)", "Zoom in (Ctrl +)"};
inline constexpr TextPair zoom_out_hover{"Reduire l'interface (Ctrl \u2212)", "Zoom out (Ctrl \u2212)"};
inline constexpr TextPair actual_size_hover{"Taille reelle (Ctrl 0)", "Actual size (Ctrl 0)"};

//-----------------------------------------------------------------------------
// [SECTION] Command palette
//-----------------------------------------------------------------------------

// The command rows' labels and key hints (the others are shared words or lower layers' texts).
inline constexpr TextPair delete_to_recycle_bin{"Supprimer (corbeille)", "Delete (recycle bin)"};
inline constexpr TextPair paste{"Coller", "Paste"};
// The same action is worded again in toggle_hidden_hover, which adds the shortcut, and in
// help_toggle_hidden, whose French is shorter. A new term for hidden files has to go into all
// three.
inline constexpr TextPair toggle_hidden{"Afficher/masquer les fichiers caches", "Show/hide hidden files"};
inline constexpr TextPair new_tab{"Nouvel onglet", "New tab"};
inline constexpr TextPair close_tab{"Fermer l'onglet", "Close tab"};
inline constexpr TextPair undo_last_operation{"Annuler la derniere operation", "Undo the last operation"};
// The brackets tell which session is overwritten. Without an active one there is nothing to
// replace, the case no_active_session puts into words.
inline constexpr TextPair save_layout_of_active_session{"Enregistrer la disposition (session active)", "Save layout (active session)"};
// Names both directions, so the label holds whether the tab is pinned or not and need not be
// chosen from its state.
inline constexpr TextPair toggle_pin{"Epingler/detacher l'onglet actif", "Pin/unpin the active tab"};
inline constexpr TextPair zoom_in{"Agrandir l'interface", "Zoom in"};
inline constexpr TextPair zoom_out{"Reduire l'interface", "Zoom out"};
inline constexpr TextPair actual_size{"Taille reelle", "Actual size"};

// The place rows' details and the groups' headers.
inline constexpr TextPair open_tab_left{"onglet ouvert (G)", "open tab (L)"};
// D is the initial of "droite", the right, and G in open_tab_left that of "gauche"; English has R
// and L. The letters are part of the words, so each side needs its own text.
inline constexpr TextPair open_tab_right{"onglet ouvert (D)", "open tab (R)"};
inline constexpr TextPair favorite_detail{"favori", "favorite"};
inline constexpr TextPair drive_detail{"disque", "drive"};
inline constexpr TextPair commands_header{"Commandes", "Commands"};
inline constexpr TextPair go_to_header{"Aller a", "Go to"};

// The search row, the empty list and the key legend.
inline constexpr TextPair result_count{"{} resultat(s)", "{} result(s)"};
// Lists the kinds of entries a query can find. A kind added to the palette or dropped from it has
// to be reflected here, in both languages.
inline constexpr TextPair palette_query_hint{"Commande, favori, disque, onglet, dossier recent...",
                                             "Command, favorite, drive, tab, recent folder..."};
// An empty list gets a sentence of its own, where result_count would read "0 result(s)".
inline constexpr TextPair no_results{"Aucun resultat.", "No results."};
inline constexpr TextPair browse_legend{"parcourir", "browse"};
inline constexpr TextPair run_legend{"executer", "run"};
inline constexpr TextPair close_legend{"fermer", "close"};

//-----------------------------------------------------------------------------
// [SECTION] About window
//-----------------------------------------------------------------------------

inline constexpr TextPair product_description{"Gestionnaire de fichiers double panneau (C++ / Dear ImGui)",
                                              "Dual-pane file manager (C++ / Dear ImGui)"};
// Two spaces set the warning sign apart from the words. The sign lies outside the Latin letters
// the other texts use, so a font without it shows a substitute glyph.
inline constexpr TextPair experimental_warning{"\u26A0  Logiciel exp\u00E9rimental, en cours de d\u00E9veloppement",
                                               "\u26A0  Experimental software, under development"};
inline constexpr TextPair experimental_disclaimer{
    "Ce logiciel n'est destin\u00E9 ni \u00E0 la production ni \u00E0 un usage critique pour la s\u00E9curit\u00E9. "
    "Vous l'utilisez \u00E0 vos propres risques, sans garantie qu'il fonctionne ni que ce qu'il affiche ou exporte "
    "soit exact. V\u00E9rifiez toute valeur avant d'en faire la base d'une d\u00E9cision technique.",
    "This software is meant neither for production nor for safety-critical use. You use it at your own risk, "
    "with no warranty that it works or that what it shows or exports is correct. Check any value before "
    "basing a technical decision on it."};
inline constexpr TextPair shipped_with_the_application{"Livr\u00E9 avec l'application", "Shipped with the application"};
// Promises two things the program has to keep: the licence texts are installed with it, and a
// click on a licence opens its text. A component listed without its text would make the sentence
// false.
inline constexpr TextPair licence_texts_note{
    "Le texte int\u00E9gral de chaque licence est install\u00E9 avec le programme : cliquez sur une licence pour le lire.",
    "The full text of each licence is installed with the program: click a licence to read it."};
// The rows of the licence list whose words differ between the languages.
inline constexpr TextPair glibc_component{"Biblioth\u00E8que C GNU", "GNU C Library"};
// The library names in brackets are identifiers and stay the same in both languages; only the
// words before them are translated.
inline constexpr TextPair gcc_runtime_component{"Biblioth\u00E8ques d'ex\u00E9cution de GCC (libstdc++, libgcc)",
                                                "GCC runtime libraries (libstdc++, libgcc)"};
inline constexpr TextPair geist_fonts_component{"Polices Geist et Geist Mono", "Geist and Geist Mono fonts"};
inline constexpr TextPair dejavu_fonts_component{"Polices DejaVu", "DejaVu fonts"};
inline constexpr TextPair symbola_font_component{"Police Symbola", "Symbola font"};
// The brackets tell which languages the font is listed for. Korean stands with Nanum Gothic below,
// so replacing either font may move a language from one row to the other.
inline constexpr TextPair droid_fallback_font_component{"Police Droid Sans Fallback (chinois, japonais)",
                                                        "Droid Sans Fallback font (Chinese, Japanese)"};
inline constexpr TextPair nanum_fonts_component{"Police Nanum Gothic (cor\u00E9en)", "Nanum Gothic font (Korean)"};
inline constexpr TextPair lucide_icons_component{"Ic\u00F4nes Lucide", "Lucide icons"};
// Licence identifiers stay as they are and only the joining word is translated, "ou" for "or".
// FreeType, stb, Poppler, LibRaw and PCRE2 have a licence text here but no component text, as a
// library's name reads the same in both languages.
inline constexpr TextPair freetype_licence{"FTL ou GPL-2.0-or-later", "FTL or GPL-2.0-or-later"};
inline constexpr TextPair stb_licence{"MIT ou domaine public", "MIT or public domain"};
// "-only" excludes later versions, so the choice is between exactly these two, while the
// "-or-later" in freetype_licence leaves later ones open. The suffixes change the terms and must
// not be shortened.
inline constexpr TextPair poppler_licence{"GPL-2.0-only ou GPL-3.0-only", "GPL-2.0-only or GPL-3.0-only"};
inline constexpr TextPair libraw_licence{"LGPL-2.1-only ou CDDL-1.0", "LGPL-2.1-only or CDDL-1.0"};
// The exception is part of the terms: it lets programs under other licences be built with these
// runtime libraries. Naming the GPL alone would misstate them.
inline constexpr TextPair gcc_runtime_licence{"GPL-3.0-or-later avec l'exception GCC 3.1", "GPL-3.0-or-later with the GCC exception 3.1"};
inline constexpr TextPair pcre2_licence{"BSD-3-Clause avec l'exception PCRE2", "BSD-3-Clause with the PCRE2 exception"};
inline constexpr TextPair dejavu_licence{"Licence Bitstream Vera", "Bitstream Vera licence"};
inline constexpr TextPair symbola_licence{"Libre pour tout usage", "Free for any use"};
// Worded in the negative, in the same sense as hide_about_on_startup: when that is true,
// create_app does not open the dialog. A ticked box thus matches the setting without inversion.
inline constexpr TextPair dont_show_at_startup{"Ne plus afficher au demarrage", "Don't show at startup"};
// The publisher's site and the card of its other product.
inline constexpr std::string_view publisher_site_name = "quennel.org";
// The displayed name with the scheme in front. The two are separate literals, so a new host has to
// be entered in both, or the label would name one site and the link open another.
inline constexpr std::string_view publisher_site_address = "https://quennel.org";
inline constexpr TextPair other_product_sentence{"Tallowmark, du m\u00EAme \u00E9diteur : des filigranes pour vos images et vos PDF.",
                                                 "Tallowmark, from the same publisher: watermarks for your images and PDFs."};
inline constexpr std::string_view other_product_site_name = "tallowmark.org";
// Reads the same in both languages, hence a plain view and not a TextPair; only the sentence that
// goes with it is translated.
inline constexpr std::string_view other_product_site_address = "https://tallowmark.org";

//-----------------------------------------------------------------------------
// [SECTION] Keyboard shortcuts help
//-----------------------------------------------------------------------------

inline constexpr TextPair keyboard_shortcuts{"Raccourcis clavier", "Keyboard shortcuts"};
// The short form, without the product name that about_title carries.
inline constexpr TextPair about_button{"\u00C0 propos", "About"};

// The keys of the rows whose key names differ between the languages.
inline constexpr TextPair next_previous_tab_keys{"Ctrl+Tab / Ctrl+Maj+Tab", "Ctrl+Tab / Ctrl+Shift+Tab"};
inline constexpr TextPair navigate_keys{"Fleches / Entree", "Arrows / Enter"};
// The slash separates two keys for one action, as in select_keys and delete_keys. Where a row
// covers two actions, it separates those instead, and the order then has to match the description.
inline constexpr TextPair parent_folder_keys{"Retour arriere / Fleche gauche", "Backspace / Left arrow"};
// Left goes back and right goes forward, in the order of help_history; swapping the halves of one
// text alone would describe the keys the wrong way round.
inline constexpr TextPair history_keys{"Alt+Gauche / Alt+Droite", "Alt+Left / Alt+Right"};
inline constexpr TextPair select_keys{"Espace / Inser", "Space / Insert"};
inline constexpr TextPair compare_keys{"Ctrl+Maj+S", "Ctrl+Shift+S"};
inline constexpr TextPair disk_usage_keys{"Ctrl+Maj+D", "Ctrl+Shift+D"};
inline constexpr TextPair edit_keys{"F4 / Maj+F4", "F4 / Shift+F4"};
// The keys without Shift; the combination with it is shift_delete_keys, among the shared words.
inline constexpr TextPair delete_keys{"Suppr / F8", "Del / F8"};
inline constexpr TextPair right_click_keys{"Clic droit", "Right-click"};
// The escape ends after 2026, so the last 9 is a character of its own and the English reads
// "Ctrl+Shift+1…9". The range agrees with the limit in session_slots_full.
inline constexpr TextPair session_keys{"Ctrl+Maj+1\u20269", "Ctrl+Shift+1\u20269"};

// What the rows' keys do (the others are shared words or lower layers' texts).
inline constexpr TextPair help_command_palette{"Palette de commandes", "Command palette"};
inline constexpr TextPair help_undo{"Annuler la derniere operation (journal)", "Undo the last operation (journal)"};
inline constexpr TextPair help_switch_pane{"Changer de panneau actif", "Switch active pane"};
// "Next" comes first because next_previous_tab_keys starts with plain Ctrl+Tab; the half with
// Shift belongs to "previous".
inline constexpr TextPair help_next_previous_tab{"Onglet suivant / precedent", "Next / previous tab"};
inline constexpr TextPair help_new_close_tab{"Nouvel onglet / fermer l'onglet", "New tab / close tab"};
inline constexpr TextPair help_navigate{"Naviguer / ouvrir", "Navigate / open"};
inline constexpr TextPair help_parent_folder{"Dossier parent", "Parent folder"};
inline constexpr TextPair help_history{"Precedent / suivant (historique)", "Back / forward (history)"};
// Selecting also steps down, so pressing the key repeatedly marks a run of items.
inline constexpr TextPair help_select{"Selectionner et descendre", "Select and move down"};
inline constexpr TextPair help_select_all{"Tout selectionner", "Select all"};
inline constexpr TextPair help_clipboard{"Copier / couper / coller", "Copy / cut / paste"};
inline constexpr TextPair help_batch_rename{"Renommage par lot", "Batch rename"};
// The brackets say that typing alone starts the search, so plain letter keys are already taken and
// a new command needs a modifier or a function key.
inline constexpr TextPair help_quick_search{"Recherche rapide (ou taper directement)", "Quick search (or just start typing)"};
inline constexpr TextPair help_search{"Rechercher par nom/contenu", "Search by name/content"};
inline constexpr TextPair help_compare{"Comparer/synchroniser les panneaux", "Compare/sync the panes"};
// The wording with "and"; help_compare and compare_hover shorten it with a slash. A change of
// terms concerns all three.
inline constexpr TextPair compare_and_sync_panes{"Comparer et synchroniser les panneaux", "Compare and sync the panes"};
// Repeats the shortcut of compare_keys in each language's key names, so a new binding has to be
// entered in both texts.
inline constexpr TextPair compare_hover{"Comparer/synchroniser les panneaux (Ctrl+Maj+S)", "Compare/sync the panes (Ctrl+Shift+S)"};
inline constexpr TextPair help_disk_usage{"Analyser l'espace du disque courant", "Analyze the current disk's usage"};
inline constexpr TextPair quick_preview{"Apercu rapide", "Quick preview"};
inline constexpr TextPair help_quick_preview{"Aper\u00E7u rapide", "Quick preview"};
// The first half belongs to F4 and the second to Shift+F4, as edit_keys orders them. Only the
// second is limited by new_file_to_edit_local_only.
inline constexpr TextPair help_edit{"Editer / creer et editer un fichier", "Edit / create and edit a file"};
inline constexpr TextPair help_operations_queue{"File d'attente des operations", "Operations queue"};
inline constexpr TextPair help_toggle_hidden{"Afficher/masquer fichiers caches", "Show/hide hidden files"};
inline constexpr TextPair help_edit_path{"Editer le chemin", "Edit the path"};
inline constexpr TextPair help_clear{"Effacer la selection / le filtre", "Clear selection / filter"};
inline constexpr TextPair help_context_menu{"Menu contextuel", "Context menu"};
inline constexpr TextPair help_this_help{"Cette aide", "This help"};
inline constexpr TextPair help_connection{"Connexion FTP/SFTP/WebDAV", "FTP/SFTP/WebDAV connection"};
inline constexpr TextPair help_sessions{"Rappeler/enregistrer une session d'onglets", "Recall/save a tab session"};
// One row for three actions, which zoom_in_hover, zoom_out_hover and actual_size_hover show one by
// one with their keys.
inline constexpr TextPair help_zoom{"Agrandir/reduire l'interface, taille reelle", "Zoom the interface in/out, actual size"};

// Temporary files of copies cut short when the program ended, written to since: kept.
inline constexpr TextPair leftover_copy_temporaries_title{"Fichiers temporaires conserves", "Temporary files kept"};
// The slot follows a line break, so the file names start on a line of their own. A file changed or
// replaced since may hold data the copy did not write, which is why it is not deleted.
inline constexpr TextPair leftover_copy_temporaries_kept{
    "Une copie interrompue par l'arret du programme a laisse ces fichiers temporaires, modifies depuis ou remplaces : ils sont conserves.\n{}",
    "A copy cut short when the program ended left these temporary files, changed or replaced since: they were kept.\n{}"};
// Here the origin of the copy is the reason for keeping the files, not a change to them. Process
// numbers have no meaning across machines or process namespaces, so they cannot tell whether such
// a copy is still running.
inline constexpr TextPair leftover_copy_temporaries_elsewhere{
    "Ces fichiers temporaires sont ceux d'une copie d'une autre machine, d'un autre espace de processus ou d'une version precedente : ils sont conserves.\n{}",
    "These temporary files are those of a copy on another machine, in another process namespace or of an earlier version: they were kept.\n{}"};
// Saves cut short when the program ended, in the middle of writing a file in place.
inline constexpr TextPair saves_put_back{
    "Un enregistrement interrompu par l'arret du programme avait laisse ces fichiers a moitie ecrits : leur contenu precedent a ete remis en place.\n{}",
    "A save cut short when the program ended had left these files half written: their previous content was put back.\n{}"};
// The list means something else than in saves_put_back: there it names the repaired files, here
// the files that hold the previous content. The user needs these names to recover that content by
// hand.
inline constexpr TextPair saves_old_content_kept{
    "Un enregistrement interrompu par l'arret du programme n'a pas pu etre annule : le contenu precedent du fichier est conserve dans ces fichiers.\n{}",
    "A save cut short when the program ended could not be undone: the file's previous content is kept in these files.\n{}"};
// These files are neither removed nor declared kept: the check is put off, so the record of them
// has to outlast this run for the next start to find it.
inline constexpr TextPair copy_temporaries_not_answering{
    "Ces disques n'ont pas repondu : les fichiers temporaires qui y sont notes seront examines au prochain demarrage.\n{}",
    "These disks did not answer: the temporary files recorded there will be checked at the next start.\n{}"};

// The settings file is a link to a device, a FIFO, a folder or another user's file: left as it is.
inline constexpr TextPair settings_not_saved{"Reglages non enregistres : {} n'est pas un fichier ordinaire de cet utilisateur",
                                             "Settings not saved: {} is not a regular file of this user"};

}  // namespace quennel::app_texts
