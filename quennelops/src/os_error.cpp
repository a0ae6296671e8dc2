#include "quennelops/os_error.h"

#include <cstdio>
#include <system_error>

namespace quennelops {

std::string os_error_text(int code) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (os error %d)", code);
    std::string text = std::system_category().message(code);
    text += suffix;
    return text;
}

}  // namespace quennelops
