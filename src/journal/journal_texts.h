// The texts of the operations journal and of its undo, French first. Patterns fill their "{}" in
// order with fill(tr(journal_texts::x), {...}).
#pragma once

#include "core/text.h"

namespace quennel::journal_texts {

// Entry labels
inline constexpr TextPair rename_label{"Renommage", "Rename"};
// The detail beside this label is the full path of the new folder.
inline constexpr TextPair new_folder_label{"Nouveau dossier", "New folder"};
inline constexpr TextPair new_file_label{"Nouveau fichier", "New file"};
inline constexpr TextPair batch_rename_label{"Renommage par lot \u00B7 {} fichier(s)", "Batch rename \u00B7 {} file(s)"};
inline constexpr TextPair copy_label{"Copier \u00B7 {} element(s)", "Copy \u00B7 {} element(s)"};
inline constexpr TextPair move_label{"Deplacer \u00B7 {} element(s)", "Move \u00B7 {} element(s)"};
inline constexpr TextPair permanent_deletion_label{"Suppression definitive \u00B7 {} element(s)", "Permanent deletion \u00B7 {} element(s)"};
inline constexpr TextPair recycle_label{"Corbeille \u00B7 {} element(s)", "Recycle Bin \u00B7 {} element(s)"};

// Entry details
inline constexpr TextPair more_items{" (+{} autres)", " (+{} more)"};
// Takes the place of a folder path in the detail when deleted items came from different parents,
// so it has no "{}".
inline constexpr TextPair several_folders{"plusieurs dossiers", "multiple folders"};

// Entry ages
inline constexpr TextPair seconds_ago{"il y a {} s", "{} s ago"};
// Ages are rounded down: 119 seconds hold one full minute, not two.
inline constexpr TextPair minutes_ago{"il y a {} min", "{} min ago"};
inline constexpr TextPair hours_ago{"il y a {} h", "{} h ago"};
inline constexpr TextPair days_ago{"il y a {} j", "{} d ago"};

// Why an entry cannot be undone (reasons after "Cannot undo: ", and the panel's badges)
inline constexpr TextPair nothing_to_undo{"rien a defaire", "nothing to undo"};
// Must read well both as a badge on its own and after "Cannot undo: ", hence no capital and no
// period.
inline constexpr TextPair errors_occurred{"des erreurs sont survenues", "errors occurred"};

// Outcomes of an undo (the "{}" of a refusal is the quoted path)
inline constexpr TextPair cannot_undo{"Annulation impossible : {}", "Cannot undo: {}"};
inline constexpr TextPair no_longer_exists{"{} n'existe plus : annulation impossible", "{} no longer exists: undo not possible"};
// Names the path that has to be free again, that is, the old name of the item and not its present
// one.
inline constexpr TextPair exists_not_overwritten{"{} existe deja : annulation refusee pour ne pas l'ecraser",
                                                 "{} already exists: undo refused to avoid overwriting it"};
inline constexpr TextPair already_exists{"{} existe deja : annulation refusee", "{} already exists: undo refused"};
inline constexpr TextPair no_longer_a_folder{"{} n'est plus un dossier : annulation refusee", "{} is no longer a folder: undo refused"};
inline constexpr TextPair no_longer_empty{"{} n'est plus vide (des elements y ont ete ajoutes depuis) : annulation refusee",
                                          "{} is no longer empty (items were added since): undo refused"};
// A created file starts out empty, so content in it is what counts as a modification.
inline constexpr TextPair modified_since_created{"{} a ete modifie depuis sa creation : annulation refusee",
                                                 "{} was modified since it was created: undo refused"};
// A bare reason without a "{}", worded to follow "Cannot undo: ".
inline constexpr TextPair path_without_name{"chemin sans nom de fichier", "path without a file name"};
inline constexpr TextPair gone_from_destination{"{} n'existe plus a destination : annulation refusee",
                                                "{} no longer exists at destination: undo refused"};
// A complete message with its own opening and period, so it is not to be put into cannot_undo.
inline constexpr TextPair origin_unknown{"Annulation impossible : chemin d'origine inconnu.", "Cannot undo: origin path unknown."};
inline constexpr TextPair move_undone{"Deplacement annule.", "Move undone."};
// Says "started" because the restore is only queued at this point and runs later.
inline constexpr TextPair restore_started{"Restauration depuis la Corbeille lancee.", "Restore from the Recycle Bin started."};
inline constexpr TextPair operation_undone{"Operation annulee.", "Operation undone."};

// Journal panel
inline constexpr TextPair panel_title{"Journal des operations", "Operations journal"};
inline constexpr TextPair current_session{"session courante", "current session"};
// Shown in place of the button, and ahead of any badge for the status.
inline constexpr TextPair undone_badge{"annule", "undone"};
inline constexpr TextPair undo_button{"Annuler", "Undo"};
// Replaces "Undo" on entries of the Recycle Bin. The panel appends "##" and an id to button texts
// and cuts at the first "##", so neither text may contain that sequence.
inline constexpr TextPair restore_button{"Restaurer", "Restore"};

}  // namespace quennel::journal_texts
