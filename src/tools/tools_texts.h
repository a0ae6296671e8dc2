// The texts of the tool windows, French first, one section per tool. Patterns with "{}" are filled
// with fill(tr(tools_texts::x), {...}). A text that a lower layer shows too is taken from that
// layer's catalogue (ui_texts::cancel, ops_texts::action_not_allowed_title, ...).
//
// Index of this file:
// [SECTION] Words shared by the tools
// [SECTION] Search
// [SECTION] Batch rename
// [SECTION] Compare / Sync
#pragma once

#include <string_view>

#include "core/text.h"

namespace quennel::tools_texts {

//-----------------------------------------------------------------------------
// [SECTION] Words shared by the tools
//-----------------------------------------------------------------------------

inline constexpr TextPair regular_expression{"Expression reguliere", "Regular expression"};
inline constexpr TextPair case_sensitive{"Respecter la casse", "Case sensitive"};

//-----------------------------------------------------------------------------
// [SECTION] Search
//-----------------------------------------------------------------------------

// The window's title and its Search button; also the caption of "Alt F7" in the function-key bar.
inline constexpr TextPair search_title{"Rechercher", "Search"};
// The window's identity, the same in both languages.
inline constexpr std::string_view search_window_identity = "Rechercher";
inline constexpr TextPair search_folder_label{"Dossier :", "Folder:"};
inline constexpr TextPair search_mask_label{"Masque de nom (ex : *.rs) :", "Name mask (e.g. *.rs):"};
inline constexpr TextPair search_content_label{"Contenu :", "Content:"};
inline constexpr TextPair search_results_count{"{} resultat(s) sur {} fichier(s)", "{} result(s) out of {} file(s)"};
inline constexpr TextPair search_files_scanned{"{} fichier(s) analyse(s)...", "{} file(s) scanned..."};
// Beside the result count: what the last search passed over.
inline constexpr TextPair search_lines_too_complex{"{} ligne(s) trop complexe(s) pour cette expression ignoree(s)",
                                                   "{} line(s) too complex for this expression were skipped"};
inline constexpr TextPair search_pseudo_folders_skipped{"{} dossier(s) de systeme virtuel (proc, sys...) non parcouru(s)",
                                                        "{} folder(s) of virtual file systems (proc, sys...) not searched"};
inline constexpr TextPair search_not_utf8_skipped{"{} fichier(s) texte non UTF-8 (UTF-16, Latin-1...) non analyse(s)",
                                                  "{} text file(s) not in UTF-8 (UTF-16, Latin-1...) not searched"};
// Its tooltip lists the first paths.
inline constexpr TextPair search_unreadable_skipped{"{} dossier(s) ou fichier(s) illisible(s) ignore(s)",
                                                    "{} unreadable folder(s) or file(s) skipped"};
// The title of the message box on a folder that cannot be searched (its text is
// pane_texts::not_an_accessible_folder).
inline constexpr TextPair search_refused_title{"Recherche", "Search"};

//-----------------------------------------------------------------------------
// [SECTION] Batch rename
//-----------------------------------------------------------------------------

inline constexpr TextPair batch_rename_title{"Renommage par lot", "Batch rename"};
// The caption of "Ctrl M" in the function-key bar.
inline constexpr TextPair batch_rename_key_caption{"Renommer par lot", "Batch rename"};
inline constexpr TextPair batch_rename_find{"Rechercher :", "Find:"};
inline constexpr TextPair batch_rename_replace{"Remplacer par :", "Replace with:"};
inline constexpr TextPair batch_rename_prefix{"Prefixe :", "Prefix:"};
inline constexpr TextPair batch_rename_suffix{"Suffixe :", "Suffix:"};
inline constexpr TextPair batch_rename_numbering{"Numerotation", "Numbering"};
inline constexpr TextPair batch_rename_start{"Debut :", "Start:"};
inline constexpr TextPair batch_rename_step{"Pas :", "Step:"};
inline constexpr TextPair batch_rename_digits{"Chiffres :", "Digits:"};
inline constexpr TextPair batch_rename_position{"Position", "Position"};
inline constexpr TextPair batch_rename_before_name{"Avant le nom", "Before the name"};
inline constexpr TextPair batch_rename_after_name{"Apres le nom", "After the name"};
inline constexpr TextPair batch_rename_case{"Casse :", "Case:"};
inline constexpr TextPair batch_rename_case_unchanged{"Inchangee", "Unchanged"};
inline constexpr TextPair batch_rename_case_upper{"MAJUSCULES", "UPPERCASE"};
inline constexpr TextPair batch_rename_case_lower{"minuscules", "lowercase"};
inline constexpr TextPair batch_rename_case_title{"Premiere Lettre", "Title Case"};
inline constexpr TextPair batch_rename_item_count{"{} element(s)", "{} item(s)"};
inline constexpr TextPair batch_rename_apply{"Appliquer", "Apply"};
inline constexpr TextPair batch_rename_conflicts{"{} nom(s) en conflit : corrigez avant d'appliquer.",
                                                 "{} name(s) in conflict: fix before applying."};
// Why a new name is in conflict, beside its row.
inline constexpr TextPair rename_conflict_duplicate{"Un autre element recoit le meme nom", "Another item gets the same name"};
inline constexpr TextPair rename_conflict_exists{"Un element de ce nom existe deja", "An item of that name already exists"};
inline constexpr TextPair rename_conflict_empty{"Le nouveau nom est vide", "The new name is empty"};
inline constexpr TextPair rename_conflict_dots{"\".\" et \"..\" ne peuvent pas etre des noms", "\".\" and \"..\" cannot be names"};
inline constexpr TextPair rename_conflict_slash{"Un nom ne peut pas contenir \"/\"", "A name cannot hold \"/\""};
inline constexpr TextPair rename_conflict_nul{"Un nom ne peut pas contenir d'octet nul", "A name cannot hold a NUL byte"};
inline constexpr TextPair rename_conflict_too_long{"Le nouveau nom depasse 255 octets", "The new name is longer than 255 bytes"};
// A rename of the batch that failed: the name that blocked it, then the system's text.
inline constexpr TextPair batch_rename_blocked{"ne peut pas prendre le nom {} : {}", "cannot take the name {}: {}"};
inline constexpr TextPair batch_rename_invalid_name{"nom invalide : {}", "invalid name: {}"};
inline constexpr TextPair batch_rename_item_missing{"introuvable", "not found"};
// Recovery of an unfinished batch: a folder of its items that is not there, a temporary name that
// holds another file, and the plan kept for a later start.
inline constexpr TextPair batch_rename_folder_away{
    "dossier absent, ou aucun element du lot n'y est (disque retire ou monte ailleurs ?) : rien n'y a ete renomme",
    "folder not there, or none of the batch's items in it (disk away, or mounted elsewhere?): nothing renamed there"};
inline constexpr TextPair batch_rename_other_disk{
    "un autre disque ou dossier est a la place de celui du lot (ses fichiers ne sont pas ceux du lot) : rien n'y a ete renomme",
    "another disk or folder stands where the batch's was (its files are not the batch's): nothing renamed there"};
inline constexpr TextPair batch_rename_not_the_item{"porte un autre fichier que celui du lot : laisse tel quel",
                                                    "holds another file than the batch's: left as it is"};
inline constexpr TextPair batch_rename_plan_kept{"Le plan du lot est conserve : la question reviendra au prochain demarrage.",
                                                 "The batch's plan is kept: the question comes again at the next start."};
// A plan of another machine or PID namespace, whose run cannot be judged from here.
inline constexpr TextPair batch_rename_plan_elsewhere_title{"Renommage par lot d'un autre systeme", "Batch rename of another system"};
inline constexpr TextPair batch_rename_plan_elsewhere{
    "Ce plan de renommage par lot vient d'une autre machine ou d'un autre espace de processus : il est laisse tel quel.\n{}",
    "This batch rename plan comes from another machine or another process namespace: it is left as it is.\n{}"};
inline constexpr TextPair batch_rename_plan_not_written{"le plan du lot n'a pas pu etre enregistre, rien n'a ete renomme : {}",
                                                        "the batch's plan could not be saved, nothing was renamed: {}"};
// A batch whose plan would pass the plan files' bound ({} the bound as a size).
inline constexpr TextPair batch_rename_plan_too_large{"il depasserait {} : renommez moins d'elements a la fois",
                                                      "it would be larger than {}: rename fewer items at a time"};
// Plan files found at start that are not acted on, each told once with its path.
inline constexpr TextPair batch_rename_plan_unreadable{"L'enregistrement d'un renommage par lot n'a pas pu etre lu : {}",
                                                       "A batch rename's record could not be read: {}"};
inline constexpr TextPair batch_rename_plan_not_own{
    "Un enregistrement de renommage par lot n'est pas a cet utilisateur, ou d'autres peuvent le modifier : laisse tel quel : {}",
    "A batch rename's record is not this user's, or others can change it: left as it is: {}"};
// After the errors of a batch that renamed other items.
inline constexpr TextPair batch_rename_others_done{"Les autres renommages ont ete faits : Ctrl+Z les annule.",
                                                   "The other renames were done: Ctrl+Z puts them back."};
// The question at start-up about a batch the program did not finish.
inline constexpr TextPair batch_rename_unfinished_title{"Renommage par lot inacheve", "Unfinished batch rename"};
inline constexpr TextPair batch_rename_unfinished_text{
    "Un renommage par lot de {} element(s) a ete interrompu (dossier : {}). Des elements peuvent porter un nom temporaire.",
    "A batch rename of {} item(s) was cut short (folder: {}). Some items may have a temporary name."};
inline constexpr TextPair batch_rename_finish{"terminer les renommages", "finish the renames"};
inline constexpr TextPair batch_rename_put_back{"remettre les anciens noms", "put the old names back"};
inline constexpr TextPair batch_rename_recovery_errors{"Renommage par lot inacheve : des erreurs sont survenues",
                                                       "Unfinished batch rename: errors occurred"};
// Batch rename is refused in a remote tab: its renames are renames of local files.
inline constexpr TextPair batch_rename_local_only{"Le renommage par lot ne fonctionne que dans les dossiers locaux.",
                                                  "Batch rename works in local folders only."};

//-----------------------------------------------------------------------------
// [SECTION] Compare / Sync
//-----------------------------------------------------------------------------

// The window's identity, the same in both languages.
inline constexpr std::string_view compare_window_identity = "Comparer / Synchroniser";
inline constexpr TextPair compare_title{"Comparer / Synchroniser", "Compare / Sync"};
inline constexpr TextPair compare_left_root{"Gauche : {}", "Left: {}"};
inline constexpr TextPair compare_right_root{"Droite : {}", "Right: {}"};
inline constexpr TextPair compare_again{"Comparer a nouveau", "Compare again"};
inline constexpr TextPair compare_show_identical{"Afficher les identiques", "Show identical"};
inline constexpr TextPair compare_files_scanned{"{} fichier(s) analyse(s)...", "{} file(s) scanned..."};
inline constexpr TextPair compare_copies_running{"{} / {} copie(s)...", "{} / {} copy(ies)..."};
inline constexpr TextPair compare_criterion{"Critere :", "Criterion:"};
inline constexpr TextPair compare_size_and_date{"Taille et date", "Size and date"};
inline constexpr TextPair compare_sha256{"SHA-256", "SHA-256"};
inline constexpr TextPair compare_files_read{"{} / {} fichier(s) lus - {}", "{} / {} file(s) read - {}"};
inline constexpr TextPair compare_fingerprints_computed{"{} empreinte(s) calculee(s)", "{} fingerprint(s) computed"};
inline constexpr TextPair compare_sidecars_writing{"Ecriture des fichiers .sha256...", "Writing the .sha256 files..."};
inline constexpr TextPair compare_apply{"Appliquer", "Apply"};
inline constexpr TextPair compare_write_sha256{"Ecrire un .sha256", "Write a .sha256"};
inline constexpr TextPair compare_sync_errors{"{} erreur(s) lors de la derniere synchronisation.", "{} error(s) during the last sync."};
// One line of the list under it: the path, then why its copy failed.
inline constexpr TextPair compare_sync_error_row{"{} : {}", "{}: {}"};
inline constexpr TextPair compare_sha256_written{"{} fichier(s) .sha256 ecrit(s).", "{} .sha256 file(s) written."};
inline constexpr TextPair compare_actions_selected{"{} action(s) selectionnee(s)", "{} action(s) selected"};
// The table's header.
inline constexpr TextPair compare_path{"Chemin", "Path"};
inline constexpr TextPair compare_status{"Etat", "Status"};
inline constexpr TextPair compare_left{"Gauche", "Left"};
inline constexpr TextPair compare_right{"Droite", "Right"};
inline constexpr TextPair compare_fingerprint{"Empreinte (12 premiers)", "Fingerprint (first 12)"};
inline constexpr TextPair compare_action{"Action", "Action"};
// A row's status.
inline constexpr TextPair compare_left_only{"< seulement gauche", "< left only"};
inline constexpr TextPair compare_right_only{"seulement droite >", "right only >"};
inline constexpr TextPair compare_identical{"identique", "identical"};
inline constexpr TextPair compare_different{"different", "different"};
inline constexpr TextPair compare_hashing{"(hachage...)", "(hashing...)"};
inline constexpr TextPair compare_not_hashed{"(empreinte non calculee)", "(not fingerprinted)"};
inline constexpr TextPair compare_unreadable{"illisible : {}", "unreadable: {}"};
inline constexpr TextPair compare_same_size_other_content{"meme taille, contenu autre", "same size, different content"};
inline constexpr TextPair compare_other_content{"contenu different", "different content"};
// After the path of a row where a side is a symbolic link (never followed).
inline constexpr TextPair compare_link_marker{"(lien)", "(link)"};
// Beside the options while the last scan could not read everything.
inline constexpr TextPair compare_unreadable_count{"{} element(s) illisible(s) non compare(s)", "{} unreadable item(s) not compared"};
// A row's actions.
inline constexpr TextPair compare_nothing{"Rien", "Nothing"};
inline constexpr TextPair compare_to_right{"-> Droite", "-> Right"};
inline constexpr TextPair compare_to_left{"<- Gauche", "<- Left"};
// Compare and sync read and write local files only.
inline constexpr TextPair compare_local_only{"La comparaison et la synchronisation ne fonctionnent qu'entre deux dossiers locaux.",
                                             "Compare and sync work only between two local folders."};

}  // namespace quennel::tools_texts
