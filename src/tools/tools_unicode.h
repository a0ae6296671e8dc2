// The letter case and the character classes of the whole Unicode repertoire, as ICU gives them
// (root locale, no language-specific rules): what the search compares without regard to case and
// what batch rename writes when it changes the case of names.
#pragma once

#include <string>
#include <string_view>

namespace quennel {

// The full lower-case mapping of the text (one character may become several), with the
// final-sigma rule: a capital sigma that ends a word becomes the final form. Bytes that are not
// valid UTF-8 become U+FFFD first.
std::string unicode_full_lower(std::string_view text);
void append_unicode_full_lower(std::string& out, std::string_view text);

// The full upper-case mapping ("ß" becomes "SS"), bytes that are not UTF-8 as U+FFFD.
std::string unicode_full_upper(std::string_view text);

// The full mappings of one character by itself, with no context: appended as UTF-8.
void append_char_full_upper(std::string& out, char32_t c);
void append_char_full_lower(std::string& out, char32_t c);

// Unicode Alphabetic, or a number of the categories Nd, Nl or No.
bool is_unicode_alphanumeric(char32_t c);

}  // namespace quennel
