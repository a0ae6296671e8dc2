// Texts as Unicode characters. File names on Linux are bytes: invalid bytes decode to U+DC80+byte
// (one code point per byte), which keeps every name comparable and reversible.
//
// Index of this file:
// [SECTION] UTF-8 decoding and checks
// [SECTION] Character properties
// [SECTION] Lower case
// [SECTION] Trimming white space
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quennel {

//-----------------------------------------------------------------------------
// [SECTION] UTF-8 decoding and checks
//-----------------------------------------------------------------------------

bool is_valid_utf8(std::string_view text);

// Decodes the code point at text[pos] and advances pos (by 1 for an invalid byte).
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// The text with every invalid byte replaced by U+FFFD, for display.
std::string utf8_lossy(std::string_view text);

// A name or a path for one line of display: invalid bytes as U+FFFD, and each control character
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) as a visible picture (U+2400 + code, U+2421 for
// DEL, U+2426 for the C1 controls), so that it never breaks or hides part of a row.
std::string single_line_text(std::string_view text);
// Whether single_line_text changes the text (it holds invalid bytes or control characters).
bool needs_single_line_text(std::string_view text);

// A text from outside the program (a tool's error, a server's answer, a parser's message) cut for
// display: at most two lines and `max_bytes` bytes, cut at a character, followed by "..." when cut
// (a text within both is kept whole); invalid bytes as U+FFFD. The window never draws megabytes that a tool printed.
inline constexpr std::size_t outside_text_bytes = 300;
std::string outside_text_excerpt(std::string_view text, std::size_t max_bytes = outside_text_bytes);

// Number of code points (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);

// The offset moved back to the start of the character it falls in (an offset past the end: the
// end): a cut there splits no UTF-8 sequence.
std::size_t utf8_character_start(std::string_view text, std::size_t offset);
// The longest start of the text, at most `limit` bytes, that does not cut a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

//-----------------------------------------------------------------------------
// [SECTION] Character properties
//-----------------------------------------------------------------------------

// The simple lower-case mapping of a character (from the C.UTF-8 locale's character classes,
// whatever the process locale).
char32_t unicode_to_lower(char32_t c);
bool is_unicode_space(char32_t c);

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

//-----------------------------------------------------------------------------
// [SECTION] Lower case
//-----------------------------------------------------------------------------

// The text with every character replaced by its full lower-case mapping (invalid bytes kept).
std::string unicode_lower(std::string_view text);
void append_unicode_lower(std::string& out, std::string_view text);

// The text with A-Z replaced by a-z, every other byte kept.
std::string ascii_lower(std::string_view text);

// Whether the lower-cased text contains needle_lower (already lower-cased), by characters.
bool contains_lowered(std::string_view text, std::string_view needle_lower);

//-----------------------------------------------------------------------------
// [SECTION] Trimming white space
//-----------------------------------------------------------------------------

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
inline constexpr std::string_view ascii_space = " \t\n\v\f\r";

// The text with the bytes of `characters` removed from its start, its end, or both ends.
std::string_view trim_ascii_start(std::string_view text, std::string_view characters = ascii_space);
std::string_view trim_ascii_end(std::string_view text, std::string_view characters = ascii_space);
std::string_view trim_ascii(std::string_view text, std::string_view characters = ascii_space);

// The text with leading and trailing Unicode white space removed (inner white space is kept).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quennel
