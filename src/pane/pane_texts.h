// The texts of the panes, in both languages: their tabs, listings, views, sidebar and Properties.
// Patterns fill their "{}" with fill(tr(pane_texts::x), {...}).
#pragma once

#include "core/text.h"

namespace quennel::pane_texts {

// Tabs and the tab strip
inline constexpr TextPair pinned_tab_not_closed{"Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le detacher).",
                                                "Tab pinned: cannot close it (click its pin to unpin it)."};
// The two pin hints name what the click will do, not the present state: this one suits a pinned
// tab, the next one a tab that is not pinned.
inline constexpr TextPair unpin_tab_hint{"Detacher cet onglet", "Unpin this tab"};
inline constexpr TextPair pin_tab_hint{"Epingler cet onglet (protege une connexion distante d'une fermeture par megarde)",
                                       "Pin this tab (protects a remote connection from an accidental close)"};
// Shortcuts are written into the texts of both languages, so a changed key binding has to be
// changed here twice as well.
inline constexpr TextPair new_tab_hint{"Nouvel onglet (Ctrl+T)", "New tab (Ctrl+T)"};

// Listing errors
inline constexpr TextPair not_a_local_folder{"Ce chemin n'est pas un dossier local.", "This path is not a local folder."};
inline constexpr TextPair not_in_this_location{"Ce chemin n'est pas dans cet emplacement.", "This path is not inside this location."};

// Automatic refresh (status bar)
inline constexpr TextPair watch_limit_reached{
    "Limite de surveillance des dossiers du systeme atteinte : ces dossiers sont actualises toutes les 30 secondes "
    "(augmentez fs.inotify.max_user_watches).",
    "The system's limit of watched folders is reached: these folders are refreshed every 30 seconds "
    "(raise fs.inotify.max_user_watches)."};

// Path bar
inline constexpr TextPair item_count{"{} elements", "{} items"};
// submit_path_text spells this pair and the next one inline, so a new wording has to go into
// path_bar.cpp as well.
inline constexpr TextPair path_not_found_title{"Chemin introuvable", "Path not found"};
inline constexpr TextPair not_an_accessible_folder{"\"{}\" n'est pas un dossier accessible.", "\"{}\" is not an accessible folder."};
// show_path_bar_status measures this label before drawing it, because the badge is placed from its
// right edge: a longer text grows to the left, towards the path field.
inline constexpr TextPair read_only_badge{"lecture seule", "read-only"};

// Quick filter row
inline constexpr TextPair filter_pill{"{} \xC2\xB7 {} sur {}", "{} \xC2\xB7 {} of {}"};
inline constexpr TextPair filter_clear_hint{"(Echap pour effacer)", "(Escape to clear)"};

// Pane toolbar
inline constexpr TextPair back_hint{"Precedent (Alt+Gauche)", "Back (Alt+Left)"};
// A disabled arrow in the toolbar returns before its hover text is set, so this shows there only
// while going forward is possible; in the overflow menu the muted row still carries it.
inline constexpr TextPair forward_hint{"Suivant (Alt+Droite)", "Forward (Alt+Right)"};
inline constexpr TextPair parent_folder_hint{"Dossier parent (Retour arriere)", "Parent folder (Backspace)"};
inline constexpr TextPair refresh_hint{"Actualiser (Ctrl+R)", "Refresh (Ctrl+R)"};
// The toolbar hints serve twice: as hover texts and as the row labels of the overflow menu, whose
// width follows the longest of them, up to what the window allows.
inline constexpr TextPair new_folder_hint{"Nouveau dossier (F7)", "New folder (F7)"};
// Used in wide panes only: file_command_buttons leaves the button out of a narrow pane, and so out
// of its overflow menu too.
inline constexpr TextPair new_file_hint{"Nouveau fichier", "New file"};
inline constexpr TextPair rename_hint{"Renommer (F2)", "Rename (F2)"};
inline constexpr TextPair delete_hint{"Supprimer (Suppr)", "Delete (Del)"};
// The placeholder takes the name of the other pane as show_pane_toolbar received it, so "left"
// gives "Copy to the left pane (F5)".
inline constexpr TextPair copy_to_pane_hint{"Copier vers le panneau {} (F5)", "Copy to the {} pane (F5)"};
inline constexpr TextPair move_to_pane_hint{"Deplacer vers le panneau {} (F6)", "Move to the {} pane (F6)"};

// Details view
inline constexpr TextPair name_column{"Nom", "Name"};
inline constexpr TextPair extension_column{"Ext.", "Ext."};
inline constexpr TextPair size_column{"Taille", "Size"};
inline constexpr TextPair modified_column{"Modifie", "Modified"};
inline constexpr TextPair folder_size_unknown{"dossier", "folder"};  // a remote or archive folder's Size cell

// Empty or unreadable folder
inline constexpr TextPair access_denied{"Acces refuse", "Access denied"};
// show_empty_folder_placeholder picks this title only for FailureHeading::ConnectionFailed; every
// other heading gets access_denied.
inline constexpr TextPair connection_failed{"Echec de la connexion", "Connection failed"};  // a remote folder whose server failed
inline constexpr TextPair back_to_parent_folder{"Revenir au dossier parent", "Back to parent folder"};
inline constexpr TextPair folder_is_empty{"Ce dossier est vide", "This folder is empty"};
inline constexpr TextPair loading{"Chargement...", "Loading..."};
inline constexpr TextPair new_folder{"Nouveau dossier", "New folder"};

// Entry context menu: labels and shortcut hints
inline constexpr TextPair open_label{"Ouvrir", "Open"};
inline constexpr TextPair open_key{"Entree", "Enter"};
inline constexpr TextPair edit_label{"Editer", "Edit"};
inline constexpr TextPair edit_key{"F4", "F4"};
inline constexpr TextPair rename_label{"Renommer", "Rename"};
inline constexpr TextPair rename_key{"F2", "F2"};
inline constexpr TextPair add_to_favorites{"Ajouter aux favoris", "Add to favorites"};
// The drive menu of the sidebar: opens the disk-usage window on the drive.
inline constexpr TextPair analyze_space_usage{"Analyser l'espace utilise...", "Analyze space usage..."};
inline constexpr TextPair remove_from_favorites{"Retirer des favoris", "Remove from favorites"};  // also the sidebar's row menu
inline constexpr TextPair extract_here{"Extraire ici", "Extract here"};
inline constexpr TextPair extract_to{"Extraire vers...", "Extract to..."};
inline constexpr TextPair compress_video{"Compresser la video...", "Compress video..."};
// Toolbar text of the "archive" button, which is added in wide panes only; compress_to_zip below
// differs from it only in the case of "ZIP".
inline constexpr TextPair compress_to_zip_hint{"Compresser la selection en ZIP", "Compress selection to ZIP"};
// Seen only when at least one toolbar button does not fit, since the "..." button is not drawn
// otherwise.
inline constexpr TextPair more_buttons_hint{"Autres boutons de ce panneau", "More buttons of this pane"};
// Its button is the last of the toolbar, so it is the first to move into the overflow menu when
// room runs short.
inline constexpr TextPair connection_hint{"Connexion FTP/SFTP/WebDAV dans ce panneau (Ctrl+N)",
                                          "FTP/SFTP/WebDAV connection in this pane (Ctrl+N)"};
inline constexpr TextPair compress_to_zip{"Compresser la selection en zip", "Compress selection to zip"};
inline constexpr TextPair delete_label{"Supprimer", "Delete"};
inline constexpr TextPair delete_key{"Suppr", "Del"};
inline constexpr TextPair properties{"Proprietes", "Properties"};  // also the Properties window's title

// Properties window
inline constexpr TextPair items_selected{"{} elements selectionnes", "{} items selected"};
inline constexpr TextPair files_line{"Fichiers : {}", "Files: {}"};
inline constexpr TextPair folders_line{"Dossiers : {}", "Folders: {}"};
// Goes with subfolder_sizes_not_included: the figure is labelled as counting direct files alone,
// so the two texts have to change together.
inline constexpr TextPair direct_files_size_line{"Taille (fichiers directs) : {}", "Size (direct files): {}"};
inline constexpr TextPair subfolder_sizes_not_included{"La taille des sous-dossiers n'est pas incluse.", "Subfolder sizes are not included."};
inline constexpr TextPair close_button{"Fermer", "Close"};

// Sidebar
inline constexpr TextPair favorites_caption{"Favoris", "Favorites"};
inline constexpr TextPair this_computer_caption{"Cet ordinateur", "This computer"};
inline constexpr TextPair no_favorites{"(aucun)", "(none)"};
// Placeholders are filled in order, so both languages must keep the free space first and the total
// second: "20 GB" and "100 GB" give "20 GB free of 100 GB".
inline constexpr TextPair drive_space{"{} libres sur {}", "{} free of {}"};

// Dragging out: the message box title of a failed drag (its text is the drag's error)
inline constexpr TextPair drag_out_failure_title{"Glisser-deposer impossible", "Cannot drag and drop"};

}  // namespace quennel::pane_texts
