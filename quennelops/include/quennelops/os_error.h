// The text of an operating-system error in the interface language: the message, then " (os error N)".
#pragma once

#include <string>

namespace quennelops {

std::string os_error_text(int code);

}  // namespace quennelops
