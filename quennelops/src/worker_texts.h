// Texts shared by the copy workers, in the library's language.
#pragma once

#include <string>

#include "quennelops/ui_language.h"

namespace quennelops::texts {

inline std::string verifying() { return std::string(tr("Verification : ", "Verifying: ")); }
inline std::string could_not_verify() { return std::string(tr("Verification impossible : ", "Could not verify: ")); }
inline std::string verification_failed() {
    return std::string(tr("Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la source apres copie.",
                          "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying."));
}
inline std::string not_regular_file() {
    return std::string(tr("Ni un fichier ordinaire ni un lien : copie impossible.", "Not a regular file or a link: it cannot be copied."));
}
inline std::string into_itself() {
    return std::string(tr("Un dossier ne peut pas etre copie ni deplace dans lui-meme ou dans un de ses sous-dossiers.",
                          "A folder cannot be copied or moved into itself or one of its subfolders."));
}
inline std::string same_item() {
    return std::string(tr("La source et la cible sont le meme element.", "The source and the target are the same item."));
}
inline std::string internal_error() { return std::string(tr("Erreur interne : ", "Internal error: ")); }

}  // namespace quennelops::texts
