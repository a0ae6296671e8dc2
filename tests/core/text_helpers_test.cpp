/*
 * Trims text at either end and converts between bytes and percent escapes, comparing each result
 * with a table of exact bytes. The rows favour edge cases: empty text, embedded zero bytes,
 * non-ASCII spaces and broken escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/path_text.h"
#include "core/unicode_text.h"

namespace quennel {
namespace {

TEST(TrimSpace, AsciiSetsAtEitherEnd) {
    struct Case {
        std::string text;
        std::string_view characters;
        std::string start, end, both;
    };
    // Rows with zero bytes give their length, since a plain literal would end at the first zero.
    const Case cases[] = {
        {" \t a b \r\n", ascii_space, "a b \r\n", " \t a b", "a b"},
        {"\v\fx\f\v", ascii_space, "x\f\v", "\v\fx", "x"},
        {"\r x \r", " \t", "\r x \r", "\r x \r", "\r x \r"},
        {" \t\r", " \t\r", "", "", ""},
        {"", ascii_space, "", "", ""},
        {std::string("\0a\0", 3), " ", std::string("\0a\0", 3), std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {"\xC2\xA0x\xC2\xA0", ascii_space, "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // not ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trim_ascii_start(c.text, c.characters), c.start);
        EXPECT_EQ(trim_ascii_end(c.text, c.characters), c.end);
        EXPECT_EQ(trim_ascii(c.text, c.characters), c.both);
    }
    // The ends hold U+00A0, U+3000 and U+2028 besides ASCII space and tab; the space between x and
    // y stays.
    EXPECT_EQ(trim_unicode_space("\xC2\xA0\xE3\x80\x80 x y\t\xE2\x80\xA8"), "x y");
}

TEST(PercentEncoding, KeptSetAndDecoding) {
    EXPECT_EQ(percent_encode("/a b/~x", "/"), "/a%20b/~x");
    EXPECT_EQ(percent_encode("/a b/~x", ""), "%2Fa%20b%2F~x");
    EXPECT_EQ(percent_encode(std::string("\0\xFF", 2), "/"), "%00%FF");
    // A percent sign without two hex digits after it stays as it is. In "%%41" the first sign is
    // followed by "%4", so it is kept and "%41" then gives "A".
    const std::pair<std::string, std::string> decoded[] = {
        {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%", "%zz%"},
        {"%%41", "%A"},
        {"%00", std::string("\0", 1)},
        {"%C3%A9", "\xC3\xA9"},
    };
    for (const auto& [text, bytes] : decoded) EXPECT_EQ(percent_decode(text), bytes) << text;
}

}  // namespace
}  // namespace quennel
