// Text without the white space at its ends: ASCII white space (or a chosen set of ASCII characters),
// or Unicode white space.
#pragma once

#include <string_view>

namespace quennel {

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view ascii_space = " \t\n\v\f\r";

// The text with the bytes of `characters` removed from its start, its end, or both ends.
std::string_view trim_ascii_start(std::string_view text, std::string_view characters = ascii_space);
std::string_view trim_ascii_end(std::string_view text, std::string_view characters = ascii_space);
std::string_view trim_ascii(std::string_view text, std::string_view characters = ascii_space);

// The text with leading and trailing Unicode white space removed (inner white space is kept).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quennel
