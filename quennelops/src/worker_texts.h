// The texts of the file-operations library, in the library's language: read them with
// quennelops::tr(texts::x), never with the pair's own get() or str().
#pragma once

#include "core/text.h"

namespace quennelops::texts {

using quennel::TextPair;

// Verification of copies (prefixes of the copy's path or of the reading error)
inline constexpr TextPair verifying{"Verification : ", "Verifying: "};
// Ends in a space because the reading error's own text follows directly.
inline constexpr TextPair could_not_verify{"Verification impossible : ", "Could not verify: "};
// A whole sentence with no place for a path or a checksum, so the path has to come with the event
// that carries it.
inline constexpr TextPair verification_failed{
    "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la source apres copie.",
    "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying."};

// Items a copy or move refuses
inline constexpr TextPair not_regular_file{"Ni un fichier ordinaire ni un lien : copie impossible.",
                                           "Not a regular file or a link: it cannot be copied."};
// Covers both copying and moving, and both the folder itself and anything below it.
inline constexpr TextPair into_itself{"Un dossier ne peut pas etre copie ni deplace dans lui-meme ou dans un de ses sous-dossiers.",
                                      "A folder cannot be copied or moved into itself or one of its subfolders."};
// For a source and a target that are one item, as opposed to a target somewhere inside the source.
inline constexpr TextPair same_item{"La source et la cible sont le meme element.", "The source and the target are the same item."};
// Speaks of moves only, and says that the content stays as well as the mount point.
inline constexpr TextPair mount_point_kept{
    "Point de montage : un deplacement n'entre pas dans un autre systeme de fichiers, il reste en place avec son contenu.",
    "Mount point: a move does not go into another file system, it stays in place with its content."};
// A prefix: the name or reason goes after the final space. It says that the content is missing
// from the copy, not that the folder is.
inline constexpr TextPair folder_not_read{"Dossier illisible, son contenu n'est pas copie : ",
                                          "Folder not readable, its content is not copied: "};

// Why a conflict is asked again after a Rename answer
inline constexpr TextPair rename_invalid{"\u00AB {} \u00BB n'est pas un nom de fichier valide : choisissez-en un autre.",
                                         "\"{}\" is not a valid file name: choose another one."};
// The {} is the name that was given. Both languages hold exactly one, as in rename_invalid, so the
// same argument fills either.
inline constexpr TextPair rename_taken{"\u00AB {} \u00BB existe deja aussi : choisissez un autre nom.",
                                       "\"{}\" already exists too: choose another name."};

// Copies that cannot be made whole, and a source that changed meanwhile
inline constexpr TextPair attributes_not_copied{"Attributs etendus non copies : ", "Extended attributes not copied: "};
// For moves: the point is that the source was not removed, so nothing is lost even if the copy is
// out of step.
inline constexpr TextPair source_changed{
    "La source a change pendant son deplacement : elle reste en place (la copie a destination peut ne pas lui correspondre).",
    "The source changed while it was being moved: it stays in place (the copy at the destination may not match it)."};
// For plain copies, which leave the source in place anyway, so only the doubt about the copy is
// told.
inline constexpr TextPair source_changed_in_copy{"La source a change pendant sa copie : la copie a destination peut ne pas lui correspondre.",
                                                 "The source changed while it was being copied: the copy at the destination may not match it."};
// Refers to a comparison made earlier, so it suits operations that compare both sides before
// writing.
inline constexpr TextPair target_changed{"La destination a change depuis la comparaison : elle est laissee telle quelle.",
                                         "The destination changed since the comparison: it is left as it is."};
// Says that the link itself is the obstacle; what it points to is left alone.
inline constexpr TextPair destination_link{"C'est un lien symbolique : rien n'est ecrit a travers lui.",
                                           "This is a symbolic link: nothing is written through it."};
// For a folder that the operation made itself and then no longer found under its name.
inline constexpr TextPair made_folder_replaced{
    "Le dossier cree ici a ete remplace entre-temps : rien n'est modifie dans ce qui a pris sa place.",
    "The folder made here was replaced meanwhile: nothing is changed in what took its place."};
// The {} is where the copy really ended up. The quotation marks belong to the text, so the
// argument goes in without any.
inline constexpr TextPair made_folder_moved{
    "Le dossier cree pour cette copie a ete remplace entre-temps : la copie est dans \u00AB {} \u00BB, la source reste.",
    "The folder made for this copy was replaced meanwhile: the copy is in \u201C{}\u201D, the source stays."};
// Unlike made_folder_moved it names no place: it only explains why the move did not remove its
// source.
inline constexpr TextPair source_kept_after_replaced_folder{"La source reste : un dossier cree par ce deplacement a ete remplace entre-temps.",
                                                            "The source stays: a folder made by this move was replaced meanwhile."};
// For a copy that was a regular file when written and is something else when looked at again.
inline constexpr TextPair not_a_regular_copy{"La copie n'est plus un fichier ordinaire.", "The copy is no longer a regular file."};

// Every worker (a prefix of the failure's own text)
inline constexpr TextPair internal_error{"Erreur interne : ", "Internal error: "};

}  // namespace quennelops::texts
