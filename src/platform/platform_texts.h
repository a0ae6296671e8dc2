// The texts of the platform services, French first.
#pragma once

#include "core/text.h"

namespace quennel::platform_texts {

// Replacing a file's content
// The name part of a temporary file beside a file whose own name is not valid UTF-8
inline constexpr TextPair temporary_name_fallback{"fichier", "file"};
// Values fill the {} by position, so both languages need the same number of them in the same
// order.
inline constexpr TextPair previous_content_kept{"Le contenu precedent du fichier est conserve dans {}",
                                                "The file's previous content is kept in {}"};

// System errors (os_error_message)
inline constexpr TextPair error_no_entry{"Fichier ou dossier introuvable", "No such file or folder"};
// EACCES: the file's or folder's permissions forbid the access.
inline constexpr TextPair error_access{"Permission refusee", "Permission denied"};
// EPERM: the operation itself is not allowed to this user, which is why it is worded apart from
// EACCES.
inline constexpr TextPair error_not_permitted{"Operation non permise", "Operation not permitted"};
inline constexpr TextPair error_not_folder{"N'est pas un dossier", "Not a folder"};
inline constexpr TextPair error_is_folder{"Est un dossier", "Is a folder"};
// ELOOP, which a link pointing to itself also gives, not just a long chain.
inline constexpr TextPair error_link_loop{"Trop de niveaux de liens symboliques", "Too many levels of symbolic links"};
inline constexpr TextPair error_name_too_long{"Nom de fichier trop long", "File name too long"};
inline constexpr TextPair error_exists{"Le fichier existe deja", "File exists"};
inline constexpr TextPair error_not_empty{"Dossier non vide", "Folder not empty"};
inline constexpr TextPair error_io{"Erreur d'entree/sortie", "Input/output error"};
inline constexpr TextPair error_no_memory{"Memoire insuffisante", "Out of memory"};
// EMFILE: this process has reached its own limit of open descriptors.
inline constexpr TextPair error_too_many_files{"Trop de fichiers ouverts", "Too many open files"};
// ENFILE: the limit reached is that of the whole system, so closing files in this process may not
// be enough.
inline constexpr TextPair error_too_many_files_system{"Trop de fichiers ouverts dans le systeme", "Too many open files in the system"};
inline constexpr TextPair error_no_device{"Peripherique introuvable", "No such device"};
inline constexpr TextPair error_no_device_or_address{"Peripherique ou adresse introuvable", "No such device or address"};
inline constexpr TextPair error_no_space{"Plus d'espace disponible sur le peripherique", "No space left on device"};
inline constexpr TextPair error_read_only{"Systeme de fichiers en lecture seule", "Read-only file system"};
inline constexpr TextPair error_busy{"Peripherique ou ressource occupe", "Device or resource busy"};
// EXDEV: a rename or hard link cannot go from one mounted file system to another.
inline constexpr TextPair error_cross_device{"Lien entre peripheriques impossible", "Invalid cross-device link"};
inline constexpr TextPair error_invalid_argument{"Argument invalide", "Invalid argument"};
inline constexpr TextPair error_timed_out{"Delai d'attente depasse", "Timed out"};
inline constexpr TextPair error_host_down{"L'hote est hors service", "Host is down"};
inline constexpr TextPair error_no_route{"Hote injoignable", "No route to host"};
inline constexpr TextPair error_not_connected{"Le point de terminaison n'est pas connecte", "Transport endpoint is not connected"};
// ESTALE, typical of network file systems: the server no longer knows the file behind an open
// handle.
inline constexpr TextPair error_stale_handle{"Descripteur de fichier perime", "Stale file handle"};
inline constexpr TextPair error_connection_refused{"Connexion refusee", "Connection refused"};
inline constexpr TextPair error_try_again{"Ressource temporairement indisponible", "Resource temporarily unavailable"};
inline constexpr TextPair error_interrupted{"Appel systeme interrompu", "Interrupted system call"};
inline constexpr TextPair error_overflow{"Valeur trop grande pour le type de donnees", "Value too large for defined data type"};
// EDQUOT concerns the user's allowance; the disk itself may still have room, unlike with ENOSPC.
inline constexpr TextPair error_quota{"Quota d'espace disque depasse", "Disk quota exceeded"};
// ETXTBSY: a program file is being run while something wants to write it, or the reverse.
inline constexpr TextPair error_text_busy{"Fichier texte occupe", "Text file busy"};
// Any other error: the system's own English description, introduced in French.
inline constexpr TextPair error_other{"Erreur du systeme : {}", "{}"};

// Local files
inline constexpr TextPair not_regular_file{"Ce n'est pas un fichier ordinaire", "Not a regular file"};

// Folder watcher
inline constexpr TextPair program_closing{"Le programme se ferme.", "The program is closing."};

// Opener (xdg-open exit statuses)
inline constexpr TextPair opener_signal{"L'ouverture a ete interrompue (signal {}).", "The opener was stopped (signal {})."};
// Codes 1 to 4 have fixed texts with the number written in, so opener_exit_text returns them
// without filling anything.
inline constexpr TextPair opener_code_1{"Commande d'ouverture invalide (xdg-open : code 1).", "Invalid opener command (xdg-open: code 1)."};
inline constexpr TextPair opener_code_2{"Le fichier n'existe pas (xdg-open : code 2).", "The file does not exist (xdg-open: code 2)."};
inline constexpr TextPair opener_code_3{"Aucune application n'est disponible pour ouvrir ce fichier (xdg-open : code 3).",
                                        "No application is available to open this file (xdg-open: code 3)."};
inline constexpr TextPair opener_code_4{"L'application par defaut n'a pas pu l'ouvrir (xdg-open : code 4).",
                                        "The default application could not open it (xdg-open: code 4)."};
// Takes the exit code as a number, for example "The opener failed (code 127)."
inline constexpr TextPair opener_other_code{"L'ouverture a echoue (code {}).", "The opener failed (code {})."};

// Recycle Bin: moving into it
// "{path}: {error}"
inline constexpr TextPair path_error{"{} : {}", "{}: {}"};
// This group starts in lower case and has no full stop, so a text can follow a path and a colon as
// in path_error: "/a/b: /a is not a folder".
inline constexpr TextPair trash_not_a_folder{"{} n'est pas un dossier", "{} is not a folder"};
inline constexpr TextPair trash_other_owner{"{} appartient a un autre utilisateur", "{} belongs to another user"};
// The folder comes first and the cause second. French puts a space before the colon, so the
// punctuation belongs to each language's text and not to the caller.
inline constexpr TextPair trash_cannot_create_folder{"impossible de creer le dossier {} : {}", "cannot create the folder {}: {}"};
inline constexpr TextPair trash_item_already_trashed{"cet element est deja dans la corbeille", "this item is in the Recycle Bin already"};
// Moving such a folder would put the Recycle Bin inside itself; the placeholder names the bin
// found within.
inline constexpr TextPair trash_folder_holds_trash{"ce dossier contient la corbeille ({})", "this folder holds the Recycle Bin ({})"};
// First the file that could not be written, then the error.
inline constexpr TextPair trash_cannot_write{"impossible d'ecrire {} : {}", "cannot write {}: {}"};
// The first value is the destination, not the item being moved; the second is the error.
inline constexpr TextPair trash_cannot_move_into{"impossible de deplacer l'element dans {} : {}", "cannot move the item into {}: {}"};
// For when every name tried in the folder is taken.
inline constexpr TextPair trash_no_free_name{"aucun nom libre dans {}", "no free name in {}"};
inline constexpr TextPair trash_empty_path{"chemin vide", "empty path"};
inline constexpr TextPair trash_root_refused{"la racine d'un systeme de fichiers ne peut pas aller a la corbeille",
                                             "the root of a file system cannot go to the Recycle Bin"};
// The quotation marks are part of the text, so the name is passed bare.
inline constexpr TextPair trash_name_refused{"\"{}\" ne peut pas aller a la corbeille", "\"{}\" cannot go to the Recycle Bin"};
// The folder comes before the error, as in the other two-part texts here.
inline constexpr TextPair trash_cannot_resolve_folder{"impossible de resoudre le dossier {} : {}", "cannot resolve the folder {}: {}"};
inline constexpr TextPair trash_mount_point_refused{"un point de montage ne peut pas aller a la corbeille",
                                                    "a mount point cannot go to the Recycle Bin"};
// The mount point comes first; the reason goes into the parentheses.
inline constexpr TextPair trash_none_usable{"aucune corbeille utilisable sur le systeme de fichiers monte sur {} ({})",
                                            "no usable Recycle Bin on the file system mounted at {} ({})"};
// Recycle Bin: listing and restoring
inline constexpr TextPair trash_not_listed_file_system{
    "la corbeille d'un systeme de fichiers {} ne pourrait pas etre relue pour une restauration",
    "the Recycle Bin of a {} file system could not be read back for a restore"};
// The value in parentheses identifies the item, and the ending tells the user that the restore
// changed nothing.
inline constexpr TextPair trash_item_replaced{
    "l'element de la corbeille n'est plus celui que cette suppression y a mis ({}) : rien n'est restaure",
    "the item in the Recycle Bin is no longer the one this deletion put there ({}): nothing is restored"};
// The path that could not be read, then the error.
inline constexpr TextPair trash_cannot_read{"impossible de lire {} : {}", "cannot read {}: {}"};
// The placeholder is the place the item would return to, not its place in the Recycle Bin.
inline constexpr TextPair trash_target_exists{"un element existe deja a l'emplacement {}", "an item already exists at {}"};
// Names the folder that would receive the item, as distinct from trash_item_gone, where the item
// itself is missing.
inline constexpr TextPair trash_folder_gone{"le dossier {} n'existe plus", "the folder {} no longer exists"};
inline constexpr TextPair trash_item_gone{"l'element n'est plus dans la corbeille ({})", "the item is no longer in the Recycle Bin ({})"};
// The placeholder names the restore's side; the file system holding the bin is described but not
// named.
inline constexpr TextPair trash_other_file_system{"la corbeille qui contient l'element est sur un autre systeme de fichiers que {}",
                                                  "the Recycle Bin holding the item is on another file system than {}"};

// File and folder dialogs of the desktop
inline constexpr TextPair dialog_not_shown{"La boite de dialogue n'a pas pu s'ouvrir : {}", "The dialog could not be shown: {}"};
// A full sentence with capital and full stop, unlike the Recycle Bin fragments, so it can be shown
// by itself.
inline constexpr TextPair dialog_invalid_path{"La boite de dialogue a donne un chemin invalide.", "The dialog gave an invalid path."};

// Dragging files out
inline constexpr TextPair drag_cannot_offer{"impossible de proposer les fichiers (XdndSelection)", "cannot offer the files (XdndSelection)"};
// Separate from drag_cannot_offer: there the selection that announces the files fails, here it is
// control of the pointer.
inline constexpr TextPair drag_cannot_take_pointer{"impossible de prendre le pointeur pour le glisser", "cannot take the pointer for the drag"};
inline constexpr TextPair drag_no_files{"aucun fichier a glisser", "no files to drag"};
// The placeholder shows the path that was refused.
inline constexpr TextPair drag_not_absolute{"chemin non absolu : {}", "not an absolute path: {}"};
// Takes the display's name, such as ":0".
inline constexpr TextPair drag_cannot_open_display{"impossible d'ouvrir l'affichage X {}", "cannot open the X display {}"};

}  // namespace quennel::platform_texts
