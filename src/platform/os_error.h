// Texts of system errors in the interface language: "{message} (os error {code})".
#pragma once

#include <string>

namespace quennel {

// The message alone, in the current language.
std::string os_error_message(int code);

// "{message} (os error {code})".
std::string os_error_text(int code);

}  // namespace quennel
