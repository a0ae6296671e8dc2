// The texts of the archive subsystem, French first. Patterns fill their "{}" with
// fill(tr(archive_texts::x), {...}). The readers' own texts exist in English only, like the texts of
// the libraries they stand beside.
#pragma once

#include "core/text.h"

namespace quennel::archive_texts {

// Browsing
inline constexpr TextPair cannot_open_archive{"Ouverture de l'archive impossible", "Cannot open the archive"};
inline constexpr TextPair unsupported_for_browsing{"Format d'archive non pris en charge pour la navigation (zip ou 7z uniquement).",
                                                   "Unsupported archive format for browsing (zip or 7z only)."};
inline constexpr TextPair opening_archive{"Ouverture de l'archive...", "Opening the archive..."};
inline constexpr TextPair too_many_entries{"Cette archive a trop d'entrees pour etre parcourue (plus de {}).",
                                           "This archive has too many entries to be browsed (more than {})."};
inline constexpr TextPair opening_entry{"Lecture de l'entree...", "Reading the entry..."};

// Reading one entry
inline constexpr TextPair unsupported_format{"Format d'archive non pris en charge.", "Unsupported archive format."};
inline constexpr TextPair entry_too_large{"Cette entree est trop grande pour etre lue en memoire ({} ; au plus {}).",
                                          "This entry is too large to be read into memory ({}; at most {})."};
inline constexpr TextPair cannot_extract{"Extraction impossible", "Cannot extract"};
inline constexpr TextPair cannot_extract_here{"Dossier d'extraction impossible a creer : {}", "Cannot make the extraction folder: {}"};
inline constexpr TextPair cannot_write_temporary{"Ecriture temporaire impossible", "Cannot write temporary file"};

// Copying entries out, extracting
inline constexpr TextPair extraction_running{"Extraction en cours", "Extraction in progress"};
inline constexpr TextPair unsafe_entry_path{"Chemin d'entree non sur (ignore).", "Unsafe entry path (ignored)."};
inline constexpr TextPair unsupported_for_extraction{"Format d'archive non pris en charge (zip ou 7z uniquement).",
                                                     "Unsupported archive format (zip or 7z only)."};
inline constexpr TextPair extract_to_title{"Extraire vers", "Extract to"};
inline constexpr TextPair disk_full{"Le disque de destination est plein : extraction arretee.",
                                    "The destination disk is full: extraction stopped."};
inline constexpr TextPair size_disagrees{"La taille annoncee par l'archive ({}) ne correspond pas a ses donnees : extraction arretee.",
                                         "The size the archive states ({}) does not match its data: extraction stopped."};
inline constexpr TextPair name_claimed_twice{"Un fichier et un dossier de l'archive portent ce nom : fichier ignore.",
                                             "A file and a folder of the archive claim this name: file skipped."};
inline constexpr TextPair overlapping_entry{"Les donnees de cette entree chevauchent celles d'une autre (bombe ZIP possible) : ignoree.",
                                            "This entry's data overlaps another entry's (possible zip bomb): skipped."};
inline constexpr TextPair link_in_the_way{"Un lien symbolique ou un element qui n'est pas un dossier se trouve sur le chemin (non suivi).",
                                          "A symbolic link or an item that is not a folder is in the way (not followed)."};

// Creating a ZIP file
inline constexpr TextPair compression_running{"Compression en cours", "Compression in progress"};
inline constexpr TextPair compress_label{"Compresser vers {}", "Compress to {}"};
inline constexpr TextPair create_zip_title{"Creer une archive ZIP", "Create a ZIP archive"};
inline constexpr TextPair source_changed{"La source a change pendant sa compression : laissee hors de l'archive.",
                                         "The source changed while it was being zipped: left out of the archive."};
inline constexpr TextPair not_regular_file{"Ni un fichier ordinaire ni un dossier : ignore (jamais lu).",
                                           "Neither a regular file nor a folder: skipped (never read)."};

// Dialogs that could not be shown
inline constexpr TextPair dialog_failed_title{"Dialogue indisponible", "Dialog not available"};

}  // namespace quennel::archive_texts

// The readers' texts (English only).
namespace quennel::archive_reader_texts {

inline constexpr const char* io_error = "i/o error: {}";
inline constexpr const char* invalid_zip = "invalid Zip archive: {}";
inline constexpr const char* unsupported_zip = "unsupported Zip archive: {}";
inline constexpr const char* password_required = "Password required to decrypt file";
inline constexpr const char* method_not_supported = "Compression method not supported";
inline constexpr const char* entry_not_found = "specified file not found in archive";
inline constexpr const char* large_file_option = "Large file option has not been set";
inline constexpr const char* escapes_destination = "unsafe entry path escapes destination: {}";
inline constexpr const char* parent_component = "unsafe entry path contains a parent-directory component: {}";
inline constexpr const char* sevenz_entry_not_found = "entry not found in the 7z archive";

}  // namespace quennel::archive_reader_texts
