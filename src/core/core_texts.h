// The texts of the core helpers, French first.
#pragma once

#include "core/text.h"

namespace quennel::core_texts {

// Background tasks
inline constexpr TextPair thread_start_failed{"Impossible de demarrer un fil d'execution : {}", "Cannot start a thread: {}"};
// What a step refused by a cancel fails with, where a failure must carry a text.
inline constexpr TextPair operation_canceled{"Operation annulee.", "Operation canceled."};

}  // namespace quennel::core_texts
