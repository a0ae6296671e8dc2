// The texts of the built-in text editor, French first.
#pragma once

#include "core/text.h"

namespace quennel::editor_texts {

// Encodings and line ends, as the status line names them
inline constexpr TextPair encoding_utf8{"UTF-8", "UTF-8"};
inline constexpr TextPair encoding_utf8_bom{"UTF-8 avec BOM", "UTF-8 with BOM"};
inline constexpr TextPair encoding_utf16_le{"UTF-16 LE", "UTF-16 LE"};
inline constexpr TextPair encoding_utf16_be{"UTF-16 BE", "UTF-16 BE"};
inline constexpr TextPair encoding_windows_1252{"Windows-1252", "Windows-1252"};

// Read-only documents. A file nobody may write (no "w" permission bit, or none for this user):
// the lock row and the button that gives its owner the write permission back.
inline constexpr TextPair read_only_permission{"pas de droit d'ecriture (w)", "no write permission (w)"};
inline constexpr TextPair read_only_archive{"fichier ouvert depuis une archive : l'ecriture n'existe pas encore pour ce type d'onglet",
                                            "file opened from an archive: saving is not supported yet for this kind of tab"};
inline constexpr TextPair read_only_generic{"lecture seule", "read-only"};
inline constexpr TextPair add_write_permission{"Ajouter le droit d'ecriture", "Add write permission"};

// The disk conflict: the file as opened (time, size) and as it is now on disk
inline constexpr TextPair conflict_opened{"ouvert a {} - {} o", "opened at {} - {} B"};
inline constexpr TextPair conflict_on_disk{"sur le disque a {} - {} o", "on disk at {} - {} B"};
inline constexpr TextPair conflict_title{"Modifie sur le disque par un autre programme", "Modified on disk by another program"};
inline constexpr TextPair reload_and_lose{"Recharger et perdre mes changements", "Reload and lose my changes"};
inline constexpr TextPair overwrite_disk{"Ecraser le disque", "Overwrite disk"};
// A save of a file deleted since it was opened
inline constexpr TextPair file_missing_title{"Le fichier n'existe plus", "The file no longer exists"};
inline constexpr TextPair save_again{"L'enregistrer a nouveau sous son nom", "Save it again under its name"};

// Outcomes of saving, in the status line
inline constexpr TextPair sent_back{"renvoye - {}", "sent back - {}"};
inline constexpr TextPair send_back_failed_status{"enregistre localement ; renvoi au serveur en echec (voir ci-dessus)",
                                                  "saved locally; sending back to server failed (see above)"};
inline constexpr TextPair saved_under_new_name{"enregistre sous un nouveau nom", "saved under a new name"};
inline constexpr TextPair save_as_title{"Enregistrer sous", "Save as"};

// Message boxes
inline constexpr TextPair cannot_edit{"Edition impossible", "Cannot edit"};
inline constexpr TextPair cannot_connect{"Connexion impossible", "Cannot connect"};
inline constexpr TextPair cannot_download{"Telechargement impossible", "Cannot download"};
inline constexpr TextPair cannot_extract{"Extraction impossible", "Cannot extract"};
inline constexpr TextPair cannot_write_temporary{"Ecriture temporaire impossible", "Cannot write temporary file"};
inline constexpr TextPair cannot_save{"Enregistrement impossible", "Cannot save"};
inline constexpr TextPair cannot_send_back{"Renvoi au serveur impossible", "Cannot send back to server"};
inline constexpr TextPair local_copy_remains{"La copie locale editee reste disponible : {}", "The locally edited copy remains available: {}"};
inline constexpr TextPair cannot_reload{"Rechargement impossible", "Cannot reload"};

// Background work of the window: an opening, a save or a reload under way
inline constexpr TextPair opening_file{"Ouverture de {}...", "Opening {}..."};
inline constexpr TextPair saving_file{"Enregistrement de {}...", "Saving {}..."};
// Ctrl+S again while a save waits for its disk
inline constexpr TextPair save_under_way{"Un enregistrement de {} est deja en cours", "A save of {} is already under way"};
// The program's close while a save waits for its disk
inline constexpr TextPair quit_while_saving{"L'enregistrement de {} n'est pas termine.", "The save of {} has not finished."};
inline constexpr TextPair quit_anyway{"Quitter quand meme", "Quit anyway"};
inline constexpr TextPair wait_for_save{"Attendre", "Wait"};
inline constexpr TextPair cancel{"Annuler", "Cancel"};
// The working copies' folder exists but is not the user's own
inline constexpr TextPair working_folder_not_private{"Le dossier {} n'est pas prive.", "The folder {} is not private."};
// Notices of files that are not edited
inline constexpr TextPair too_large_title{"Fichier trop volumineux", "File too large"};
inline constexpr TextPair too_large_message{
    "{} pese {}, la limite d'edition est a {}. Les fichiers au-dela de la limite s'ouvrent dans l'editeur du systeme.",
    "{} is {}, the editing limit is {}. Files above the limit open in the system's editor."};
inline constexpr TextPair not_text_title{"Ce fichier n'est pas du texte", "This file is not text"};
inline constexpr TextPair not_text_message{
    "Octets nuls ou trop de caracteres de controle detectes dans les premiers 64 Kio (meme heuristique que l'apercu au survol). L'ouvrir "
    "comme texte remplacerait des octets invalides et l'enregistrement risquerait de detruire le fichier : l'edition est refusee.",
    "Null bytes or too many control characters detected in the first 64 KiB (same heuristic as the hover preview). Opening it as text "
    "would replace invalid bytes, and saving could corrupt the file: editing is refused."};
inline constexpr TextPair close{"Fermer", "Close"};
inline constexpr TextPair system_editor{"Editeur du systeme", "System editor"};

// Closing with unsaved changes
inline constexpr TextPair close_question{"Fermer sans enregistrer les modifications ?", "Close without saving changes?"};
inline constexpr TextPair close_without_saving{"Fermer sans enregistrer", "Close without saving"};

// Toolbar and status line
inline constexpr TextPair save{"Enregistrer", "Save"};
inline constexpr TextPair search_tooltip{"Rechercher (Ctrl+F)", "Search (Ctrl+F)"};
inline constexpr TextPair cursor_position{"L {}, C {}", "Ln {}, Col {}"};
inline constexpr TextPair line_count_and_size{"{} lignes - {}", "{} lines - {}"};
inline constexpr TextPair mixed_line_endings{"Fins de ligne melangees : le fichier est reecrit tel quel.",
                                             "Mixed line endings: the file is written back as-is."};
inline constexpr TextPair modified{"modifie", "modified"};

// Find, replace and go to line
inline constexpr TextPair no_results{"0 resultat", "0 results"};
inline constexpr TextPair match_position{"{} sur {}", "{} of {}"};
inline constexpr TextPair pattern_too_complex{"Motif trop complexe : recherche arretee", "Pattern too complex: search stopped"};
inline constexpr TextPair replace{"Remplacer", "Replace"};
inline constexpr TextPair replace_all{"Tout", "All"};
inline constexpr TextPair case_sensitive{"Respecter la casse", "Case sensitive"};
inline constexpr TextPair regular_expression{"Expression reguliere", "Regular expression"};
inline constexpr TextPair escape_closes{"Echap ferme", "Escape closes"};
inline constexpr TextPair go_to_line{"Aller a la ligne :", "Go to line:"};
inline constexpr TextPair go{"Aller", "Go"};

inline constexpr TextPair archive_location_suffix{" (archive)", " (archive)"};

}  // namespace quennel::editor_texts
