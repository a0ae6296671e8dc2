// Text without the Unicode white space at its two ends.
#pragma once

#include <string_view>

namespace quennel {

// The text with leading and trailing Unicode white space removed (inner white space is kept).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quennel
