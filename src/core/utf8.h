// UTF-8 decoding and checks. File names on Linux are bytes: invalid bytes decode to U+DC80+byte
// (one code point per byte), which keeps every name comparable and reversible.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quennel {

bool is_valid_utf8(std::string_view text);

// Decodes the code point at text[pos] and advances pos (by 1 for an invalid byte).
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// The text with every invalid byte replaced by U+FFFD, for display.
std::string utf8_lossy(std::string_view text);

// Number of code points (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);

}  // namespace quennel
