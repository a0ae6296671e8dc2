// Natural, case-insensitive order of names: white space skipped, runs of ASCII digits compared by
// value, other characters by code point of their lower-case mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quennel {

// The comparison key of a name: a byte string whose plain byte order is the natural order of the
// names (equal keys for names that compare equal). Computed once per name and sort.
//   - characters: their lower-case mapping in UTF-8 (byte order = code point order), white space
//     left out; an invalid byte stands for U+DC80 + byte;
//   - a digit run starting with "0": "0", its digits, then a 0x00 byte (compared digit by digit,
//     the run that goes on is greater);
//   - any other digit run: "1", its length, then its digits (the longer run is greater).
std::string natural_key(std::string_view name);
void append_natural_key(std::string& out, std::string_view name);

// The first eight bytes of a key as a big-endian number: a cheap first comparison.
std::uint64_t natural_key_prefix(std::string_view key);

// Negative, zero or positive, as a is before, equal to or after b.
int natural_compare(std::string_view a, std::string_view b);

}  // namespace quennel
