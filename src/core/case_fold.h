// Lower-case mapping of texts (full Unicode, or ASCII letters only), and case-insensitive containment.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The text with every character replaced by its full lower-case mapping (invalid bytes kept).
std::string unicode_lower(std::string_view text);
void append_unicode_lower(std::string& out, std::string_view text);

// The text with A-Z replaced by a-z, every other byte kept.
std::string ascii_lower(std::string_view text);

// Whether the lower-cased text contains needle_lower (already lower-cased), by characters.
bool contains_lowered(std::string_view text, std::string_view needle_lower);

}  // namespace quennel
