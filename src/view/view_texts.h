// The texts of the previews, in both languages: the hover preview and the quick view.
#pragma once

#include "core/text.h"

namespace quennel::view_texts {

// Hover preview
inline constexpr TextPair loading{"Chargement...", "Loading..."};
inline constexpr TextPair preview_unavailable{"Apercu indisponible pour ce fichier.", "Preview unavailable for this file."};
inline constexpr TextPair no_preview{"Aucun apercu disponible.", "No preview available."};
inline constexpr TextPair date_separator{"  -  ", "  -  "};

// Quick view
inline constexpr TextPair edit{"Editer", "Edit"};
inline constexpr TextPair edit_hover{"Editer (F4)", "Edit (F4)"};
// Where the system would ask an installed thumbnail handler, this build asks ffmpeg (videos), the
// thumbnail stored inside the file (office documents) and the desktop's thumbnail cache.
inline constexpr TextPair renderer_failed{
    "Apercu indisponible (composant de rendu absent, format non reconnu, ou aucune miniature pour ce type de fichier : "
    "ffmpeg pour les videos, miniature incluse ou en cache pour les documents).",
    "Preview unavailable (missing renderer, unrecognized format, or no thumbnail for this file type: ffmpeg for videos, an "
    "embedded or cached thumbnail for documents)."};
inline constexpr TextPair not_previewable{"Apercu non disponible pour ce type de fichier.", "Preview not available for this file type."};

}  // namespace quennel::view_texts
