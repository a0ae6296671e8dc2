// The texts of the remote file systems.
#pragma once

#include "core/text.h"

namespace quennel::remote_texts {

// Listings and paths
inline constexpr TextPair unsafe_name_in_listing{"Nom refuse dans le dossier {} : « {} »", "Name refused in the folder {}: \"{}\""};

}  // namespace quennel::remote_texts
