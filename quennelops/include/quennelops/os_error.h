// The text of an operating-system error: the system's message, then " (os error N)".
#pragma once

#include <string>

namespace quennelops {

std::string os_error_text(int code);

}  // namespace quennelops
