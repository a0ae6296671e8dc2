// The path type of the whole program.
#pragma once

#include <string>

namespace quennel {

// Paths are the platform's path type: bytes, normally UTF-8.
using PathString = std::string;

}  // namespace quennel
