// The texts of the file-system layer, French first.
#pragma once

#include "core/text.h"

namespace quennel::fs_texts {

// Every file system: a path of another kind of location
inline constexpr TextPair wrong_kind_of_path{"Ce chemin appartient a un autre type d'emplacement.",
                                             "This path belongs to another kind of location."};

// A folder of an extraction or a copy-out that another program replaced meanwhile
inline constexpr TextPair made_folder_replaced{"Le dossier cree ici a ete remplace entre-temps : ce fichier n'y est pas ecrit.",
                                               "The folder made here was replaced meanwhile: this file is not written there."};

// Archives (read-only browsing)
inline constexpr TextPair archive_read_only{"Navigation dans une archive en lecture seule : creation/renommage/suppression non pris en charge.",
                                            "Read-only browsing inside an archive: create/rename/delete is not supported."};
inline constexpr TextPair archive_item_not_found{"Cet element n'existe pas dans l'archive.", "No such item in the archive."};

// Remote connections
inline constexpr TextPair remote_not_connected{"Non connecte", "Not connected"};
inline constexpr TextPair remote_connection_closed{"Connexion fermee.", "Connection closed."};
// A canceled upload whose server did not answer in time: {} is the temporary's name
inline constexpr TextPair partial_file_left{
    "Operation annulee ; le fichier partiel {} n'a pas encore pu etre supprime ; il le sera a la prochaine connexion.",
    "Operation canceled; the partial file {} could not be removed yet; it will be removed at the next connection."};
// The same after a failure whose connection broke before its temporary was removed.
inline constexpr TextPair partial_file_left_after_failure{
    "Le fichier partiel {} n'a pas encore pu etre supprime ; il le sera a la prochaine connexion.",
    "The partial file {} could not be removed yet; it will be removed at the next connection."};

}  // namespace quennel::fs_texts
