// The texts of the window shell and the shared widgets, French first.
#pragma once

#include "core/text.h"

namespace quennel::ui_texts {

// Dialog button rows
inline constexpr TextPair cancel{"Annuler", "Cancel"};

}  // namespace quennel::ui_texts
