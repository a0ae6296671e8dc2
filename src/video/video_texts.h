// The texts of video compression, in both languages: the tool messages, the outcomes of an encode,
// the compression window, the jobs panel and the settings grid. Patterns fill their "{}" with
// fill(tr(video_texts::x), {...}).
#pragma once

#include "core/text.h"

namespace quennel::video_texts {

constexpr TextPair same_text(std::string_view text) { return TextPair{text, text}; }

// Finding the tools (message box titled video_compression)
inline constexpr TextPair video_compression{"Compression video", "Video compression"};
inline constexpr TextPair ffmpeg_not_found{
    "ffmpeg introuvable (ni a cote de l'executable, ni dans le PATH). Installez ffmpeg (https://ffmpeg.org) puis reessayez.",
    "ffmpeg not found (neither next to the executable nor on PATH). Install ffmpeg (https://ffmpeg.org) then try again."};
inline constexpr TextPair ffprobe_not_found{"ffprobe introuvable (ni a cote de l'executable, ni dans le PATH). Il est fourni avec ffmpeg.",
                                            "ffprobe not found (neither next to the executable nor on PATH). It ships alongside ffmpeg."};
// A probe or test that ran past its time limit: the tool's name, the limit in seconds.
inline constexpr TextPair tool_timed_out{"{} ne s'est pas termine en {} s et a ete arrete.", "{} did not finish within {} s and was stopped."};
// The palette's command without a video file under the cursor.
inline constexpr TextPair no_video_under_cursor{"Placez le curseur sur un fichier video d'un dossier local.",
                                                "Put the cursor on a video file of a local folder."};

// Outcomes of an encode ({} a duration, an exit code, an error text)
inline constexpr TextPair done_in{"Termine en {}.", "Done in {}."};
inline constexpr TextPair done_invalid{"Termine en {} mais le fichier produit est invalide (supprime).",
                                       "Done in {} but the resulting file is invalid (removed)."};
inline constexpr TextPair done_unchecked{"Termine en {} mais le fichier produit n'a pas pu etre verifie (conserve).",
                                         "Done in {} but the resulting file could not be checked (kept)."};
inline constexpr TextPair failed_after{"Echec (code {}) apres {}.", "Failed (code {}) after {}."};
inline constexpr TextPair failed_partial_removed{"Echec (code {}) apres {} - fichier partiel supprime.",
                                                 "Failed (code {}) after {} - partial file removed."};
inline constexpr TextPair could_not_launch{"Impossible de lancer ffmpeg : {}", "Could not launch ffmpeg: {}"};
inline constexpr TextPair canceled{"Annule.", "Canceled."};
inline constexpr TextPair ended_without_result{"L'encodage s'est arrete sans resultat.", "The encode stopped without a result."};
// Why no output file could be made ({} a path, then the system's error).
inline constexpr TextPair no_free_output_name{"aucun nom de sortie libre : {} et ses variantes (1) a (9999) existent deja",
                                              "no free output name: {} and its variants (1) to (9999) all exist"};
inline constexpr TextPair cannot_create_output{"creation de {} impossible : {}", "cannot create {}: {}"};
// A folder where no file can be created ({} the folder, then the system's error).
inline constexpr TextPair output_folder_not_writable{"le dossier {} n'est pas accessible en ecriture ({})",
                                                     "the folder {} cannot be written ({})"};
// The outcome of a run that could make no output file ({} one of the two texts above).
inline constexpr TextPair could_not_create_output{"Impossible de creer le fichier produit : {}", "Could not create the output file: {}"};

// Compression window
inline constexpr TextPair minimize{"Reduire", "Minimize"};
inline constexpr TextPair analyzing_video{"Analyse de la video...", "Analyzing video..."};
inline constexpr TextPair cannot_analyze{"Analyse impossible : {}", "Cannot analyze: {}"};
// ffprobe's description of a file passed the bytes read of it ({} the limit in MiB).
inline constexpr TextPair probe_answer_too_long{"la description de ffprobe depasse {} Mio et n'a pas ete lue",
                                                "ffprobe's description passes {} MiB and was not read"};
// A reserved output of a run that ended with the program, written to since: kept
inline constexpr TextPair leftover_output_kept{
    "Une compression interrompue par l'arret du programme a laisse ce fichier, modifie depuis : il est conserve.\n{}",
    "A compression cut short when the program ended left this file, changed since: it was kept.\n{}"};
// A reserved output of a run of another machine or process namespace, or of an earlier version: kept
inline constexpr TextPair leftover_output_elsewhere{
    "Ce fichier est celui d'une compression d'une autre machine, d'un autre espace de processus ou d'une version precedente : il est conserve.\n{}",
    "This file is that of a compression on another machine, in another process namespace or of an earlier version: it was kept.\n{}"};
inline constexpr TextPair waiting_for_other_encode{"En attente : un autre encodage est en cours...",
                                                   "Waiting: another encode is in progress..."};
inline constexpr TextPair encoder_line{"Encodeur : {}", "Encoder: {}"};
inline constexpr TextPair estimated_size{"  -  Taille estimee : ~{}", "  -  Estimated size: ~{}"};
inline constexpr TextPair progress_figures{"{}x - {} im/s - {}", "{}x - {} fps - {}"};
inline constexpr TextPair ffmpeg_log{"Journal ffmpeg", "ffmpeg log"};
inline constexpr TextPair compress{"Compresser", "Compress"};
inline constexpr TextPair open_folder{"Ouvrir le dossier", "Open folder"};
inline constexpr TextPair cancel{"Annuler", "Cancel"};
inline constexpr TextPair close{"Fermer", "Close"};

// Video jobs panel
inline constexpr TextPair restore{"Agrandir", "Restore"};
inline constexpr TextPair waiting_chip{"en attente", "waiting"};
inline constexpr TextPair analysis_error{"Erreur d'analyse.", "Analysis error."};
inline constexpr TextPair analyzing{"Analyse...", "Analyzing..."};

// Settings grid: the rows
inline constexpr TextPair codec_row = same_text("Codec");
inline constexpr TextPair encoder_row{"Encodeur", "Encoder"};
inline constexpr TextPair resolution_row = same_text("Resolution");
inline constexpr TextPair quality_row{"Qualite", "Quality"};
inline constexpr TextPair speed_row{"Vitesse", "Speed"};
inline constexpr TextPair audio_row = same_text("Audio");
inline constexpr TextPair audio_track_row{"Piste audio", "Audio track"};
inline constexpr TextPair container_row{"Conteneur", "Container"};
inline constexpr TextPair hardware_decode{"Decodage materiel", "Hardware decode"};
inline constexpr TextPair allow_upscaling{"Autoriser l'agrandissement", "Allow upscaling"};
inline constexpr TextPair output_row{"Destination", "Output"};
inline constexpr TextPair browse{"Parcourir...", "Browse..."};
inline constexpr TextPair reset{"Reinitialiser", "Reset"};
inline constexpr TextPair quality_legend{"meilleure <-> plus petit", "best <-> smallest"};
inline constexpr TextPair width_suffix = same_text(" px");
inline constexpr TextPair kbps_suffix = same_text(" kb/s");

// Settings grid: the choices
inline constexpr TextPair codec_h264 = same_text("H.264");
inline constexpr TextPair codec_hevc = same_text("H.265");
inline constexpr TextPair speed_fast{"Rapide", "Fast"};
inline constexpr TextPair speed_balanced{"Equilibre", "Balanced"};
inline constexpr TextPair speed_slow{"Lent", "Slow"};
inline constexpr TextPair speed_max = same_text("Max");
inline constexpr TextPair audio_copy{"Copier", "Copy"};
inline constexpr TextPair audio_aac = same_text("AAC");
inline constexpr TextPair audio_none{"Aucun", "None"};
inline constexpr TextPair container_mp4 = same_text("MP4");
inline constexpr TextPair container_mkv = same_text("MKV");
inline constexpr TextPair encoder_automatic{"Automatique", "Automatic"};
inline constexpr TextPair encoder_amf = same_text("AMD AMF");
inline constexpr TextPair encoder_nvenc = same_text("NVIDIA NVENC");
inline constexpr TextPair encoder_qsv = same_text("Intel QSV");
// Media Foundation is a Windows service: this build's ffmpeg has no such encoder.
inline constexpr TextPair encoder_media_foundation{"Media Foundation (Windows uniquement)", "Media Foundation (Windows only)"};
inline constexpr TextPair encoder_software{"Logiciel (CPU)", "Software (CPU)"};
inline constexpr TextPair resolution_original{"Originale", "Original"};
inline constexpr TextPair resolution_4k = same_text("4K (3840x2160)");
inline constexpr TextPair resolution_1440p = same_text("1440p (2560x1440)");
inline constexpr TextPair resolution_1080p = same_text("1080p (1920x1080)");
inline constexpr TextPair resolution_720p = same_text("720p (1280x720)");
inline constexpr TextPair resolution_480p = same_text("480p (854x480)");
inline constexpr TextPair resolution_360p = same_text("360p (640x360)");
inline constexpr TextPair resolution_custom{"Personnalisee", "Custom"};
inline constexpr TextPair all_tracks{"Toutes", "All"};
inline constexpr TextPair track_number = same_text("#{}");
inline constexpr TextPair track_number_language = same_text("#{} - {}");
// The title of the folder chooser of "Browse...".
inline constexpr TextPair output_folder_title{"Dossier de destination", "Output folder"};

}  // namespace quennel::video_texts
