// The texts of the operations queue, its views and the actions started from the panes, French
// first. Patterns fill their "{}" in order with fill(tr(ops_texts::x), {...}).
#pragma once

#include "core/core_texts.h"
#include "core/text.h"

namespace quennel::ops_texts {

// Running labels of the local workers (read with quennelops::tr, the library's language)
inline constexpr TextPair copy_in_progress{"Copie en cours", "Copy in progress"};
inline constexpr TextPair move_in_progress{"Deplacement en cours", "Move in progress"};
inline constexpr TextPair permanent_deletion_running{"Suppression definitive", "Permanent deletion"};
inline constexpr TextPair recycling_running{"Mise a la corbeille", "Moving to Recycle Bin"};
inline constexpr TextPair restoring_running{"Restauration depuis la Corbeille", "Restoring from Recycle Bin"};

// An operation whose worker ended without its last message
inline constexpr TextPair stopped_unexpectedly{"L'operation s'est arretee de maniere inattendue.", "The operation stopped unexpectedly."};

// Progress and outcome lines of the operations panel and of the compact list
inline constexpr TextPair time_left{"reste {}", "{} left"};
inline constexpr TextPair queue_counts{"{} en cours \u00B7 {} en attente", "{} running \u00B7 {} waiting"};
inline constexpr TextPair total_remaining{"total restant {}", "total remaining {}"};
inline constexpr TextPair about_time{" \u00B7 environ {}", " \u00B7 about {}"};
inline constexpr TextPair waiting_for{"en attente de {}", "waiting for {}"};
inline constexpr TextPair waiting{"en attente", "waiting"};
inline constexpr TextPair already_exists{"Existe deja : {}", "Already exists: {}"};
inline constexpr TextPair recycle_failure{"Impossible de mettre a la corbeille : {} ({})", "Cannot move to Recycle Bin: {} ({})"};
inline constexpr TextPair paused_state{"en pause", "paused"};
inline constexpr TextPair file_counts{"{} / {} fichier(s)", "{} / {} file(s)"};
inline constexpr TextPair file_and_size_counts{"{} / {} fichier(s) \u00B7 {} / {}", "{} / {} file(s) \u00B7 {} / {}"};
inline constexpr TextPair panel_canceled{"Annulee.", "Canceled."};
inline constexpr TextPair panel_errors{"{} erreur(s) sur {} element(s).", "{} error(s) out of {} item(s)."};
inline constexpr TextPair panel_done{"{} element(s) \u00B7 {} \u00B7 {}", "{} item(s) \u00B7 {} \u00B7 {}"};
inline constexpr TextPair strip_canceled = core_texts::operation_canceled;
inline constexpr TextPair strip_done{"Termine : {} element(s) traite(s).", "Done: {} item(s) processed."};
// A cancel once a count is known, and the items a finished operation passed over (skipped).
inline constexpr TextPair canceled_after{"Annulee apres {} sur {} element(s).", "Canceled after {} of {} item(s)."};
inline constexpr TextPair panel_done_skipped{"{} element(s), {} ignore(s) \u00B7 {} \u00B7 {}", "{} item(s), {} skipped \u00B7 {} \u00B7 {}"};
inline constexpr TextPair strip_done_skipped{"Termine : {} element(s) traite(s), {} ignore(s).", "Done: {} item(s) processed, {} skipped."};
inline constexpr TextPair strip_errors{"Termine avec {} erreur(s) sur {} element(s).", "Done with {} error(s) out of {} item(s)."};
// The same when items were neither done nor failed (a run that stopped before them): {} of them.
inline constexpr TextPair panel_errors_unwritten{"{} erreur(s) sur {} element(s) ; {} non ecrit(s).",
                                                 "{} error(s) out of {} item(s); {} not written."};
inline constexpr TextPair strip_errors_unwritten{"Termine avec {} erreur(s) sur {} element(s) ; {} non ecrit(s).",
                                                 "Done with {} error(s) out of {} item(s); {} not written."};

// Operations panel
inline constexpr TextPair one_per_disk_badge{"Une seule a la fois par disque", "One at a time per disk"};
inline constexpr TextPair clear_finished{"Vider les terminees", "Clear finished"};
inline constexpr TextPair pause_all{"Tout suspendre", "Pause all"};
inline constexpr TextPair resume_all{"Tout reprendre", "Resume all"};

// Compact list
inline constexpr TextPair cancel_button{"Annuler", "Cancel"};
inline constexpr TextPair new_name_label{"Nouveau nom :", "New name:"};
inline constexpr TextPair paused_badge{"En pause", "Paused"};
inline constexpr TextPair close_button{"Fermer", "Close"};

// Answers to a conflict question
inline constexpr TextPair replace_answer{"Remplacer", "Replace"};
inline constexpr TextPair replace_all_answer{"Remplacer tout", "Replace all"};
inline constexpr TextPair skip_answer{"Ignorer", "Skip"};
inline constexpr TextPair skip_all_answer{"Ignorer tout", "Skip all"};
inline constexpr TextPair rename_answer{"Renommer", "Rename"};
inline constexpr TextPair cancel_all_answer{"Annuler tout", "Cancel all"};

// Answers to a failed move to the Recycle Bin (with skip, skip all and cancel all above)
inline constexpr TextPair delete_permanently_answer{"Supprimer definitivement", "Delete permanently"};
inline constexpr TextPair delete_permanently_all_answer{"Supprimer definitivement tout", "Delete permanently (all)"};

// Name dialogs
inline constexpr TextPair invalid_name{
    "Nom invalide \u00AB {} \u00BB : un nom ne peut pas etre vide, contenir \u00AB / \u00BB ni etre \u00AB . \u00BB ou \u00AB .. \u00BB.",
    "Invalid name \u00AB {} \u00BB: a name cannot be empty, contain \"/\" or be \".\" or \"..\"."};

// Copy (F5) and move (F6) to the other pane: refusals, shown under the title "Action not allowed"
inline constexpr TextPair same_folder_refusal{"La source et la destination sont identiques. Changez le dossier de l'autre panneau.",
                                              "Source and destination are the same. Change the other pane's folder."};
inline constexpr TextPair into_archive_refusal{
    "Impossible de copier dans une archive (navigation en lecture seule). Utilisez \"Compresser\" pour creer une archive.",
    "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive."};
inline constexpr TextPair move_across_refusal{
    "Deplacement non pris en charge entre local et distant/archive. Utilisez Copier (F5) puis supprimez la source separement.",
    "Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately."};
inline constexpr TextPair both_non_local_refusal{
    "Copie directe entre deux emplacements distants ou archives non prise en charge. Passez par un dossier local.",
    "Direct copy between two remote or archive locations is not supported. Go through a local folder."};

// Copy (F5) and move (F6) to the other pane: labels of the queued transfers
inline constexpr TextPair upload_label{"Envoyer vers {}", "Send to {}"};
inline constexpr TextPair download_label{"Recevoir depuis {}", "Receive from {}"};
inline constexpr TextPair remote_delete_label{"Supprimer sur {}", "Delete on {}"};
inline constexpr TextPair extract_label{"Extraire vers {}", "Extract to {}"};

// Labels of the queued deletions and of the undo's moves back and restores
inline constexpr TextPair delete_operation_label{"Supprimer {} element(s)", "Delete {} item(s)"};
inline constexpr TextPair undo_move_label{"Annuler le deplacement vers {}", "Undo the move to {}"};
inline constexpr TextPair restore_label{"Restaurer {} element(s) depuis la Corbeille", "Restore {} item(s) from the Recycle Bin"};

// Local copies and moves into a folder: the title of every refused copy or move, the refusals of an
// item put into itself and the labels of the queued operations
inline constexpr TextPair action_not_allowed_title{"Action impossible", "Action not allowed"};
inline constexpr TextPair folder_into_itself_refusal{
    "Un dossier ne peut pas etre copie ni deplace dans lui-meme ou dans un de ses sous-dossiers : {}",
    "A folder cannot be copied or moved into itself or one of its subfolders: {}"};
inline constexpr TextPair item_onto_itself_refusal{"La source et la cible sont le meme element, il est deja dans ce dossier : {}",
                                                   "The source and the target are the same item, it is already in this folder: {}"};
inline constexpr TextPair copy_label{"Copier vers {}", "Copy to {}"};
inline constexpr TextPair move_label{"Deplacer vers {}", "Move to {}"};

}  // namespace quennel::ops_texts
