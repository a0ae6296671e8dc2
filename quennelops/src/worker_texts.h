// The texts of the file-operations library, in the library's language: read them with
// quennelops::tr(texts::x), never with the pair's own get() or str().
#pragma once

#include "core/text.h"

namespace quennelops::texts {

using quennel::TextPair;

// Running labels of the copy-move worker
inline constexpr TextPair copy_in_progress{"Copie en cours", "Copy in progress"};
inline constexpr TextPair move_in_progress{"Deplacement en cours", "Move in progress"};

// Verification of copies (prefixes of the copy's path or of the reading error)
inline constexpr TextPair verifying{"Verification : ", "Verifying: "};
inline constexpr TextPair could_not_verify{"Verification impossible : ", "Could not verify: "};
inline constexpr TextPair verification_failed{
    "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la source apres copie.",
    "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying."};

// Items a copy or move refuses
inline constexpr TextPair not_regular_file{"Ni un fichier ordinaire ni un lien : copie impossible.",
                                           "Not a regular file or a link: it cannot be copied."};
inline constexpr TextPair into_itself{"Un dossier ne peut pas etre copie ni deplace dans lui-meme ou dans un de ses sous-dossiers.",
                                      "A folder cannot be copied or moved into itself or one of its subfolders."};
inline constexpr TextPair same_item{"La source et la cible sont le meme element.", "The source and the target are the same item."};

// Every worker (a prefix of the failure's own text)
inline constexpr TextPair internal_error{"Erreur interne : ", "Internal error: "};

}  // namespace quennelops::texts
