// The texts of the disk-usage window, in both languages. Patterns fill their "{}" with
// fill(tr(disk_usage_texts::x), {...}).
#pragma once

#include "core/text.h"

namespace quennel::disk_usage_texts {

// The window's title: the analysed folder.
inline constexpr TextPair window_title{"Espace disque - {}", "Disk usage - {}"};
// The header while scanning: the files counted, their size.
inline constexpr TextPair scanning_progress{"Analyse en cours... {} fichier(s), {}", "Scanning... {} file(s), {}"};
// The header once the tree is there: the root's size, the nodes of the tree.
inline constexpr TextPair totals{"{} utilises sur le disque - {} element(s) analyse(s)", "{} used on disk - {} item(s) scanned"};
// Beside the totals: the folders and entries the scan could not read (not counted in the sizes);
// its tooltip lists the first ones.
inline constexpr TextPair unreadable_items{"{} element(s) illisible(s), non compte(s)", "{} item(s) could not be read and are not counted"};
// A list entry's tooltip: its allocated size, then its apparent size (what its files hold).
inline constexpr TextPair entry_sizes{"{} utilises sur le disque - {} apparents", "{} used on disk - {} apparent"};
inline constexpr TextPair cancel{"Annuler", "Cancel"};
inline constexpr TextPair rescan{"Reanalyser", "Rescan"};
inline constexpr TextPair scanning{"Analyse en cours...", "Scanning..."};
inline constexpr TextPair nothing_to_show{"Ce dossier ne contient rien a afficher.", "This folder has nothing to show."};

// The command palette's row and the help window's line.
inline constexpr TextPair analyze_disk_usage{"Analyser l'espace disque", "Analyze disk usage"};

}  // namespace quennel::disk_usage_texts
